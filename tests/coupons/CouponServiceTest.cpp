// The coupon operations against scripted loopback servers: the exact request
// each one sends, how each reads every kind of reply, and what a failed
// exchange gives.
#include "coupons/CouponService.h"
#include "coupons/CouponRecord.h"
#include "tests/support/CouponValues.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

using namespace quillory;
using quillory::test::CouponOf;
using quillory::testsupport::TLoopbackServer;
using quillory::testsupport::TScriptedServer;
using quillory::testsupport::TServerConnection;

namespace {

std::string Reply(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.0 " + status +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string SiteOf(const TLoopbackServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.Port());
}

using TFields = std::vector<std::pair<std::string, std::string>>;

// A received request split into its head and body.
struct TRequest {
    std::string Head, Body;
    explicit TRequest(const std::string& raw) {
        const auto end = raw.find("\r\n\r\n");
        Head = raw.substr(0, end + 2);
        Body = end == std::string::npos ? "" : raw.substr(end + 4);
    }
    std::string Boundary() const {
        const std::string key = "boundary=";
        const auto at = Head.find(key);
        if (at == std::string::npos)
            return {};
        return Head.substr(at + key.size(), Head.find("\r\n", at) - at - key.size());
    }
};

// The body a form with exactly these fields has, with the request's boundary.
std::string ExpectedBody(const std::string& boundary, const TFields& fields) {
    TMultiPartFormDataStream form;
    form.SetFormBoundary(boundary);
    for (const auto& [name, value] : fields)
        form.AddField(name, value);
    std::string body(static_cast<std::size_t>(form.Size()), '\0');
    form.Read(body.data(), form.Size());
    return body;
}

class CouponServiceTest : public ::testing::Test {
protected:
    // A service whose site is `site`, read at every request.
    TCouponService& Service() {
        if (!service)
            service = std::make_unique<TCouponService>(http, [this] { return site; });
        return *service;
    }

    // Runs `op` against a server answering `body` and returns the request.
    template <class Op> TRequest Exchange(const std::string& body, Op op) {
        TScriptedServer server(TScriptedServer::OnePerConnection({Reply(body)}));
        site = SiteOf(server) + "/shop";
        op(Service());
        EXPECT_TRUE(server.WaitForHandlers(1));
        return TRequest(server.Received(0));
    }

    void ExpectForm(const TRequest& r, const TFields& fields) {
        EXPECT_EQ(r.Head.rfind("POST /shop/couponsactions.php HTTP/1.0\r\n", 0), 0u) << r.Head;
        ASSERT_FALSE(r.Boundary().empty()) << r.Head;
        EXPECT_EQ(r.Body, ExpectedBody(r.Boundary(), fields));
    }

    THTTPClient http;
    std::string site;
    std::unique_ptr<TCouponService> service;
};

const std::string kTricky = "50% \"off\", 'x'\r\nnext line ^ \xe9";

} // namespace

