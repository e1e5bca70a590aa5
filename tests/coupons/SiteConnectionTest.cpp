// The Settings dialog's Test against scripted services: each way a site can
// fail is told apart from the service's typed failure, the list is counted,
// and the line never shows the password of the address.
#include "coupons/SiteTest.h"
#include "tests/support/CouponServiceScript.h"
#include "tests/support/TestTLS.h"

#include <gtest/gtest.h>

using namespace quillory;
using namespace quillory::testsupport;

namespace {

std::string StatusReply(int code, const std::string& reason, const std::string& body,
                        const std::string& extraHead = {}) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extraHead + "Connection: close\r\n\r\n" + body;
}

const std::string kCoupon = "\"7\",\"SPRING\",\"Spring, ten off\",\"0\",\"1\",\"0\",\"2031-1-1\","
                            "\"http://shop.example/order.php\",\"two\r\nlines\"^";

struct TCase {
    const char* Name;
    std::string Check; // the reply to action 1
    std::string List;  // the reply to action 5
    bool Credentials;  // the address carries a user name and password
    TSiteTestKind Kind;
    const char* LineHas;              // a part of the line
    std::vector<std::string> Actions; // what the service was asked, in order
};

TEST(SiteConnectionTest, EachOutcomeIsToldApartInOneLineWithoutThePassword) {
    const TCase cases[] = {
        {"works",
         "OK",
         kCoupon + kCoupon + "OK",
         true,
         TSiteTestKind::Works,
         "The coupon service answers and lists 2 coupons.",
         {"1", "5"}},
        {"one coupon",
         "OK",
         kCoupon + "OK",
         true,
         TSiteTestKind::Works,
         "The coupon service answers and lists 1 coupon.",
         {"1", "5"}},
        {"empty list",
         "OK",
         "OK",
         false,
         TSiteTestKind::Works,
         "The coupon service answers and lists 0 coupons.",
         {"1", "5"}},
        {"no script",
         StatusReply(404, "Not Found", "<html>404 Not Found</html>"),
         "",
         true,
         TSiteTestKind::NoScript,
         "No coupon script at this address (404",
         {"1"}},
        {"database refused",
         StatusReply(500, "Internal Server Error", "ERROR: cannot connect to the database"),
         "",
         true,
         TSiteTestKind::DatabaseRefused,
         "cannot use its database (ERROR: cannot connect to the database)",
         {"1"}},
        {"other server error",
         StatusReply(500, "Internal Server Error", "ERROR: the coupon service failed"),
         "",
         true,
         TSiteTestKind::ServerError,
         "ERROR: the coupon service failed",
         {"1"}},
        {"password refused",
         StatusReply(401, "Unauthorized", "ERROR: wrong user name or password",
                     "WWW-Authenticate: Basic realm=\"coupons\"\r\n"),
         "",
         true,
         TSiteTestKind::CredentialsRefused,
         kRefusedCredentials,
         {"1"}},
        {"no credentials given",
         StatusReply(401, "Unauthorized", "ERROR: log in",
                     "WWW-Authenticate: Basic realm=\"coupons\"\r\n"),
         "",
         false,
         TSiteTestKind::CredentialsRefused,
         kSiteTestNoCredentials,
         {"1"}},
        {"locked",
         StatusReply(403, "Forbidden", "ERROR: the coupon service is locked. Set $adminuser"),
         "",
         true,
         TSiteTestKind::ServiceRefused,
         "The coupon service refused: ERROR: the coupon service is locked.",
         {"1"}},
        {"locked out",
         StatusReply(429, "Too Many Requests", "ERROR: too many failed logins"),
         "",
         true,
         TSiteTestKind::TooManyLogins,
         "ERROR: too many failed logins",
         {"1"}},
        {"another page",
         "<html><body>Welcome to my shop</body></html>",
         "",
         true,
         TSiteTestKind::NotTheService,
         "not the coupon service: it answered <html>",
         {"1"}},
        {"list cut short",
         "OK",
         kCoupon + "\"8\",\"SUM",
         true,
         TSiteTestKind::ListFailed,
         "its list could not be read",
         {"1", "5"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCouponServiceScript server(
            [&](const TCouponRequest& r) { return r.Action() == "1" ? c.Check : c.List; });
        std::string site = server.SiteURL();
        if (c.Credentials)
            site.insert(site.find("://") + 3, "seller:s3cret%40x@");
        THTTPClient http;
        TCouponService service(http, [&] { return site; });
        const TSiteTestResult result = TestSiteConnection(service);
        EXPECT_EQ(result.Kind, c.Kind) << result.Line;
        EXPECT_NE(result.Line.find(c.LineHas), std::string::npos) << result.Line;
        EXPECT_EQ(result.Line.find('\n'), std::string::npos) << result.Line;
        EXPECT_EQ(result.Line.find("s3cret"), std::string::npos) << result.Line;
        EXPECT_EQ(server.Actions(), c.Actions);
        // Both requests carry the address's credentials.
        for (const auto& request : server.Requests())
            EXPECT_EQ(request.Raw.find("Authorization: Basic ") != std::string::npos,
                      c.Credentials);
    }
}

TEST(SiteConnectionTest, AddressesThatReachNoServiceSayWhy) {
    TrustedTestCA(); // the client trusts this CA alone
    TTestCA stranger("Stranger CA");
    TScriptedServer untrusted(TScriptedServer::OnePerConnection({PlainReply("OK")}),
                              stranger.ServerContext());
    const struct {
        const char* Name;
        std::string Site;
        TSiteTestKind Kind;
        const char* LineHas;
    } cases[] = {
        {"nothing listens",
         "http://seller:s3cret@127.0.0.1:" + std::to_string(TLoopbackServer::UnusedPort()),
         TSiteTestKind::CannotConnect, "Cannot connect: nothing answers at 127.0.0.1:"},
        {"unknown certificate",
         "https://seller:s3cret@localhost:" + std::to_string(untrusted.Port()),
         TSiteTestKind::Certificate, "The site's certificate was not accepted"},
        {"empty site", "", TSiteTestKind::NoSiteURL, kSiteTestNoSite},
        {"no scheme", "shop.example/coupons", TSiteTestKind::NoSiteURL,
         "needs its scheme and host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THTTPClient http;
        TCouponService service(http, [&] { return c.Site; });
        const TSiteTestResult result = TestSiteConnection(service);
        EXPECT_EQ(result.Kind, c.Kind) << result.Line;
        EXPECT_NE(result.Line.find(c.LineHas), std::string::npos) << result.Line;
        EXPECT_EQ(result.Line.find("s3cret"), std::string::npos) << result.Line;
    }
}

} // namespace
