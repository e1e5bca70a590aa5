#include "http/HTTPClient.h"
#include "http/AntiFreeze.h"
#include "tests/http/ListForm.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace quillory;
using namespace quillory::testsupport;

namespace {

const std::string kUA = "User-Agent: Mozilla/3.0 (compatible; Quillory)\r\n";
const std::string kAccept = "Accept: text/html, */*\r\n";

std::string HostLine(const TLoopbackServer& s) {
    return "Host: 127.0.0.1:" + std::to_string(s.Port()) + "\r\n";
}

// The main window's client: redirects followed.
struct ClientFixture : ::testing::Test {
    ClientFixture() { client.HandleRedirects = true; }
    THTTPClient client;
};

std::string PostHead(const TLoopbackServer& s, const std::string& target) {
    return "POST " + target + " HTTP/1.0\r\n" + "Connection: keep-alive\r\n" +
           "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n" +
           "Content-Length: 185\r\n" + HostLine(s) + kAccept + kUA + "\r\n";
}

using RequestBytesTest = ClientFixture;

TEST_F(RequestBytesTest, FirstGetIsHTTP11WithoutConnectionOrLength) {
    TScriptedServer server({{{Reply("HTTP/1.1 200 OK", "hello")}}});
    TStringStream target;
    client.GetToStream(server.Url("/upd/mainappupdate.inf"), target);
    EXPECT_EQ(target.DataString(), "hello");
    EXPECT_EQ(server.Received(0), "GET /upd/mainappupdate.inf HTTP/1.1\r\n"
                                  "Content-Type: text/html\r\n" +
                                      HostLine(server) + kAccept + kUA + "\r\n");
    EXPECT_EQ(client.LastStatusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(client.ResponseCode(), 200);
}

TEST_F(RequestBytesTest, PostIsHTTP10KeepAliveMultipartWithTheExactBody) {
    TScriptedServer server({{{Reply("HTTP/1.1 200 OK", "OK")}}});
    TListForm form;
    EXPECT_EQ(client.PostForm(server.Url("/coupons/couponsactions.php"), form), "OK");
    ASSERT_TRUE(server.WaitForHandlers(1));
    EXPECT_EQ(server.Received(0), PostHead(server, "/coupons/couponsactions.php") + ListFormBody());
    EXPECT_EQ(ListFormBody().size(), 185u);
    EXPECT_EQ(client.ProtocolVersion, pv1_1); // restored after the POST
}

TEST_F(RequestBytesTest, GetAfterPostCarriesKeepAliveAndTheFormType) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {Reply("HTTP/1.1 200 OK", "OK"), Reply("HTTP/1.1 200 OK", "data")}));
    TListForm form;
    client.PostForm(server.Url("/s.php"), form);
    EXPECT_EQ(client.Get(server.Url("/f.inf")), "data");
    EXPECT_EQ(server.Received(1), "GET /f.inf HTTP/1.1\r\n"
                                  "Connection: keep-alive\r\n"
                                  "Content-Type: multipart/form-data; boundary=" +
                                      kBoundary + "\r\n" + HostLine(server) + kAccept + kUA +
                                      "\r\n");
}

TEST_F(RequestBytesTest, HostLineHasThePortUnlessItIs80) {
    // The lookup fails before any connection is tried; the head is prepared by then.
    EXPECT_THROW(client.Get("http://no-such-host.invalid:80/x"), ESocketError);
    EXPECT_EQ(client.Request().Host, "no-such-host.invalid");
    EXPECT_THROW(client.Get("http://no-such-host.invalid/x"), ESocketError);
    EXPECT_EQ(client.Request().Host, "no-such-host.invalid");
    EXPECT_THROW(client.Get("http://no-such-host.invalid:8080/x"), ESocketError);
    EXPECT_EQ(client.Request().Host, "no-such-host.invalid:8080");
    EXPECT_EQ(client.URL().Port, "8080");
    // An absolute URL without a port goes back to 80.
    EXPECT_THROW(client.Get("http://other.invalid/y"), ESocketError);
    EXPECT_EQ(client.URL().Port, "80");
}