TEST_F(CouponServiceTest, EachOperationPostsItsFieldsInOrderEndingWithEnd) {
    ExpectForm(Exchange("OK", [](auto& s) { s.CheckService(); }), {{"action", "1"}, {"end", ""}});
    TFields add = {{"action", "2"},
                   {"coupid", ""},
                   {"coupcode", "CODE"},
                   {"coupname", kTricky},
                   {"coupexpired", "0"},
                   {"coupexpirtype", "1"},
                   {"coupexpirdays", "0"},
                   {"coupexpirdate", "2008-6-30"},
                   {"couponorderurl", "http://o/?a=%20"},
                   {"couponcomments", "c1\r\nc2"},
                   {"coupcreatedate", "2026-12-9"},
                   {"end", ""}};
    ExpectForm(Exchange("OK",
                        [](auto& s) {
                            s.AddCoupon(CouponOf("", "CODE", kTricky, "0", "1", "0", "2008-6-30",
                                                 "http://o/?a=%20", "c1\r\nc2", "2026-12-9"));
                        }),
               add);
    ExpectForm(Exchange("OK",
                        [](auto& s) {
                            s.EditCoupon(CouponOf("17", " C ", "N", "1", "", "3", "2009-1-2", "",
                                                  "", "2026-12-10"));
                        }),
               {{"action", "3"},
                {"coupid", "17"},
                {"coupcode", " C "},
                {"coupname", "N"},
                {"coupexpired", "1"},
                {"coupexpirtype", ""},
                {"coupexpirdays", "3"},
                {"coupexpirdate", "2009-1-2"},
                {"couponorderurl", ""},
                {"couponcomments", ""},
                {"coupcreatedate", "2026-12-10"},
                {"end", ""}});
    ExpectForm(Exchange("OK", [](auto& s) { s.DeleteCoupons("3,5,8"); }),
               {{"action", "4"}, {"coupdeleteids", "3,5,8"}, {"end", ""}});
    ExpectForm(Exchange("OK", [](auto& s) { s.RefreshCoupons([](const std::string&) {}); }),
               {{"action", "5"}, {"end", ""}});
    // The details and a restored use count: fields an older server ignores.
    ExpectForm(Exchange("OK", [](auto& s) { s.RefreshCoupons([](const std::string&) {}, true); }),
               {{"action", "5"}, {"details", "1"}, {"end", ""}});
    add.insert(add.end() - 1, {"coupuses", "3"});
    ExpectForm(Exchange("OK",
                        [](auto& s) {
                            s.AddCoupon(CouponOf("", "CODE", kTricky, "0", "1", "0", "2008-6-30",
                                                 "http://o/?a=%20", "c1\r\nc2", "2026-12-9", "3"));
                        }),
               add);
    ExpectForm(Exchange("OK", [](auto& s) { s.LoadStatistics([](const std::string&) {}); }),
               {{"action", "6"}, {"end", ""}});
    ExpectForm(Exchange("OK", [](auto& s) { s.CouponCodeExists("ABCDEF"); }),
               {{"action", "8"}, {"coupcode", "ABCDEF"}, {"end", ""}});
    ExpectForm(Exchange("OK",
                        [](auto& s) {
                            std::string r;
                            s.GetCoupon("42", r);
                        }),
               {{"action", "9"}, {"coupid", "42"}, {"end", ""}});
}

TEST_F(CouponServiceTest, EveryOperationSetsTheReadTimeoutFirst) {
    http.SetReadTimeout(5);
    Exchange("OK", [](auto& s) { s.DeleteCoupons("all"); });
    EXPECT_EQ(http.ReadTimeout(), 60000);
}

TEST_F(CouponServiceTest, SiteAddressIsReadAtEachRequestAndUsedAsItStands) {
    TScriptedServer a(TScriptedServer::OnePerConnection({Reply("OK")}));
    TScriptedServer b(TScriptedServer::OnePerConnection({Reply("OK")}));
    site = SiteOf(a) + "/";
    EXPECT_TRUE(Service().CheckService());
    site = SiteOf(b) + "/x";
    EXPECT_EQ(Service().ServiceURL(), site + "/couponsactions.php");
    EXPECT_TRUE(Service().CheckService());
    ASSERT_TRUE(a.WaitForHandlers(1));
    ASSERT_TRUE(b.WaitForHandlers(1));
    // A trailing "/" is not corrected.
    EXPECT_EQ(a.Received(0).rfind("POST //couponsactions.php ", 0), 0u) << a.Received(0);
    EXPECT_EQ(b.Received(0).rfind("POST /x/couponsactions.php ", 0), 0u) << b.Received(0);
}

namespace {

// What each operation makes of one reply body, and whether the list
// operations said that the list lacks its end marker.
struct TOutcome {
    bool check;
    int add, edit;
    bool del, refresh, stats, exists, get;
    bool cut = false;
};

// The results as the table writes them: 1 done, 2 the operation's second
// token, 0 failed.
int Answer(TCouponResult r) {
    return r == TCouponResult::Done ? 1 : r == TCouponResult::Failed ? 0 : 2;
}

std::string Describe(const TOutcome& o) {
    return "check " + std::to_string(o.check) + " add " + std::to_string(o.add) + " edit " +
           std::to_string(o.edit) + " delete " + std::to_string(o.del) + " refresh " +
           std::to_string(o.refresh) + " stats " + std::to_string(o.stats) + " exists " +
           std::to_string(o.exists) + " get " + std::to_string(o.get) + " cut " +
           std::to_string(o.cut);
}

} // namespace

