// The client over TLS against loopback servers whose certificates a test CA
// signed (SSL_CERT_FILE names that CA): the exact request bytes, keep-alive,
// a redirect from http to https, and every way a certificate or handshake
// can fail, each with an error naming the host and the reason.
#include "http/AntiFreeze.h"
#include "http/HTTPClient.h"
#include "http/TLSSession.h"
#include "tests/http/ListForm.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestTLS.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace quillory;
using namespace quillory::testsupport;

namespace {

struct TLSTest : ::testing::Test {
    TLSTest() : ca(TrustedTestCA()) {
        std::signal(SIGPIPE, SIG_IGN); // the test servers write to clients that give up
        client.HandleRedirects = true;
        client.ReadTimeout(5000);
    }
    std::string At(const TLoopbackServer& s, const std::string& host, const std::string& path) {
        return "https://" + host + ":" + std::to_string(s.Port()) + path;
    }
    // The message of the error `url` ends with.
    std::string ErrorOf(const std::string& url) {
        try {
            client.Get(url);
        } catch (const ETLSError& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("other error: ") + e.what();
        }
        return "no error";
    }
    TTestCA& ca;
    THTTPClient client;
};

TEST_F(TLSTest, PostGoesOutWithTheExactBytesOverAVerifiedConnection) {
    TScriptedServer server(TScriptedServer::OnePerConnection({Reply("HTTP/1.0 200 OK", "OK")}),
                           ca.ServerContext());
    TListForm form;
    const std::string host = "localhost:" + std::to_string(server.Port());
    EXPECT_EQ(client.PostForm(At(server, "localhost", "/coupons/couponsactions.php"), form), "OK");
    ASSERT_TRUE(server.WaitForHandlers(1));
    EXPECT_EQ(server.Received(0), "POST /coupons/couponsactions.php HTTP/1.0\r\n"
                                  "Connection: keep-alive\r\n"
                                  "Content-Type: multipart/form-data; boundary=" +
                                      kBoundary +
                                      "\r\n"
                                      "Content-Length: 185\r\n"
                                      "Host: " +
                                      host +
                                      "\r\n"
                                      "Accept: text/html, */*\r\n"
                                      "User-Agent: Mozilla/3.0 (compatible; Quillory)\r\n\r\n" +
                                      ListFormBody());
}

TEST_F(TLSTest, KeptAliveConnectionCarriesTheNextRequestAndLargeBodiesArrive) {
    const std::string big(300000, 'z');
    TScriptedServer server({{{Reply("HTTP/1.1 200 OK", "one"), Reply("HTTP/1.1 200 OK", big),
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "3\r\nabc\r\n0\r\n\r\n"},
                             true}},
                           ca.ServerContext());
    EXPECT_EQ(client.Get(At(server, "127.0.0.1", "/a")), "one");
    EXPECT_TRUE(client.Secure());
    EXPECT_EQ(client.Get(At(server, "127.0.0.1", "/b")), big);
    EXPECT_EQ(client.Get(At(server, "127.0.0.1", "/c")), "abc");
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(TLSTest, PlainAddressRedirectedToHttpsIsFollowedWithoutTheCredentials) {
    TScriptedServer secure(TScriptedServer::OnePerConnection({Reply("HTTP/1.1 200 OK", "safe")}),
                           ca.ServerContext());
    TScriptedServer plain(TScriptedServer::OnePerConnection(
        {"HTTP/1.1 301 Moved Permanently\r\nLocation: " + At(secure, "localhost", "/shop/x.php") +
         "\r\nContent-Length: 0\r\n\r\n"}));
    // A GET: a form is never sent again to another origin (RedirectTest).
    const std::string url =
        "http://ann:secret@localhost:" + std::to_string(plain.Port()) + "/shop/x.php";
    EXPECT_EQ(client.Get(url), "safe");
    ASSERT_TRUE(secure.WaitForHandlers(1));
    EXPECT_EQ(secure.Received(0).rfind("GET /shop/x.php HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(plain.Received(0).find("Authorization: Basic"), std::string::npos);
    // Another port: the credentials stay behind.
    EXPECT_EQ(secure.Received(0).find("Authorization"), std::string::npos);
}

TEST_F(TLSTest, CredentialsGoToTheirSiteOnlyAndNeverDownToPlainText) {
    const auto uri = [](const char* protocol, const char* host, const char* port) {
        TURI u;
        u.Protocol = protocol;
        u.Host = host;
        u.Port = port;
        return u;
    };
    struct TCase {
        TURI Site, Target;
        bool Sent;
    } cases[] = {
        {uri("https", "shop", "443"), uri("https", "SHOP", "443"), true},
        {uri("https", "shop", "443"), uri("https", "shop", "8443"), false},
        {uri("https", "shop", "443"), uri("https", "other", "443"), false},
        {uri("https", "shop", "8080"), uri("http", "shop", "8080"), false},
        {uri("http", "shop", "80"), uri("http", "shop", "80"), true},
        {uri("http", "shop", "80"), uri("https", "shop", "443"), true},
        {uri("http", "shop", "8080"), uri("https", "shop", "8080"), true},
        {uri("http", "shop", "8080"), uri("https", "shop", "443"), false},
        {uri("http", "shop", "80"), uri("https", "shop.evil", "443"), false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CredentialsGoTo(c.Site, c.Target), c.Sent)
            << c.Site.Protocol << "://" << c.Site.Host << ":" << c.Site.Port << " to "
            << c.Target.Protocol << "://" << c.Target.Host << ":" << c.Target.Port;
}

TEST_F(TLSTest, CertificateFailuresNameTheHostAndTheReason) {
    TTestCA stranger("Unknown CA");
    TCertificateOptions otherName;
    otherName.DNSNames = {"shop.example"};
    otherName.IPAddresses = {};
    TCertificateOptions expired;
    expired.ValidFrom = -10L * 86400;
    expired.ValidTo = -86400;
    struct TCase {
        TServerContext Context;
        std::string Host, Reason;
    } cases[] = {
        {stranger.ServerContext(), "127.0.0.1",
         "certificate is not trusted (unable to get local issuer certificate)"},
        {ca.ServerContext(otherName), "127.0.0.1", "host name mismatch"},
        {ca.ServerContext(otherName), "localhost", "host name mismatch"},
        {ca.ServerContext(expired), "localhost", "certificate has expired"},
    };
    for (const TCase& c : cases) {
        TScriptedServer server(TScriptedServer::OnePerConnection({Reply("HTTP/1.1 200 OK", "x")}),
                               c.Context);
        const std::string password = "n0tShown";
        const std::string url = "https://seller:" + password + "@" + c.Host + ":" +
                                std::to_string(server.Port()) + "/c.php";
        const std::string message = ErrorOf(url);
        EXPECT_EQ(message, "Cannot make a secure connection to " + c.Host + ": " + c.Reason + ".");
        EXPECT_EQ(message.find(password), std::string::npos);
        // Nothing of the request went out, in any form.
        ASSERT_TRUE(server.WaitForHandlers(1));
        EXPECT_EQ(server.Received(0).find("GET"), std::string::npos);
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST_F(TLSTest, APlainServerOnAnHttpsAddressIsAnErrorNotAFallback) {
    // A plain server that answers at once, whatever it was sent.
    TLoopbackServer plain([](TServerConnection& c) {
        c.Send(Reply("HTTP/1.1 400 Bad Request", "plain"));
        c.ReadBytes(100000, 1000);
    });
    const std::string message = ErrorOf(At(plain, "127.0.0.1", "/"));
    EXPECT_EQ(message, "Cannot make a secure connection to 127.0.0.1: wrong version number.");
    ASSERT_TRUE(plain.WaitForHandlers(1));
    EXPECT_EQ(plain.Received(0).find("GET"), std::string::npos);
}

TEST_F(TLSTest, SilentServerEndsTheHandshakeWithinTheLimitWhilePumping) {
    TLoopbackServer silent([](TServerConnection& c) { c.WaitForClose(5000); });
    TAntiFreeze pump;
    pump.IdleTimeOut = 50;
    const long pumpsBefore = TAntiFreeze::PumpCount();
    TAntiFreeze::SetHook([](bool) {});
    client.ReadTimeout(400);
    const std::string message = ErrorOf(At(silent, "127.0.0.1", "/"));
    TAntiFreeze::SetHook(nullptr);
    // The read time-out ended it, after its slices of 50 ms, each pumped.
    EXPECT_EQ(message, "Cannot make a secure connection to 127.0.0.1: the handshake timed out.");
    EXPECT_GE(TAntiFreeze::PumpCount() - pumpsBefore, 5);
}

} // namespace