TEST_F(RequestBytesTest, RelativeURLsContinueFromThePreviousTarget) {
    TScriptedServer server(
        TScriptedServer::OnePerConnection({"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\na",
                                           "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nb"}));
    EXPECT_EQ(client.Get(server.Url("/dir/sub/page.php?x=1#frag")), "a");
    EXPECT_EQ(client.Get("..\\other.php"), "b");
    ASSERT_TRUE(server.WaitForHandlers(2));
    EXPECT_EQ(server.Received(0).substr(0, 34), "GET /dir/sub/page.php?x=1 HTTP/1.1");
    EXPECT_EQ(server.Received(1).substr(0, 28), "GET /dir/other.php HTTP/1.1\r");
}

TEST_F(RequestBytesTest, UnsupportedProtocolsAreRefused) {
    // "https" is spoken (TLSClientTest); nothing listens on this port.
    const std::string https =
        "https://127.0.0.1:" + std::to_string(TLoopbackServer::UnusedPort()) + "/x";
    EXPECT_THROW(client.Get(https), ESocketError);
    EXPECT_THROW(client.Get("ftp://127.0.0.1/x"), EUnknownProtocol);
    // A port that is not a number shows when connecting.
    EXPECT_THROW(client.Get("http://127.0.0.1:8o/x"), EConvertError);
    // A proxy is refused outright rather than silently bypassed.
    client.ProxyParams().ProxyServer = "127.0.0.1";
    EXPECT_THROW(client.Get("http://127.0.0.1:8080/x"), ENetException);
}

using ConnectionReuseTest = ClientFixture;

TEST_F(ConnectionReuseTest, KeepAliveGetReusesTheConnection) {
    TScriptedServer server(
        {{{Reply("HTTP/1.1 200 OK", "one"), Reply("HTTP/1.1 200 OK", "two")}, true}});
    EXPECT_EQ(client.Get(server.Url("/a")), "one");
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.Get(server.Url("/b")), "two");
    EXPECT_EQ(server.ConnectionCount(), 1);
    client.CloseConnection();
    ASSERT_TRUE(server.WaitForHandlers(1));
    std::string both = server.Received(0);
    EXPECT_NE(both.find("GET /a HTTP/1.1"), std::string::npos);
    EXPECT_NE(both.find("GET /b HTTP/1.1"), std::string::npos);
}