TEST_F(CouponServiceTest, ReplyTokensAreTestedExactlyAndListsNeedTheirEndMarker) {
    const std::string record = "\"1\",\"A\",\"n\",\"0\",\"1\",\"1\",\"2030-1-1\",\"\",\"\"";
    const std::vector<std::pair<std::string, TOutcome>> table = {
        {"OK", {true, 1, 1, true, true, true, false, false}},
        // A line break after the token fails every exact test; a list may
        // still end with one.
        {"OK\r\n", {false, 0, 0, false, true, true, false, false}},
        {"OK\n", {false, 0, 0, false, true, true, false, false}},
        {record + "^OK", {false, 0, 0, false, true, true, false, true}},
        {record + "^OK\r\n", {false, 0, 0, false, true, true, false, true}},
        // "OK" anywhere but at the end: cut short, or no list at all.
        {" OK", {false, 0, 0, false, false, false, false, false, true}},
        {record + "^OK^\"2\",\"B", {false, 0, 0, false, false, false, false, false, true}},
        {record + "OK", {false, 0, 0, false, false, false, false, false, true}},
        {"OK^" + record, {false, 0, 0, false, false, false, false, false, true}},
        // Tokens compare with letter case.
        {"ok", {false, 0, 0, false, false, false, false, false}},
        {"exist record", {false, 0, 0, false, false, false, false, false}},
        {"EXIST RECORD", {false, 2, 0, false, false, false, true, false}},
        {"DON'T EXIST RECORD", {false, 0, 2, false, false, false, false, false}},
        {"EXIST RECORD\r\n", {false, 0, 0, false, false, false, false, false}},
        {"<html>BOOKED</html>", {false, 0, 0, false, false, false, false, false, true}},
        {"<html>Not found</html>", {false, 0, 0, false, false, false, false, false}},
        {"", {false, 0, 0, false, false, false, false, false}},
        {"^OK", {false, 0, 0, false, true, true, false, true}},
    };
    for (const auto& row : table) {
        // Named references, not a structured binding: clang before 16 cannot capture those.
        const auto& body = row.first;
        const auto& want = row.second;
        TScriptedServer server(
            TScriptedServer::OnePerConnection(std::vector<std::string>(8, Reply(body))));
        site = SiteOf(server);
        TOutcome got{};
        got.check = Service().CheckService();
        got.add = Answer(
            Service().AddCoupon(CouponOf("", "C", "N", "0", "1", "1", "2030-1-1", "", "", "")));
        got.edit = Answer(
            Service().EditCoupon(CouponOf("1", "C", "N", "0", "1", "1", "2030-1-1", "", "", "")));
        got.del = Service().DeleteCoupons("1");
        int read = 0;
        got.refresh = Service().RefreshCoupons([&](const std::string& r) {
            EXPECT_EQ(r, body);
            ++read;
        });
        // This reader takes the reply over, as the window's does with a large list.
        got.stats = Service().LoadStatistics([&](std::string& r) {
            const std::string taken = std::move(r);
            ++read;
        });
        got.exists = Service().CouponCodeExists("C");
        std::string got9;
        got.get = Service().GetCoupon("1", got9);
        got.cut = Service().LastError() == kListEndMissing;
        EXPECT_EQ(Describe(got), Describe(want)) << "reply \"" << body << "\"";
        // The readers see exactly the replies that end with the marker.
        EXPECT_EQ(read, (want.refresh ? 1 : 0) + (want.stats ? 1 : 0)) << body;
        if (!want.cut) {
            EXPECT_TRUE(Service().LastError().empty()) << Service().LastError();
        }
    }
}

TEST_F(CouponServiceTest, GetCouponReturnsTheReplyWithoutItsListEnds) {
    const std::string first =
        "\"7\",\"ABC\",\"First\",\"0\",\"1\",\"1\",\"2030-1-1\",\"u\",\"c\",\"d\"";
    const std::string second =
        "\"8\",\"DEF\",\"Second\",\"0\",\"1\",\"1\",\"2030-1-1\",\"u\",\"c\",\"d\"";
    std::string record = "old";
    Exchange(first + "^" + second + "^OK", [&](auto& s) { EXPECT_TRUE(s.GetCoupon("7", record)); });
    EXPECT_EQ(record, first + "^" + second);
    const auto coupons = DecodeCouponList(record);
    ASSERT_FALSE(coupons.empty());
    EXPECT_EQ(coupons.front().Id, "7");
    EXPECT_EQ(coupons.front().Name, "First");

    Exchange("OK", [&](auto& s) { EXPECT_FALSE(s.GetCoupon("7", record)); });
    EXPECT_EQ(record, "OK");
    Exchange("^OK", [&](auto& s) { EXPECT_TRUE(s.GetCoupon("7", record)); });
    EXPECT_EQ(record, "");
    Exchange("DON'T EXIST RECORD", [&](auto& s) { EXPECT_FALSE(s.GetCoupon("7", record)); });
}

