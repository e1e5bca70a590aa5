#pragma once
// The Settings dialog's "Test": whether the Site URL reaches a working coupon
// service, said in one line. It asks for the connection check (action 1),
// then for the coupon list (action 5), both with the credentials the address
// carries, and reads what went wrong from the service's typed failure, never
// from message texts of the transport.
#include "coupons/CouponService.h"

#include <cstddef>
#include <string>

namespace quillory {

enum class TSiteTestKind {
    Works,              // the check said "OK" and the list came whole
    NoSiteURL,          // the address holds no host: nothing was sent
    CannotConnect,      // refused, unknown host, unreachable, no answer in time
    Certificate,        // the site's certificate, or the secure connection, failed
    NoScript,           // 404: no couponsactions.php at that address
    DatabaseRefused,    // the script runs but cannot use its database
    CredentialsRefused, // 401: the user name or password (or none given)
    ServiceRefused,     // 403: the script is locked, in its own words
    TooManyLogins,      // 429: this address is locked out for a while
    NotTheService,      // something answers, but not as the coupon service
    ServerError,        // any other error status
    ListFailed,         // the check passed but the list could not be read
    Other,              // anything else (a refused redirect, a reply cut short, ...)
};

struct TSiteTestResult {
    TSiteTestKind Kind = TSiteTestKind::Other;
    // One line for the seller: what works, or what is wrong and where to
    // look. It never holds the password of the address.
    std::string Line;
    // The coupons the list holds (Works only).
    std::size_t Coupons = 0;
};

// The texts of the outcomes that quote nothing from the server.
inline constexpr const char* kSiteTestNoSite = "Enter the Site URL first.";
inline constexpr const char* kSiteTestNoCredentials =
    "The coupon service asks for a user name and password: put them into the Site URL "
    "(https://user:password@shop.example/coupons).";

// Runs the check and the list on `service` (its own site address and client)
// and classifies the outcome.
TSiteTestResult TestSiteConnection(TCouponService& service);

// What a failure of `service`'s last operation means for the test; `listing`
// tells whether it was the list (after a check that passed).
TSiteTestResult ClassifySiteFailure(const TCouponService& service, bool listing);

} // namespace quillory