TEST_F(ConnectionReuseTest, ConnectionCloseReplyEndsTheConnection) {
    TScriptedServer server(
        {{{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx"}, true}});
    EXPECT_EQ(client.Get(server.Url("/a")), "x");
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(ConnectionReuseTest, PostAnsweredWithKeepAliveStaysOpenUntilTheNextPost) {
    TScriptedServer server(
        {{{"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nOK"}, true},
         {{Reply("HTTP/1.0 200 OK", "OK")}, false}});
    TListForm form;
    EXPECT_EQ(client.PostForm(server.Url("/s.php"), form), "OK");
    EXPECT_TRUE(client.IsConnected());
    TListForm again;
    EXPECT_EQ(client.PostForm(server.Url("/s.php"), again), "OK");
    EXPECT_EQ(server.ConnectionCount(), 2);
    ASSERT_TRUE(server.WaitForHandlers(2));
    // The second POST sent the same bytes on a new connection.
    EXPECT_EQ(server.Received(1), server.Received(0));
}

TEST_F(ConnectionReuseTest, ServerClosingAnIdleConnectionIsNoticedBeforeReuse) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {Reply("HTTP/1.1 200 OK", "one"), Reply("HTTP/1.1 200 OK", "two")}));
    EXPECT_EQ(client.Get(server.Url("/a")), "one");
    ASSERT_TRUE(server.WaitForHandlers(1)); // the server has closed its side
    EXPECT_EQ(client.Get(server.Url("/b")), "two");
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST_F(ConnectionReuseTest, AConnectionClosedJustAfterItsReplyIsReplacedWithoutAnError) {
    // Each reply leaves the connection open by its headers, and the server
    // closes it at once: the next GET races the close and must still succeed.
    TLoopbackServer server([](TServerConnection& c) {
        c.ReadRequest();
        c.Send(Reply("HTTP/1.1 200 OK", std::to_string(c.Index())));
    });
    for (int i = 0; i < 20; ++i) {
        const std::string got = client.Get(server.Url("/n"));
        EXPECT_EQ(got, std::to_string(server.ConnectionCount() - 1));
    }
    EXPECT_LE(server.ConnectionCount(), 40);
}

TEST_F(ConnectionReuseTest, BytesArrivingOnAnIdleConnectionAreNeverTakenAsTheNextReply) {
    // After its reply the server sends a second, unasked one on the same
    // connection; the next request goes out on a new connection instead.
    TScriptedServer server(
        {{{Reply("HTTP/1.1 200 OK", "one") + Reply("HTTP/1.1 200 OK", "stale")}, true},
         {{Reply("HTTP/1.1 200 OK", "fresh")}, true}});
    EXPECT_EQ(client.Get(server.Url("/a")), "one");
    EXPECT_EQ(client.Get(server.Url("/b")), "fresh");
    EXPECT_EQ(server.ConnectionCount(), 2);
}

using RedirectTest = ClientFixture;

TEST_F(RedirectTest, PostIsSentAgainWithTheSameBodyToRelativeLocations) {
    TScriptedServer server(TScriptedServer::OnePerConnection({
        "HTTP/1.0 302 Found\r\nLocation: next.php\r\nContent-Length: 4\r\n\r\nmove",
        "HTTP/1.0 302 Found\r\nLocation: ../up.php\r\n\r\n",
        "HTTP/1.0 301 Moved\r\nLocation: /abs/z.php\r\nContent-Length: 0\r\n\r\n",
        Reply("HTTP/1.0 200 OK", "final"),
    }));
    TListForm form;
    EXPECT_EQ(client.PostForm(server.Url("/dir/page.php"), form), "final");
    ASSERT_TRUE(server.WaitForHandlers(4));
    const std::string body = ListFormBody();
    EXPECT_EQ(server.Received(0), PostHead(server, "/dir/page.php") + body);
    EXPECT_EQ(server.Received(1), PostHead(server, "/dir/next.php") + body);
    EXPECT_EQ(server.Received(2), PostHead(server, "/up.php") + body);
    EXPECT_EQ(server.Received(3), PostHead(server, "/abs/z.php") + body);
}

TEST_F(RedirectTest, AbsoluteLocationMovesToAnotherServer) {
    TScriptedServer second(TScriptedServer::OnePerConnection({Reply("HTTP/1.1 200 OK", "there")}));
    TScriptedServer first(TScriptedServer::OnePerConnection(
        {"HTTP/1.1 302 Found\r\nLocation: " + second.Url("/new/place.txt") +
         "\r\nContent-Length: 0\r\n\r\n"}));
    EXPECT_EQ(client.Get(first.Url("/old.txt")), "there");
    ASSERT_TRUE(second.WaitForHandlers(1));
    EXPECT_EQ(second.Received(0).substr(0, 31), "GET /new/place.txt HTTP/1.1\r\nCo");
    EXPECT_NE(second.Received(0).find(HostLine(second)), std::string::npos);
}

TEST_F(RedirectTest, OkReplyWithLocationIsARedirectToo) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {"HTTP/1.1 200 OK\r\nLocation: /b\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc",
         Reply("HTTP/1.1 200 OK", "b-body")}));
    EXPECT_EQ(client.Get(server.Url("/a")), "b-body");
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST_F(RedirectTest, LongChainsEndAfterFifteenRequestsWithAnEmptyText) {
    TLoopbackServer server([](TServerConnection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.0 302 Found\r\nLocation: /loop" + std::to_string(c.Index()) +
               "\r\nContent-Length: 5\r\n\r\nhello");
    });
    TListForm form;
    EXPECT_EQ(client.PostForm(server.Url("/start"), form), "");
    EXPECT_EQ(server.ConnectionCount(), 15);
    EXPECT_EQ(client.LastStatusLine(), "HTTP/1.0 302 Found");
    EXPECT_EQ(client.Response().Location, "/loop14");
    // The next exchange counts from 0 again.
    TListForm again;
    EXPECT_EQ(client.PostForm(server.Url("/start"), again), "");
    EXPECT_EQ(server.ConnectionCount(), 30);
}

TEST_F(RedirectTest, WithoutRedirectHandlingALocationIsAProtocolError) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 4\r\n\r\nbody"}));
    client.HandleRedirects = false;
    try {
        client.Get(server.Url("/a"));
        FAIL() << "no exception";
    } catch (const EHTTPProtocolException& e) {
        EXPECT_EQ(e.ReplyCode, 302);
        EXPECT_EQ(e.ReplyBody, "body");
    }
}