TEST_F(CouponServiceTest, AFailedExchangeGivesEveryOperationItsFailureResult) {
    site = "http://127.0.0.1:" + std::to_string(TLoopbackServer::UnusedPort());
    auto& s = Service();
    EXPECT_FALSE(s.CheckService());
    EXPECT_EQ(s.LastReply(), "BAD");
    EXPECT_FALSE(s.LastError().empty());
    EXPECT_EQ(s.AddCoupon(CouponOf("", "C", "N", "0", "1", "1", "2030-1-1", "", "", "")),
              TCouponResult::Failed);
    EXPECT_EQ(s.EditCoupon(CouponOf("1", "C", "N", "0", "1", "1", "2030-1-1", "", "", "")),
              TCouponResult::Failed);
    EXPECT_FALSE(s.DeleteCoupons("all"));
    bool read = false;
    EXPECT_FALSE(s.RefreshCoupons([&](const std::string&) { read = true; }));
    EXPECT_FALSE(s.LoadStatistics([&](const std::string&) { read = true; }));
    EXPECT_FALSE(read);
    // An untested code counts as free.
    EXPECT_FALSE(s.CouponCodeExists("C"));
    EXPECT_EQ(s.LastReply(), "DON'T EXIST RECORD");
    std::string record = "kept";
    EXPECT_FALSE(s.GetCoupon("1", record));
    EXPECT_EQ(record, "kept");
    EXPECT_EQ(s.LastReply(), "BAD");
}

TEST_F(CouponServiceTest, AnErrorStatusOrANoReplyIsAFailedExchange) {
    // An error status, even with "OK" in its body.
    TScriptedServer broken(TScriptedServer::OnePerConnection(
        {Reply("OK", "500 Internal Server Error"), Reply("^OK", "404 Not Found")}));
    site = SiteOf(broken);
    EXPECT_FALSE(Service().CheckService());
    EXPECT_NE(Service().LastError().find("500"), std::string::npos) << Service().LastError();
    std::string record = "kept";
    EXPECT_FALSE(Service().GetCoupon("1", record));
    EXPECT_EQ(record, "kept");

    // A server that never answers: the read time-out ends the wait.
    TLoopbackServer silent([](TServerConnection& c) { c.WaitForClose(5000); });
    site = SiteOf(silent);
    Service().ReadTimeout = 300;
    EXPECT_FALSE(Service().RefreshCoupons([](const std::string&) {}));
    EXPECT_EQ(Service().LastError(), "Read Timeout");
    EXPECT_EQ(http.ReadTimeout(), 300);
}

