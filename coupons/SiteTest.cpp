#include "coupons/SiteTest.h"

#include "coupons/Coupon.h"
#include "coupons/ListReply.h"
#include "http/SocketStack.h"
#include "http/URI.h"

#include <string_view>

namespace quillory {

namespace {

// The server's words that say its database could not be used: it could not
// connect, nothing is configured, or a statement failed (a read-only file, a
// folder PHP may not write).
constexpr std::string_view kDatabaseTexts[] = {
    "cannot connect to the database",
    "the database cannot be used",
    "no database is configured",
};

bool SaysDatabase(const std::string& serverText) {
    for (const std::string_view text : kDatabaseTexts)
        if (serverText.find(text) != std::string::npos)
            return true;
    return false;
}

// "host:port" of the service's address, without its user part.
std::string Where(const TCouponService& service) {
    const TURI uri(service.ServiceURL());
    std::string port = uri.Port;
    if (port.empty()) {
        try {
            port = std::to_string(DefaultPort(uri.Protocol));
        } catch (const std::exception&) {
        }
    }
    const bool ipv6 = uri.Host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + uri.Host + "]" : uri.Host;
    return port.empty() ? host : host + ":" + port;
}

bool CarriesCredentials(const TCouponService& service) {
    const TURI uri(service.ServiceURL());
    return !uri.Username.empty();
}

// The server's text quoted after `lead`, or `lead` alone when it said nothing.
std::string Quoting(const std::string& lead, const std::string& serverText) {
    const std::string text = OneLineReason(serverText, 200);
    return text.empty() ? lead + "." : lead + ": " + text;
}

TSiteTestResult Result(TSiteTestKind kind, std::string line) {
    TSiteTestResult r;
    r.Kind = kind;
    // The transport's and the server's words may be long; one line stays one.
    r.Line = OneLineReason(line, kMaxFailureReason);
    return r;
}

std::string ConnectLine(const TServiceFailure& f, const std::string& where) {
    switch (f.Kind) {
    case TFailureKind::Refused:
        return "Cannot connect: nothing answers at " + where + " (connection refused).";
    case TFailureKind::UnknownHost:
        return "Cannot connect: the host name of " + where + " is not known.";
    case TFailureKind::TimedOut:
        return "Cannot connect: " + where + " did not answer in time.";
    default: {
        const std::string why = TSocketStack::WSTranslateSocketErrorMsg(f.SocketError);
        return "Cannot connect: " + where + " cannot be reached" +
               (why.empty() ? std::string(".") : " (" + why + ")");
    }
    }
}

} // namespace

TSiteTestResult ClassifySiteFailure(const TCouponService& service, bool listing) {
    const TServiceFailure& f = service.LastFailure();
    const std::string where = Where(service);
    switch (f.Kind) {
    case TFailureKind::Refused:
    case TFailureKind::UnknownHost:
    case TFailureKind::Unreachable:
        return Result(TSiteTestKind::CannotConnect, ConnectLine(f, where));
    case TFailureKind::TimedOut:
        // A connect that ran out of time has a socket error; without one the
        // connection was made and the reply did not come.
        if (f.SocketError != 0)
            return Result(TSiteTestKind::CannotConnect, ConnectLine(f, where));
        return Result(TSiteTestKind::Other, where + " took the request but sent no reply in time.");
    case TFailureKind::TLSCertificate:
        return Result(TSiteTestKind::Certificate,
                      Quoting("The site's certificate was not accepted", f.Detail));
    case TFailureKind::TLSHandshake:
        return Result(TSiteTestKind::Certificate,
                      Quoting("No secure connection to the site could be set up", f.Detail));
    case TFailureKind::ServiceRefusal:
        if (f.StatusCode == 401)
            return Result(TSiteTestKind::CredentialsRefused, CarriesCredentials(service)
                                                                 ? kRefusedCredentials
                                                                 : kSiteTestNoCredentials);
        return Result(TSiteTestKind::ServiceRefused,
                      Quoting("The coupon service refused", f.ServerText));
    case TFailureKind::HTTPStatus:
        if (f.StatusCode == 404)
            return Result(TSiteTestKind::NoScript,
                          "No coupon script at this address (404 Not Found): check the Site URL "
                          "and that couponsactions.php was uploaded into that folder.");
        if (f.StatusCode == 429)
            return Result(
                TSiteTestKind::TooManyLogins,
                Quoting("Too many wrong passwords from this computer's address", f.ServerText));
        if (f.StatusCode >= 500 && SaysDatabase(f.ServerText))
            return Result(TSiteTestKind::DatabaseRefused,
                          "The script runs but cannot use its database (" +
                              OneLineReason(f.ServerText, 120) +
                              "): check the database in coupsettings.php on the server.");
        return Result(TSiteTestKind::ServerError,
                      Quoting("The server answered " + OneLineReason(f.Detail, 80), f.ServerText));
    case TFailureKind::None:
    case TFailureKind::NotAList:
        if (!listing) {
            const std::string reply = OneLineReason(service.LastReply(), 120);
            return Result(TSiteTestKind::NotTheService,
                          reply.empty() ? "Something answers at this address, but not the "
                                          "coupon service: its reply was empty."
                                        : "Something answers at this address, but not the "
                                          "coupon service: it answered " +
                                              reply);
        }
        [[fallthrough]];
    case TFailureKind::CutShort:
    case TFailureKind::BadRecord:
        if (listing)
            return Result(TSiteTestKind::ListFailed,
                          "The coupon service answers, but its list could not be read: " +
                              service.FailureReason());
        [[fallthrough]];
    default:
        return Result(TSiteTestKind::Other,
                      Quoting("The site could not be checked", service.FailureReason()));
    }
}

TSiteTestResult TestSiteConnection(TCouponService& service) {
    const TURI uri(service.ServiceURL());
    if (uri.Protocol.empty() || uri.Host.empty()) {
        // An address without a host would go to this computer: say what is
        // missing instead of asking whatever listens here.
        const std::string url = service.ServiceURL();
        const bool nothing = TrimText(url.substr(0, url.rfind('/'))).empty();
        return Result(TSiteTestKind::NoSiteURL,
                      nothing ? kSiteTestNoSite
                              : "The Site URL needs its scheme and host, for example "
                                "https://seller:secret@shop.example/coupons.");
    }
    if (!service.CheckService())
        return ClassifySiteFailure(service, false);
    std::size_t count = 0;
    const bool listed = service.RefreshCoupons([&](const std::string& reply) {
        count = 0;
        ForEachListRecordInPlace(reply, kCouponRecordFields, 0,
                                 [&](const std::string_view*, std::size_t) { ++count; });
    });
    if (!listed)
        return ClassifySiteFailure(service, true);
    TSiteTestResult r = Result(TSiteTestKind::Works, "The coupon service answers and lists " +
                                                         std::to_string(count) +
                                                         (count == 1 ? " coupon." : " coupons."));
    r.Coupons = count;
    return r;
}

} // namespace quillory