TEST_F(RedirectTest, OnRedirectMayChangeTheDestination) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
         Reply("HTTP/1.1 200 OK", "y")}));
    int seen = 0;
    client.OnRedirect = [&](std::string& dest, int& num, bool& handled, THTTPMethod& method) {
        EXPECT_EQ(dest, "/x");
        EXPECT_TRUE(handled);
        EXPECT_EQ(method, hmGet);
        seen = num;
        num = 99; // no effect
        dest = "/y";
    };
    EXPECT_EQ(client.Get(server.Url("/a")), "y");
    EXPECT_EQ(seen, 1);
    ASSERT_TRUE(server.WaitForHandlers(2));
    EXPECT_EQ(server.Received(1).substr(0, 6), "GET /y");
}

using ReplyTest = ClientFixture;

TEST_F(ReplyTest, ContinueThenOk) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"}));
    EXPECT_EQ(client.Get(server.Url("/")), "done");
    EXPECT_EQ(client.LastStatusLine(), "HTTP/1.1 200 OK");
}

// Replies without a body on a connection kept open: the next reply follows
// only after the next request, so a client that waited for body bytes would
// wait until its read time-out (a generous 30 s here) and fail.
TEST_F(ReplyTest, NoContentReadsNoBody) {
    TScriptedServer server(
        {{{"HTTP/1.1 204 No Content\r\n\r\n", Reply("HTTP/1.1 200 OK", "next")}, true}});
    client.ReadTimeout(30000);
    EXPECT_EQ(client.Get(server.Url("/")), "");
    EXPECT_EQ(client.Get(server.Url("/b")), "next");
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(ReplyTest, NotModifiedAndNotFoundAreProtocolErrors) {
    TScriptedServer server(
        TScriptedServer::OnePerConnection({"HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n",
                                           Reply("HTTP/1.1 404 Not Found", "<h1>missing</h1>")}));
    try {
        client.Get(server.Url("/a"));
        FAIL() << "no exception";
    } catch (const EHTTPProtocolException& e) {
        EXPECT_EQ(e.ReplyCode, 304);
        EXPECT_STREQ(e.what(), "HTTP/1.1 304 Not Modified");
    }
    TStringStream target;
    try {
        client.GetToStream(server.Url("/b"), target);
        FAIL() << "no exception";
    } catch (const EHTTPProtocolException& e) {
        EXPECT_EQ(e.ReplyCode, 404);
        EXPECT_STREQ(e.what(), "HTTP/1.1 404 Not Found");
        EXPECT_EQ(e.ReplyBody, "<h1>missing</h1>");
    }
    EXPECT_EQ(target.DataString(), "");
    EXPECT_EQ(client.LastStatusLine(), "HTTP/1.1 404 Not Found");
}

TEST_F(ReplyTest, ErrorReplyWithoutLengthOnAnOpenConnectionStillReportsTheStatus) {
    TScriptedServer server({{{"HTTP/1.1 500 Internal Error\r\n\r\npartial"}, true}});
    client.ReadTimeout(60000);
    try {
        client.Get(server.Url("/"));
        FAIL() << "no exception";
    } catch (const EHTTPProtocolException& e) {
        EXPECT_EQ(e.ReplyCode, 500);
        EXPECT_EQ(e.ReplyBody, "partial");
    }
    EXPECT_EQ(client.ReadTimeout(), 60000);
}

TEST_F(ReplyTest, StatusLineWithoutNumberIsCodeMinusOne) {
    TScriptedServer server(TScriptedServer::OnePerConnection({"garbage\r\n\r\n"}));
    try {
        client.Get(server.Url("/"));
        FAIL() << "no exception";
    } catch (const EHTTPProtocolException& e) {
        EXPECT_EQ(e.ReplyCode, -1);
        EXPECT_STREQ(e.what(), "garbage");
    }
}

TEST_F(ReplyTest, ChunkedBodies) {
    TScriptedServer server(TScriptedServer::OnePerConnection({
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3 ext\r\nabc\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: t\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;x=y\r\n"
        "abcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
    }));
    EXPECT_EQ(client.Get(server.Url("/1")), "hello");
    EXPECT_EQ(client.Get(server.Url("/2")), "abcabcdefghijklmnopqrstuvwxyz");
    // An extension after ";" (the usual way to write one) is skipped like one
    // after a blank; it does not end the body.
    EXPECT_EQ(client.Get(server.Url("/3")), "abcdefghijklmnopqrstuvwxyz");
}

TEST_F(ReplyTest, BodyWithoutLengthIsReadUntilClose) {
    std::string big(100000, 'k');
    TScriptedServer server(TScriptedServer::OnePerConnection({"HTTP/1.0 200 OK\r\n\r\n" + big}));
    EXPECT_EQ(client.Get(server.Url("/")), big);
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(ReplyTest, BodyWithoutLengthOnAnOpenConnectionTimesOut) {
    TScriptedServer server(
        {{{"HTTP/1.1 200 OK\r\n\r\nsome"}, true}, {{Reply("HTTP/1.1 200 OK", "fresh")}, false}});
    client.ReadTimeout(300);
    try {
        client.Get(server.Url("/"));
        FAIL() << "no exception";
    } catch (const EReadTimeout& e) {
        EXPECT_STREQ(e.what(), "Read Timeout");
    }
    // The half-read connection is not reused: the next reply is read clean.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Get(server.Url("/")), "fresh");
}

TEST_F(ReplyTest, ZeroLengthReadsNothing) {
    // The server waits for the client to go (giving up after 30 s): a client
    // that read on for body bytes would only return once the server gave up.
    std::atomic<bool> serverGaveUp{false};
    TLoopbackServer server([&](TServerConnection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        serverGaveUp = !c.WaitForClose(30000);
    });
    client.ReadTimeout(60000);
    TListForm form;
    EXPECT_EQ(client.PostForm(server.Url("/"), form), "");
    client.CloseConnection();
    ASSERT_TRUE(server.WaitForHandlers(1, 40000));
    EXPECT_FALSE(serverGaveUp);
}

TEST_F(ReplyTest, BodyCutShortByTheServerIsAnError) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}));
    TStringStream target;
    try {
        client.GetToStream(server.Url("/"), target);
        FAIL() << "no exception";
    } catch (const EReplyIncomplete& e) {
        EXPECT_STREQ(e.what(), "The server closed the connection after 9 of the 100 bytes its "
                               "reply announced; the reply is incomplete.");
    }
    // What came is in the stream for a caller that wants to look; nothing
    // was reported as a reply.
    EXPECT_EQ(target.DataString(), "only this");
}