TEST_F(CouponServiceTest, RefusalsNameTheCredentialsOrCarryTheServersText) {
    const std::string hint = "Set $adminuser and $adminhash in coupsettings.php.";
    TScriptedServer server(TScriptedServer::OnePerConnection({
        Reply("denied", "401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"coupons\""),
        Reply("\r\n  " + hint + "\n\n", "403 Forbidden"),
        Reply("OK"),
        Reply("missing", "404 Not Found"),
        Reply("x", "403 Forbidden"),
    }));
    site = "http://admin:s3cret@127.0.0.1:" + std::to_string(server.Port());
    TCouponService& s = Service();
    EXPECT_FALSE(s.DeleteCoupons("all"));
    EXPECT_EQ(s.LastRefusal(), "The coupon service refused the user name or password.");
    EXPECT_FALSE(s.RefreshCoupons([](const std::string&) {}));
    EXPECT_EQ(s.LastRefusal(), hint);
    EXPECT_EQ(s.LastServerText(), hint);
    EXPECT_EQ(s.LastReplyCode(), 403);
    // Every new operation starts without a refusal, a reason or a reply code.
    EXPECT_TRUE(s.CheckService());
    EXPECT_EQ(s.LastRefusal() + s.LastServerText(), "");
    EXPECT_EQ(s.LastReplyCode() + s.LastSocketError(), 0);
    EXPECT_EQ(s.AddCoupon(
                  CouponOf("", "C", "N", "0", "1", "0", "2030-1-1", "https://s/o", "", "2026-1-1")),
              TCouponResult::Failed);
    EXPECT_EQ(s.LastRefusal(), "");
    // Other failures keep the server's reason and the reply code.
    EXPECT_EQ(s.LastServerText(), "missing");
    EXPECT_EQ(s.LastReplyCode(), 404);
    EXPECT_NE(s.LastError().find("404"), std::string::npos);
    EXPECT_FALSE(s.CouponCodeExists("C"));
    EXPECT_EQ(s.LastRefusal(), "x");
    // Neither the errors nor the refusals show the password.
    EXPECT_EQ(s.LastError().find("s3cret"), std::string::npos);
    ASSERT_TRUE(server.WaitForHandlers(5));
    for (const std::string& request : server.AllReceived())
        EXPECT_NE(request.find("Authorization: Basic YWRtaW46czNjcmV0\r\n"), std::string::npos);
    // A refused connection keeps its socket error number.
    site = "http://127.0.0.1:" + std::to_string(TLoopbackServer::UnusedPort());
    EXPECT_FALSE(s.CheckService());
    EXPECT_EQ(s.LastSocketError(), 10061);
    EXPECT_EQ(s.LastReplyCode(), 0);
}

TEST_F(CouponServiceTest, AReaderErrorMakesTheListRequestFail) {
    Exchange("\"1\",\"A\"^OK", [](auto& s) {
        EXPECT_FALSE(s.RefreshCoupons([](const std::string& r) { DecodeCouponList(r); }));
        EXPECT_EQ(s.LastReply(), "BAD");
        EXPECT_NE(s.LastError().find("Record 1"), std::string::npos) << s.LastError();
    });
    int rows = 0;
    Exchange("\"1\",\"2010-1-1 00:00:00\"^\"2\"^OK", [&](auto& s) {
        EXPECT_FALSE(s.LoadStatistics(
            [&](const std::string& r) { ForEachListRecord(r, 2, [&](TListRecord&) { ++rows; }); }));
    });
    // The record before the failing one was delivered.
    EXPECT_EQ(rows, 1);
}

TEST_F(CouponServiceTest, GeneratorAsksUntilACodeIsFreeOrTheLimitIsReached) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {Reply("EXIST RECORD"), Reply("EXIST RECORD"), Reply("DON'T EXIST RECORD")}));
    site = SiteOf(server);
    const auto code = GenerateCouponCode(Service());
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->size(), 6u);
    ASSERT_TRUE(server.WaitForHandlers(3));
    EXPECT_EQ(server.ConnectionCount(), 3);
    EXPECT_NE(server.Received(2).find("\r\n\r\n" + *code + "\r\n"), std::string::npos);

    TScriptedServer taken(
        TScriptedServer::OnePerConnection(std::vector<std::string>(4, Reply("EXIST RECORD"))));
    site = SiteOf(taken);
    EXPECT_FALSE(GenerateCouponCode(Service(), 4).has_value());
    ASSERT_TRUE(taken.WaitForHandlers(4));
    EXPECT_EQ(taken.ConnectionCount(), 4);
}

// The reason a failure message shows is one bounded line, whatever the
// server sent.
TEST(OneLineReasonTest, ControlCharactersBlankRunsOneAndLongTextsCut) {
    const struct {
        std::string text;
        std::size_t limit;
        std::string line;
    } cases[] = {
        {"  ERROR: cannot connect\r\n\r\n", 300, "ERROR: cannot connect"},
        {std::string("a\0b\tc\177d", 7), 300, "a b c d"},
        {"one\r\n\r\n   two", 300, "one two"},
        {"", 300, ""},
        {"\r\n\t ", 300, ""},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcdefg..."},
        {"abc def ghij", 10, "abc def..."},
        {std::string(5000, 'x'), kMaxFailureReason,
         std::string(kMaxFailureReason - 3, 'x') + "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OneLineReason(c.text, c.limit), c.line) << c.text.substr(0, 40);
}
