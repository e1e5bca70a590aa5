// quillory-cli run in-process against scripted loopback servers: what it
// shows of hostile values, standard input and output as files, the checks
// of the site address, and the messages that must never hold a password.
#include "coupons/cli/Cli.h"
#include "coupons/CouponService.h"
#include "coupons/OrderPage.h"
#include "coupons/cli/TerminalText.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quillory;
using quillory::testsupport::TLoopbackServer;
using quillory::testsupport::TScriptedServer;

namespace {

std::string Reply(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.0 " + status +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string SiteOf(const TLoopbackServer& server, const std::string& userInfo = "") {
    return "http://" + userInfo + "127.0.0.1:" + std::to_string(server.Port());
}

// One coupon record of a list reply, fields as given.
std::string Record(const std::vector<std::string>& fields) {
    std::string r = "\"";
    for (std::size_t i = 0; i < fields.size(); ++i)
        r += (i ? "\",\"" : "") + fields[i];
    return r + "\"^";
}

struct TRun {
    int Status;
    std::string Out, Err;
};

TRun Cli(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    TRun run;
    run.Status = RunCli(args, in, out, err);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

// `run` ended with `status` and said `part` on standard error.
void ExpectError(const TRun& run, int status, const std::string& part) {
    EXPECT_EQ(run.Status, status) << run.Err;
    EXPECT_NE(run.Err.find(part), std::string::npos) << run.Err;
}

// A name with a terminal escape, a tab, a line break and a backslash.
const std::string kHostileName = "Sale\x1b]0;owned\x07\x1b[2J\tnext\r\nline\\";
const std::string kHostileNameShown = "Sale\\x1b]0;owned\\x07\\x1b[2J\\tnext\\r\\nline\\\\";

TEST(TerminalTextTest, ControlBytesAreEscapedEverythingElseKept) {
    const struct {
        std::string Text, Shown;
    } cases[] = {
        {"plain text, 10% off", "plain text, 10% off"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 and 8-bit caf\xe9", "caf\xc3\xa9 and 8-bit caf\xe9"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xc2\\x9b31m"},
        {"nbsp\xc2\xa0kept, lone \xc2", "nbsp\xc2\xa0kept, lone \xc2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControls(c.Text), c.Shown) << c.Shown;
    // Plain text is skipped in blocks: a control byte is found wherever it
    // stands, including across block edges and in the tail.
    for (std::size_t at = 0; at < 40; ++at) {
        for (const auto& [byte, shown] : {std::pair<std::string, std::string>{"\x1b", "\\x1b"},
                                          {"\\", "\\\\"},
                                          {"\xc2\x85", "\\xc2\\x85"}}) {
            std::string text(40, 'a'), expected(40, 'a');
            text.insert(at, byte);
            expected.insert(at, shown);
            EXPECT_EQ(EscapeControls(text), expected) << at;
            // A second one further on, found after the first.
            const std::string gap(at / 2 + 1, 'b');
            EXPECT_EQ(EscapeControls(text + gap + byte + "cc"), expected + gap + shown + "cc")
                << at;
        }
    }
    EXPECT_EQ(DisplaySite("https://ann:secret@shop.example/coupons//"),
              "https://ann:***@shop.example/coupons");
}

TEST(CliTest, HostileValuesAreShownEscapedOnOneLine) {
    const std::string record = Record({"7", "CODE\x1b[8m", kHostileName, "0", "2", "14", "2030-1-2",
                                       "/order\tpage", "comment\r\nsecond line", "2026-1-1"});
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {Reply(record + "OK"), Reply(record + "OK"), Reply(record + "OK"),
         Reply(Record({"1", "C\x1b[1m", "2026-01-02 03:04:05", "127.0.0.1"}) + "OK"),
         Reply("Fatal\x1b[2J error")}));
    const std::string site = SiteOf(server);
    const std::string row =
        "7\tCODE\\x1b[8m\t" + kHostileNameShown + "\tFalse\t14 day(s)\t/order\\tpage\n";

    TRun r = Cli({"--site", site, "list"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "ID\tCode\tName\tExpired\tExpiry\tOrder page\n" + row + "1 coupon(s)\n");
    // For scripts: rows only, and every row has its six columns.
    r = Cli({"--site", site, "list", "--no-header"});
    EXPECT_EQ(r.Out, row);

    r = Cli({"--site", site, "get", "7"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\nName: " + kHostileNameShown + "\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\nComments: comment\\r\\nsecond line\n"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);

    r = Cli({"--site", site, "stats", "--no-header"});
    EXPECT_EQ(r.Out, "C\\x1b[1m\t2026-01-02 03:04:05\t127.0.0.1\n");
    r = Cli({"--site", site, "delete", "all"});
    ExpectError(r, 1, "the server replied \"Fatal\\x1b[2J error\"");
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos);

    EXPECT_EQ(Cli({"--site", site, "check", "--no-header"}).Status, 2);
}

TEST(CliTest, ExportToStandardOutputKeepsEveryByteAndImportReadsStandardInput) {
    const std::string record = Record({"3", "RAW", "tab\there \x1b[0m", "1", "3", "1", "2030-02-03",
                                       "https://shop.example/o", "", "2026-1-1"});
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {Reply(record + "OK"), Reply("OK"), Reply("EXIST RECORD")}));
    TRun r = Cli({"--site", SiteOf(server), "export", "-"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "id,code,name,expired,expiry_type,days,expiry_date,order_page,comments,"
                     "create_date\r\n3,RAW,tab\there \x1b[0m,1,3,1,2030-02-03,"
                     "https://shop.example/o,,2026-1-1\r\n");
    EXPECT_EQ(r.Err, "Exported 1 coupon(s).\n");

    r = Cli({"--site", SiteOf(server), "import", "-"},
            "code,name,order_page\r\nNEW1,\"From\tstdin\",/o\r\nNEW2,Taken,/o\r\n");
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_EQ(r.Out, "line 2: added NEW1\nline 3: refused NEW2: the code is already in use.\n"
                     "1 added, 1 refused.\n");
    ASSERT_TRUE(server.WaitForHandlers(3));
    EXPECT_NE(server.Received(1).find("\r\n\r\nFrom\tstdin\r\n"), std::string::npos);

    ExpectError(Cli({"--site", SiteOf(server), "import", "-"}, ""), 1,
                "The standard input is empty");
}

TEST(CliTest, SiteAddressesThatCannotWorkAreRefusedWithAHint) {
    const struct {
        std::string Site, Hint;
    } cases[] = {
        {"shop.example/coupons", "does not start with http:// or https://; give the whole "
                                 "address, for example https://shop.example/coupons."},
        {"ftp://shop.example", "does not start with http:// or https://"},
        {"https://shop.example/coupons/couponsactions.php",
         "names the script itself; give the folder that holds couponsactions.php, for example "
         "https://shop.example/coupons."},
        {"HTTP://shop.example/CouponsActions.PHP", "for example HTTP://shop.example."},
    };
    for (const auto& c : cases) {
        TRun r = Cli({"--site", c.Site, "list"});
        ExpectError(r, 2, c.Hint);
        EXPECT_TRUE(r.Out.empty());
    }
}

TEST(CliTest, TrailingSlashIsDroppedFromMessagesAndRequests) {
    TScriptedServer server(TScriptedServer::OnePerConnection({Reply("OK"), Reply("NOT READY")}));
    TRun r = Cli({"--site", SiteOf(server) + "/shop/", "check"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "The coupon service at " + SiteOf(server) + "/shop/couponsactions.php is ready.\n");
    ExpectError(Cli({"--site", SiteOf(server) + "/shop//", "check"}), 1,
                "(" + SiteOf(server) + "/shop/couponsactions.php)");
    ASSERT_TRUE(server.WaitForHandlers(2));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(server.Received(i).rfind("POST /shop/couponsactions.php HTTP/1.", 0), 0u)
            << server.Received(i);
}

TEST(CliTest, ThePasswordInTheSiteAddressNeverAppears) {
    const std::string password = "s3cr\x65t-pw";
    const std::string encoded = "p%40ss-w0rd"; // decoded: "p@ss-w0rd"
    TScriptedServer server(
        TScriptedServer::OnePerConnection({Reply("OK"), Reply("BAD"), Reply("BAD"), Reply("BAD")}));
    const std::string site = SiteOf(server, "ann:" + password + "@") + "/coupons/";
    const std::string closed = "@127.0.0.1:" + std::to_string(TLoopbackServer::UnusedPort());
    std::vector<TRun> runs = {
        Cli({"--site", site, "check"}),
        Cli({"--site", site, "list"}),
        Cli({"--site", site, "delete", "all"}),
        Cli({"--site", site, "stats"}),
        Cli({"--site", site + "couponsactions.php", "list"}),
        Cli({"--site", "http://ann:" + password + closed, "list"}),
        Cli({"--site", "http://ann:" + encoded + closed + "/x/couponsactions.php", "list"}),
    };
    EXPECT_EQ(runs[0].Out, "The coupon service at " + SiteOf(server, "ann:***@") +
                               "/coupons/couponsactions.php is ready.\n");
    EXPECT_NE(runs[1].Err.find(SiteOf(server, "ann:***@")), std::string::npos) << runs[1].Err;
    for (const TRun& r : runs) {
        for (const std::string& secret : {password, encoded, std::string("p@ss-w0rd")}) {
            EXPECT_EQ(r.Out.find(secret), std::string::npos) << r.Out;
            EXPECT_EQ(r.Err.find(secret), std::string::npos) << r.Err;
        }
        EXPECT_FALSE(r.Err.empty() && r.Out.empty());
    }
}

TEST(CliTest, OrderPagesThatCouldMisleadCustomersAreRefusedBeforeSending) {
    const std::string record = Record(
        {"5", "C5", "n", "0", "1", "1", "2030-1-1", "https://shop.example/o", "", "2026-1-1"});
    TScriptedServer server(TScriptedServer::OnePerConnection({Reply(record + "OK")}));
    const std::string site = SiteOf(server);
    for (const std::string page :
         {"javascript:alert(1)", "//other.example/x", "data:text/html,x"}) {
        TRun r = Cli({"--site", site, "add", "--code", "C1", "--name", "n", "--order-page", page});
        EXPECT_EQ(r.Status, 1) << page;
        EXPECT_EQ(r.Err, std::string("quillory-cli: ") + kOrderPageRefused + "\n");
    }
    EXPECT_EQ(server.ConnectionCount(), 0);

    // Edit reads the coupon, then refuses before saving.
    ExpectError(Cli({"--site", site, "edit", "5", "--order-page", "javascript:x"}), 1,
                kOrderPageRefused);
    EXPECT_EQ(server.ConnectionCount(), 1);

    TRun r = Cli({"--site", site, "import", "-"}, "code,name,order_page\nC9,n,javascript:x\n");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, std::string("line 2: refused C9: ") + kOrderPageRefused + "\n" +
                         "0 added, 1 refused.\n");
    EXPECT_EQ(server.ConnectionCount(), 1);
}

// A wrong password, a service not set up and a refused connection each read
// as people say them.
TEST(CliTest, RefusalsSayWhatToDo) {
    const std::string setUp = "Set $adminuser and $adminhash in coupsettings.php.";
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"coupons\"\r\n"
         "Content-Length: 6\r\n\r\nDenied",
         Reply(setUp + "\n", "403 Forbidden")}));
    const std::string site = SiteOf(server, "admin:wrong-pw@");
    const std::string closed = "127.0.0.1:" + std::to_string(TLoopbackServer::UnusedPort());
    const std::pair<TRun, std::string> cases[] = {
        {Cli({"--site", site, "list"}), kRefusedCredentials},
        {Cli({"--site", site, "delete", "all"}), setUp},
        {Cli({"--site", "http://" + closed + "/dir", "list"}),
         "Cannot connect to " + closed + ": connection refused"},
    };
    for (const auto& [r, said] : cases) {
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "quillory-cli: " + said + "\n");
        EXPECT_TRUE(r.Out.empty());
    }
}

TEST(CliTest, ListKeepsTheRowsBeforeARecordThatCannotBeRead) {
    const std::string good =
        Record({"1", "A", "First", "0", "1", "1", "2030-1-1", "/o", "", "2026-1-1"});
    TScriptedServer server(TScriptedServer::OnePerConnection({Reply(good + "\"2\",\"B^OK")}));
    TRun r = Cli({"--site", SiteOf(server), "list"});
    EXPECT_EQ(r.Out, "ID\tCode\tName\tExpired\tExpiry\tOrder page\n1\tA\tFirst\tFalse\tone time "
                     "use\t/o\n");
    ExpectError(r, 1, "Cannot load the coupon list");
}

} // namespace