TEST_F(ReplyTest, ServerClosingBeforeTheStatusLine) {
    TScriptedServer server(TScriptedServer::OnePerConnection({""}));
    try {
        client.Get(server.Url("/"));
        FAIL() << "no exception";
    } catch (const EConnClosedGracefully& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
}

TEST_F(ReplyTest, OkWhoseHeadWasCutIsUndefined) {
    TScriptedServer server(TScriptedServer::OnePerConnection({"HTTP/1.1 200 OK\r\nServer: x"}));
    try {
        client.Get(server.Url("/"));
        FAIL() << "no exception";
    } catch (const ENetException& e) {
        EXPECT_STREQ(e.what(), "Undefined situation");
    }
}

TEST_F(ReplyTest, PostReadTimeout) {
    TLoopbackServer server([](TServerConnection& c) {
        c.ReadRequest();
        c.WaitForClose(5000);
    });
    client.ReadTimeout(300);
    TListForm form;
    EXPECT_THROW(client.PostForm(server.Url("/"), form), EReadTimeout);
    // After a failed POST the next GET is HTTP/1.1 again.
    EXPECT_EQ(client.ProtocolVersion, pv1_1);
}

TEST_F(ReplyTest, BasicChallengeFailsAndLeavesAnEmptyAuthorization) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {Reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest x\r\n"
               "WWW-Authenticate: Basic realm=\"r\"",
               "no"),
         Reply("HTTP/1.1 200 OK", "yes")}));
    try {
        client.Get(server.Url("/"));
        FAIL() << "no exception";
    } catch (const EHTTPProtocolException& e) {
        EXPECT_EQ(e.ReplyCode, 401);
    }
    EXPECT_EQ(client.Get(server.Url("/")), "yes");
    ASSERT_TRUE(server.WaitForHandlers(2));
    EXPECT_NE(server.Received(1).find("Authorization: Basic Og==\r\n"), std::string::npos);
    EXPECT_EQ(server.Received(0).find("Authorization"), std::string::npos);
}

TEST_F(ReplyTest, RepliesCutShortAreErrorsWhateverTheirCoding) {
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string cutChunked = "The server closed the connection before the last chunk of "
                                   "its reply; the reply is incomplete.";
    struct TCase {
        const char* Name;
        std::string Reply; // sent, then the server closes
        std::string Result;
    } cases[] = {
        {"short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nOK",
         "The server closed the connection after 2 of the 5 bytes its reply announced; the "
         "reply is incomplete."},
        {"within a chunk", chunked + "5\r\nhel", cutChunked},
        {"on an unterminated last size", chunked + "5\r\nhello\r\n0", cutChunked},
        {"before the first size", chunked, cutChunked},
        // Whole bodies, and an error reply cut short that still reports its status.
        {"chunked without the closing empty line", chunked + "5\r\nhello\r\n0\r\n", "hello"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", "all of it"},
        {"error reply cut short", "HTTP/1.1 500 Oops\r\nContent-Length: 50\r\n\r\nwhy",
         "HTTP/1.1 500 Oops"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TScriptedServer server(TScriptedServer::OnePerConnection({row.Reply}));
        client.ReadTimeout(5000);
        std::string result;
        try {
            TListForm form;
            result = client.PostForm(server.Url("/s.php"), form);
        } catch (const ENetException& e) {
            result = e.what();
        }
        EXPECT_EQ(result, row.Result);
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST_F(ReplyTest, AZeroByteFromTheServerNeverCutsAMessageShort) {
    using namespace std::string_literals;
    struct TCase {
        std::string Reply;
        std::string Message;
    } cases[] = {
        {"HTTP/1.1 500 Bad\0news\r\nContent-Length: 0\r\n\r\n"s, "HTTP/1.1 500 Bad\\0news"},
        {"\0HTTP/1.1 404 x\r\nContent-Length: 0\r\n\r\n"s, "\\0HTTP/1.1 404 x"},
        {"HTTP/1.1 206 P\r\nContent-Range: bytes \0-9/10\r\nContent-Length: 0\r\n\r\n"s,
         "'\\0' is not a valid integer value"},
        {"HTTP/1.1 302 F\r\nLocation: file:///a\0b\r\nContent-Length: 0\r\n\r\n"s,
         "The server redirected the request to an address that is not http or https; it was not "
         "followed. The address was \"file:///a\\0b\"."},
    };
    for (const TCase& row : cases) {
        TScriptedServer server(TScriptedServer::OnePerConnection({row.Reply}));
        std::string message;
        try {
            client.Get(server.Url("/"));
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, row.Message);
    }
}

TEST_F(ReplyTest, MalformedContentRangeIsAConversionError) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {Reply("HTTP/1.1 206 Partial\r\nContent-Range: bytes x-9/10", "0123456789")}));
    EXPECT_THROW(client.Get(server.Url("/")), EConvertError);
}

using CredentialsTest = ClientFixture;

TEST_F(CredentialsTest, SentDecodedAsBasicToTheSiteWithTheExactBytes) {
    TScriptedServer server(TScriptedServer::OnePerConnection({Reply("HTTP/1.0 200 OK", "OK")}));
    TListForm form;
    // User "ann@shop", password "p:ss w@rd/%" (percent-encoded where needed,
    // the "@" of the password also unencoded).
    const std::string url =
        "http://ann%40shop:p%3Ass%20w@rd%2F%25@127.0.0.1:" + std::to_string(server.Port()) +
        "/coupons/couponsactions.php";
    EXPECT_EQ(client.PostForm(url, form), "OK");
    ASSERT_TRUE(server.WaitForHandlers(1));
    const std::string head = PostHead(server, "/coupons/couponsactions.php");
    EXPECT_EQ(server.Received(0), head.substr(0, head.size() - 2) + "Authorization: Basic " +
                                      EncodeBase64("ann@shop:p:ss w@rd/%") + "\r\n\r\n" +
                                      ListFormBody());
    EXPECT_EQ(client.URL().Host, "127.0.0.1");
}

TEST_F(CredentialsTest, KeptOnTheSameHostAndPortAndDroppedElsewhere) {
    TScriptedServer other(TScriptedServer::OnePerConnection({Reply("HTTP/1.1 200 OK", "there")}));
    TScriptedServer site(TScriptedServer::OnePerConnection({
        "HTTP/1.1 302 Found\r\nLocation: /moved.php\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 302 Found\r\nLocation: " + other.Url("/elsewhere") +
            "\r\nContent-Length: 0\r\n\r\n",
        Reply("HTTP/1.1 200 OK", "plain"),
    }));
    const std::string url =
        "http://ann:secret@127.0.0.1:" + std::to_string(site.Port()) + "/start.php";
    EXPECT_EQ(client.Get(url), "there");
    EXPECT_EQ(client.Request().Password, "");
    // A later exchange to the site's address without credentials sends none.
    EXPECT_EQ(client.Get(site.Url("/again")), "plain");
    ASSERT_TRUE(site.WaitForHandlers(3));
    ASSERT_TRUE(other.WaitForHandlers(1));
    const std::string auth = "Authorization: Basic " + EncodeBase64("ann:secret") + "\r\n";
    EXPECT_NE(site.Received(0).find(auth), std::string::npos);
    EXPECT_NE(site.Received(1).find(auth), std::string::npos) << "same host and port";
    EXPECT_EQ(other.Received(0).find("Authorization"), std::string::npos) << "another port";
    EXPECT_EQ(site.Received(2).find("Authorization"), std::string::npos);
}

TEST_F(CredentialsTest, ThePasswordIsInNoMessage) {
    const std::string password = "Pa55word";
    TScriptedServer server(TScriptedServer::OnePerConnection({
        Reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"", "no"),
        Reply("HTTP/1.1 404 Not Found", "gone"),
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ncut",
    }));
    TLoopbackServer silent([](TServerConnection& c) { c.WaitForClose(3000); });
    const auto at = [&](int port) {
        return "http://seller:" + password + "@127.0.0.1:" + std::to_string(port) + "/c.php";
    };
    client.ReadTimeout(300);
    std::vector<std::string> messages;
    for (const std::string& url :
         {at(server.Port()), at(server.Port()), at(TLoopbackServer::UnusedPort()),
          at(silent.Port()), "http://seller:" + password + "@no-such-host.invalid/c.php",
          "ftp://seller:" + password + "@127.0.0.1/c.php"}) {
        try {
            TListForm form;
            client.PostForm(url, form);
            messages.push_back("(no error)");
        } catch (const std::exception& e) {
            messages.push_back(e.what());
        }
    }
    EXPECT_EQ(messages[0], "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(messages[1], "HTTP/1.1 404 Not Found");
    EXPECT_EQ(messages[3], "Read Timeout");
    for (const std::string& m : messages)
        EXPECT_EQ(m.find(password), std::string::npos) << m;
}

TEST_F(CredentialsTest, SpecialCharactersInPasswordsAreDecodedOrRefused) {
    struct TCase {
        std::string Written; // the password as the address holds it
        std::string Sent;    // what goes out decoded; empty: the address is refused
    } cases[] = {
        {"pa%3Fss", "pa?ss"}, {"pa@ss", "pa@ss"}, {"pa%2Fss", "pa/ss"}, {"p?a#s\\s@x", ""}};
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Written);
        TScriptedServer server(TScriptedServer::OnePerConnection({Reply("HTTP/1.0 200 OK", "OK")}));
        const std::string url = "http://seller:" + row.Written +
                                "@127.0.0.1:" + std::to_string(server.Port()) +
                                "/c/couponsactions.php";
        std::string result;
        try {
            TListForm form;
            result = client.PostForm(url, form);
        } catch (const EInvalidUserInfo& e) {
            result = e.what();
        }
        if (row.Sent.empty()) {
            EXPECT_EQ(result, *UserInfoProblem(url)); // which never shows the password
            EXPECT_EQ(server.ConnectionCount(), 0);
            continue;
        }
        EXPECT_EQ(result, "OK");
        ASSERT_TRUE(server.WaitForHandlers(1));
        const std::string request = server.Received(0);
        EXPECT_EQ(request.rfind("POST /c/couponsactions.php HTTP/1.0\r\n", 0), 0u);
        EXPECT_NE(
            request.find("Authorization: Basic " + EncodeBase64("seller:" + row.Sent) + "\r\n"),
            std::string::npos);
    }
}

using CookieExchangeTest = ClientFixture;

TEST_F(CookieExchangeTest, CookiesAreKeptAcrossRedirectsAndLaterExchanges) {
    TScriptedServer server(TScriptedServer::OnePerConnection({
        "HTTP/1.0 302 Found\r\nSet-Cookie: sid=abc; path=/\r\n"
        "Set-Cookie: old=1; expires=Thu, 01-Jan-1998 00:00:00 GMT\r\n"
        "Set-Cookie: now=1; max-age=0\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.0 200 OK\r\nSet-Cookie: SID=xyz\r\nContent-Length: 1\r\n\r\n1",
        Reply("HTTP/1.0 200 OK", "2"),
    }));
    EXPECT_EQ(client.Get(server.Url("/start")), "1");
    TListForm form;
    EXPECT_EQ(client.PostForm(server.Url("/other/x.php"), form), "2");
    ASSERT_TRUE(server.WaitForHandlers(3));
    EXPECT_EQ(server.Received(0).find("Cookie:"), std::string::npos);
    EXPECT_NE(server.Received(1).find(kUA + "Cookie: sid=abc\r\n\r\n"), std::string::npos);
    // Same name replaced in place; the expired ones never travel.
    EXPECT_NE(server.Received(2).find(kUA + "Cookie: SID=xyz\r\n\r\n"), std::string::npos);
    ASSERT_NE(client.CookieManager(), nullptr);
    EXPECT_EQ(client.CookieManager()->Count(), 1u);
}

TEST_F(CookieExchangeTest, NoStoreWhenCookiesAreNotAllowed) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {Reply("HTTP/1.0 200 OK\r\nSet-Cookie: a=1", "x"), Reply("HTTP/1.0 200 OK", "y")}));
    client.AllowCookies = false;
    client.Get(server.Url("/"));
    client.Get(server.Url("/"));
    EXPECT_EQ(client.CookieManager(), nullptr);
    ASSERT_TRUE(server.WaitForHandlers(2));
    EXPECT_EQ(server.Received(1).find("Cookie"), std::string::npos);
}

TEST(ExchangeTest, SecondExchangeDuringAWaitIsRefused) {
    TLoopbackServer server([](TServerConnection& c) {
        c.ReadRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        c.Send(Reply("HTTP/1.0 200 OK", "first"));
    });
    THTTPClient client;
    TAntiFreeze pump;
    pump.IdleTimeOut = 20;
    std::string refused;
    int nested = 0;
    TAntiFreeze::SetHook([&](bool) {
        if (nested++ > 0)
            return;
        try {
            TListForm form;
            client.PostForm(server.Url("/second"), form);
        } catch (const ENetException& e) {
            refused = e.what();
        }
    });
    client.ReadTimeout(3000);
    std::string got = client.Get(server.Url("/first"));
    TAntiFreeze::SetHook(nullptr);
    EXPECT_EQ(got, "first");
    EXPECT_EQ(refused, "A request is already in progress.");
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_FALSE(client.Busy());
}

TEST(ExchangeTest, ConnectionRefusedLeavesTheLastStatusLine) {
    TScriptedServer server(TScriptedServer::OnePerConnection({Reply("HTTP/1.1 200 OK", "a")}));
    THTTPClient client;
    client.Get(server.Url("/"));
    client.ReadTimeout(2000);
    std::string url = "http://127.0.0.1:" + std::to_string(TLoopbackServer::UnusedPort()) + "/";
    try {
        client.Get(url);
        FAIL() << "no exception";
    } catch (const EConnectException& e) {
        EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_EQ(client.LastStatusLine(), "HTTP/1.1 200 OK");
}

TEST(ExchangeTest, LongHeaderValuesAreFoldedOnTheWire) {
    TScriptedServer server(TScriptedServer::OnePerConnection({Reply("HTTP/1.1 200 OK", "a")}));
    THTTPClient client;
    std::string agent;
    for (int i = 0; i < 200; ++i)
        agent += "Part" + std::to_string(i) + " ";
    client.Request().UserAgent = agent;
    client.Get(server.Url("/"));
    ASSERT_TRUE(server.WaitForHandlers(1));
    std::string got = server.Received(0);
    std::size_t ua = got.find("User-Agent: ");
    ASSERT_NE(ua, std::string::npos);
    std::size_t eol = got.find("\r\n", ua);
    EXPECT_LE(eol - ua, 1024u);
    EXPECT_EQ(got[eol + 2], ' '); // continuation line
}

} // namespace
