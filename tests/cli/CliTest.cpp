// quillory-cli run in-process against scripted loopback servers: what it
// shows of hostile values, standard input and output as files, the checks
// of the site address, and the messages that must never hold a password.
#include "cli/Cli.h"
#include "cli/TerminalText.h"
#include "coupons/CouponRecord.h"
#include "coupons/CouponService.h"
#include "coupons/Csv.h"
#include "coupons/OrderPage.h"
#include "platform/FileSystem.h"
#include "tests/support/BulkAddScript.h"
#include "tests/support/CouponServiceScript.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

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

TRun Cli(const std::vector<std::string>& args, const std::string& input = "",
         bool terminal = false) {
    std::istringstream in(input);
    std::ostringstream out, err;
    TRun run;
    run.Status = RunCli(args, in, out, err, terminal);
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
        {Reply(record + "OK"), Reply(record + "OK"), Reply(record + "OK"), Reply(record + "OK"),
         Reply(Record({"1", "C\x1b[1m", "2026-01-02 03:04:05", "127.0.0.1"}) + "OK"),
         Reply("Fatal\x1b[2J error")}));
    const std::string site = SiteOf(server);
    const std::string row =
        "7\tCODE\\x1b[8m\t" + kHostileNameShown + "\tFalse\t14 day(s)\t/order\\tpage\t\t\n";

    TRun r = Cli({"--site", site, "list"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "ID\tCode\tName\tExpired\tExpiry\tOrder page\tUses\tStatus\n" + row +
                         "1 coupon(s)\n");
    // For scripts: rows only, and every row has its eight columns (the last
    // two empty from a server that sends no details).
    r = Cli({"--site", site, "list", "--no-header"});
    EXPECT_EQ(r.Out, row);

    r = Cli({"--site", site, "get", "7"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\nName: " + kHostileNameShown + "\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\nComments: comment\\r\\nsecond line\n"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);

    r = Cli({"--site", site, "stats", "--no-header"});
    EXPECT_EQ(r.Out, "C\\x1b[1m\t2026-01-02 03:04:05\t127.0.0.1\n");
    r = Cli({"--site", site, "delete", "all", "--yes"});
    ExpectError(r, 1, "The server replied \"Fatal\\x1b[2J error\"");
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos);

    EXPECT_EQ(Cli({"--site", site, "check", "--no-header"}).Status, 2);
}

TEST(CliTest, ExportToStandardOutputKeepsEveryByteAndImportReadsStandardInput) {
    const std::string record = Record({"3", "RAW", "tab\there \x1b[0m", "1", "3", "1", "2030-02-03",
                                       "https://shop.example/o", "", "2026-1-1", "1", "used up"});
    // A service without the bulk add: import adds one coupon a request.
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {Reply(record + "OK"), Reply("ERROR: unknown action", "400 Bad Request"), Reply("OK"),
         Reply("EXIST RECORD")}));
    TRun r = Cli({"--site", SiteOf(server), "export", "-"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "id,code,name,expired,expiry_type,days,expiry_date,order_page,comments,"
                     "create_date,uses,status\r\n3,RAW,tab\there \x1b[0m,1,3,1,2030-02-03,"
                     "https://shop.example/o,,2026-1-1,1,used up\r\n");
    EXPECT_EQ(r.Err, "Exported 1 coupon(s).\n");

    r = Cli({"--site", SiteOf(server), "import", "-"},
            "code,name,order_page\r\nNEW1,\"From\tstdin\",/o\r\nNEW2,Taken,/o\r\n");
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_EQ(r.Out, "line 2: added NEW1\nline 3: refused NEW2: the code is already in use.\n"
                     "1 added, 1 refused.\n");
    ASSERT_TRUE(server.WaitForHandlers(4));
    EXPECT_NE(server.Received(2).find("\r\n\r\nFrom\tstdin\r\n"), std::string::npos);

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
        Cli({"--site", site, "delete", "all", "--yes"}),
        Cli({"--site", site, "stats"}),
        // Without its scheme: the hint repeats the address, not the password.
        Cli({"--site", "ann:" + password + "@shop.example/coupons", "list"}),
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
         Reply(setUp + "\n", "403 Forbidden"),
         // Other failures show the server's own reason.
         Reply("ERROR: cannot connect to the database\n", "500 Internal Server Error"),
         Reply("<html>\r\n<b>Not here</b>\r\n</html>", "404 Not Found"),
         Reply("Fatal error: out of memory")}));
    const std::string site = SiteOf(server, "admin:wrong-pw@");
    const std::string url = SiteOf(server, "admin:***@") + "/couponsactions.php";
    const std::string closed = "127.0.0.1:" + std::to_string(TLoopbackServer::UnusedPort());
    const std::pair<TRun, std::string> cases[] = {
        {Cli({"--site", site, "list"}), kRefusedCredentials},
        {Cli({"--site", site, "delete", "all", "--yes"}), setUp},
        {Cli({"--site", site, "list"}),
         "Cannot load the coupon list (" + url +
             "): HTTP/1.0 500 Internal Server Error: ERROR: cannot connect to the database"},
        {Cli({"--site", site, "check"}),
         "The coupon service is not ready (" + url +
             "): HTTP/1.0 404 Not Found: <html> <b>Not here</b> </html>"},
        {Cli({"--site", site, "export", "-"}),
         "Cannot load the coupon list (" + url +
             "): The reply ends without its end marker \"OK\": it was cut short or is not a list. "
             "The server replied \"Fatal error: out of memory\"."},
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
    EXPECT_EQ(r.Out, "ID\tCode\tName\tExpired\tExpiry\tOrder page\tUses\tStatus\n1\tA\tFirst\t"
                     "False\tone time use\t/o\t\t\n");
    ExpectError(r, 1, "Cannot load the coupon list");
}

using namespace std::string_literals;
using quillory::testsupport::ListReplyOf;
using quillory::testsupport::TCouponRequest;
using quillory::testsupport::TCouponServiceScript;
using TShopRecord = std::vector<std::string>;

// A coupon as the service lists it with details: ten fields, use count, status.
TShopRecord ShopCoupon(const std::string& id, const std::string& code,
                       const std::string& uses = "0") {
    return {id,  code,       "Coupon " + id, "0",
            "1", "1",        "2030-1-1",     "/o",
            "",  "2026-1-1", uses,           uses == "0" ? "active" : "used up"};
}

// A service holding `Coupons` that answers as the real one does: the list
// (details only when asked), a coupon by id, "OK" to changes. Adds are kept
// with the use count they bring, unless `IgnoresUses` (an older service).
struct TShop {
    std::vector<TShopRecord> Coupons;
    bool IgnoresUses = false;
    std::string operator()(const TCouponRequest& r) {
        std::vector<TShopRecord> shown;
        for (auto c : Coupons)
            if (r.Action() == "5" || (r.Action() == "9" && c[0] == r.Field("coupid"))) {
                c.resize(r.Field("details") == "1" ? 12 : 10);
                shown.push_back(c);
            }
        if (r.Action() == "8")
            return "DON'T EXIST RECORD";
        if (r.Action() == "10") // a service that knows only the single add
            return "HTTP/1.1 400 Bad Request\r\nContent-Length: 21\r\nConnection: close\r\n"
                   "\r\nERROR: unknown action";
        if (r.Action() == "2") {
            const std::string uses = r.Field("coupuses");
            Coupons.push_back(ShopCoupon(std::to_string(100 + Coupons.size()), r.Field("coupcode"),
                                         IgnoresUses || uses == "<none>" ? "0" : uses));
        }
        return ListReplyOf(shown); // a bare "OK" when nothing is shown
    }
};

// The requests of `service` with `action`.
std::vector<TCouponRequest> RequestsOf(const TCouponServiceScript& service,
                                       const std::string& action) {
    std::vector<TCouponRequest> out;
    for (const auto& r : service.Requests())
        if (r.Action() == action)
            out.push_back(r);
    return out;
}

// `request`'s values in the form of `want` ("name=value;..."), to compare at once.
std::string FieldsOf(const TCouponRequest& request, const std::string& want) {
    std::istringstream pairs(want);
    std::string out;
    for (std::string pair; std::getline(pairs, pair, ';');) {
        const std::string name = pair.substr(0, pair.find('='));
        out += (out.empty() ? "" : ";") + name + "=" + request.Field(name);
    }
    return out;
}

// The command line "--site SERVICE" and `args`, split at "|".
std::vector<std::string> OnSite(const TCouponServiceScript& service, const std::string& args) {
    std::vector<std::string> line = {"--site", service.SiteURL()};
    std::istringstream words(args);
    for (std::string word; std::getline(words, word, '|');)
        line.push_back(word);
    return line;
}

// What each command line does to a shop of four coupons: refusals with their
// exit status and message, and the change that goes out when carried out.
TEST(CliTest, CommandLinesAreRefusedOrCarriedOutWithTheRightStatus) {
    TCouponServiceScript service(TShop{{ShopCoupon("3", "SAVE10"), ShopCoupon("7", "2024"),
                                        ShopCoupon("9", " OLD "), ShopCoupon("11", "OLD CODE")}});
    const struct {
        std::string Args;
        int Status;
        std::string Said;      // in the messages or the output
        std::string Sent = ""; // fields of the change carried out, "name=value;..."
    } cases[] = {
        // Expiry options that contradict each other.
        {"add|--name|n|--type|once|--days|3", 2,
         "--days belongs to --type days, not --type one-time."},
        {"add|--name|n|--days|3|--date|2030-1-1", 2, "--days and --date exclude each other"},
        {"edit|3|--type|none|--date|2030-1-1", 2,
         "--date belongs to --type date, not --type none."},
        {"add|--name|n|--type|weekly", 2, "--type must be one-time, days"},
        {"list|--yes", 2, "--yes belongs to \"delete\" only."},
        // Without --type, --days and --date say which expiry they mean.
        {"add|--code| NEW1\t|--name|n|--days|5", 0, "Added coupon NEW1.",
         "coupcode=NEW1;coupexpirtype=2;coupexpirdays=5"},
        {"add|--code|NEW2|--name|n|--date|2030-02-03|--type|date", 0, "Added coupon NEW2.",
         "coupexpirtype=3;coupexpirdate=2030-2-3;coupuses=<none>"},
        {"edit|save10|--days|9", 0, "Saved coupon 3 (SAVE10).",
         "coupid=3;coupexpirtype=2;coupexpirdays=9"},
        // Codes: blanks around go, blanks inside are refused (unless kept).
        {"add|--code|SA VE|--name|n", 1, kCodeBlankRefused},
        {"add|--code|  |--name|n", 1, "Please provide a Coupon Code."},
        {"edit|9|--name|R", 0, "Saved coupon 9 (OLD).", "coupcode=OLD"},
        {"edit|11|--name|Kept", 0, "Saved coupon 11", "coupcode=OLD CODE;coupname=Kept"},
        {"edit|11|--code|NEW CODE", 1, kCodeBlankRefused},
        // A coupon by id or by code; a missing one is named.
        {"get|SAVE10", 0, "ID: 3\nCode: SAVE10\n"},
        {"get|code:2024", 0, "ID: 7\n"},
        {"get|old", 0, "ID: 9\n"},
        {"get|NOPE", 1, "There is no coupon with the code NOPE."},
        {"get|999", 1,
         "There is no coupon with id 999 (for a code made of digits, write code:999)."},
        {"get|code:", 2, "needs the code after it"},
        {"edit|999|--name|x", 1, "There is no coupon with id 999"},
        {"delete|999", 1, "No coupon has id 999; nothing was deleted."},
        {"delete|3|NOPE|12", 1, "No coupon has code NOPE, id 12;"},
        {"delete|save10|7,9,", 0, "Deleted coupon(s) 3,7,9.", "coupdeleteids=3,7,9"},
        {"delete|old|9", 0, "Deleted coupon(s) 9.", "coupdeleteids=9"},
        {"delete|all", 2, "add --yes to confirm"},
        {"delete|all|3", 2, "\"all\" stands alone"},
        // The four, and the two added above.
        {"delete|all|--yes", 0, "Deleted every coupon (6).", "coupdeleteids=all"},
    };
    const std::map<std::string, std::string> changes = {
        {"add", "2"}, {"edit", "3"}, {"delete", "4"}};
    for (const auto& c : cases) {
        // Only a change carried out sends its action, once.
        const auto change = changes.find(c.Args.substr(0, c.Args.find('|')));
        const std::string action = c.Status == 0 && change != changes.end() ? change->second : "";
        service.ClearRequests();
        const TRun r = Cli(OnSite(service, c.Args));
        EXPECT_EQ(r.Status, c.Status) << c.Args << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.Said), std::string::npos) << c.Args << r.Out << r.Err;
        for (const auto& [command, code] : changes)
            EXPECT_EQ(RequestsOf(service, code).size(), code == action ? 1u : 0u) << c.Args;
        if (!action.empty()) {
            EXPECT_EQ(FieldsOf(RequestsOf(service, action).at(0), c.Sent), c.Sent) << c.Args;
        }
    }
}

// "check" asks for the order pages' protection too: a server that answers
// with the extra line has it said, one that ignores the field (a bare "OK")
// still passes the check, and anything but "OK" on the first line fails it.
TEST(CliTest, CheckSaysWhetherOrderPagesAreProtected) {
    const struct {
        const char* Reply;
        int Status;
        std::string Said; // after the ready line, or in the error
    } cases[] = {
        {"OK\norder pages protected", 0, "order pages protected\n"},
        {"OK\r\norder pages not protected\r\n", 0, "order pages not protected\n"},
        {"OK", 0, ""},
        {"OK\nsomething newer", 0, ""},
        {"OK\norder pages protected\nmore", 0, ""},
        {"OK order pages protected", 1, "The coupon service is not ready"},
        {"\nOK\norder pages protected", 1, "The coupon service is not ready"},
        {"ERROR: order pages cannot be protected: $ordersecret holds 3 bytes", 1,
         "$ordersecret holds 3 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reply);
        TCouponServiceScript service([&](const TCouponRequest&) { return std::string(c.Reply); });
        const TRun r = Cli(OnSite(service, "check"));
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        if (c.Status == 0)
            EXPECT_EQ(r.Out, "The coupon service at " + service.SiteURL() +
                                 "/couponsactions.php is ready.\n" + c.Said);
        else
            EXPECT_NE(r.Err.find(c.Said), std::string::npos) << r.Err;
        ASSERT_EQ(service.Requests().size(), 1u);
        EXPECT_EQ(FieldsOf(service.Requests()[0], "action;details"), "action=1;details=1");
    }
}

TEST(CliTest, DeleteAllAsksAPersonAtATerminal) {
    TCouponServiceScript service(TShop{{ShopCoupon("3", "A"), ShopCoupon("4", "B")}});
    const std::pair<std::string, bool> cases[] = {
        {"yes\n", true}, {"Y\n", true}, {"no\n", false}, {"\n", false}, {"", false}};
    for (const auto& [answer, deleted] : cases) {
        service.ClearRequests();
        const TRun r = Cli(OnSite(service, "delete|all"), answer, true);
        EXPECT_EQ(r.Status, deleted ? 0 : 1) << answer << r.Err;
        EXPECT_NE(r.Err.find("Delete all 2 coupon(s) and every redemption record?"),
                  std::string::npos)
            << r.Err;
        EXPECT_EQ(RequestsOf(service, "4").size(), deleted ? 1u : 0u) << answer;
        EXPECT_EQ(r.Err.find("Nothing was deleted.") == std::string::npos, deleted) << r.Err;
    }
}

// A list without its end marker is no backup and no listing: every command
// that reads one fails, and export writes nothing.
TEST(CliTest, AListCutShortFailsListGetAndExport) {
    const std::string whole = ListReplyOf({ShopCoupon("3", "A"), ShopCoupon("4", "B")});
    const std::string file = ::testing::TempDir() + "cli-cut-short.csv";
    std::filesystem::remove(file);
    for (const std::size_t cut :
         {whole.size() - 1, whole.size() - 2, whole.size() - 3, whole.size() / 2, std::size_t(1)}) {
        TCouponServiceScript service([&](const TCouponRequest&) { return whole.substr(0, cut); });
        for (const std::string& args :
             {"list"s, "export|-"s, "export|" + file, "get|3"s, "get|A"s, "delete|3"s}) {
            const TRun r = Cli(OnSite(service, args));
            ExpectError(r, 1, "The reply ends without its end marker \"OK\"");
            EXPECT_EQ((r.Out + r.Err).find("Exported"), std::string::npos) << r.Out << r.Err;
            EXPECT_EQ(r.Out.find("\tB\t"), std::string::npos) << r.Out;
        }
        EXPECT_FALSE(std::filesystem::exists(file)) << cut;
        EXPECT_TRUE(RequestsOf(service, "4").empty()) << cut;
    }
}

TEST(CliTest, ImportReadsOnlyRegularFiles) {
    const std::string dir = ::testing::TempDir() + "cli-import-files";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir + "/pipe.csv").c_str(), 0600), 0);
    TScriptedServer server(TScriptedServer::OnePerConnection({}));
    for (const std::string& path :
         {dir + "/pipe.csv", std::string("/dev/zero"), dir, dir + "/missing.csv"}) {
        const TRun r = Cli({"--site", SiteOf(server), "import", path});
        ExpectError(r, 1, "\"" + path + "\"");
        ExpectError(r, 1,
                    path == dir + "/missing.csv" ? "does not exist" : "is not a regular file");
    }
    EXPECT_EQ(server.ConnectionCount(), 0);
}

// A file as a spreadsheet in another language saves it: byte order mark,
// semicolons, expiry types as words, cells guarded against formulas. A
// service older than this program drops the use counts, which makes used
// coupons usable again: import says so.
TEST(CliTest, ImportTakesSpreadsheetFilesAndRestoresUseCounts) {
    const std::string file = "\xef\xbb\xbf"
                             "Code;Name;Expiry_Type;Days;Expired;Uses;Order_Page\r\n"
                             " W1 ;'=SUM(1);One-Time;1;TRUE;2;order.php\r\n"
                             "W2;'-5 off;days;'-3;false;;\r\n"
                             "W3;x;weekly;1;0;0;\r\n"
                             "W4;x;date;1;0;many;\r\n"
                             "W5;x;one-time;1;0;0;\r\n";
    const std::string want[] = {
        "coupcode=W1;coupname==SUM(1);coupexpirtype=1;coupexpired=1;coupuses=2;"
        "couponorderurl=order.php",
        "coupname=-5 off;coupexpirtype=2;coupexpirdays=-3;coupexpired=0;coupuses=<none>",
        "coupcode=W5;coupuses=0"};
    for (const bool ignoresUses : {false, true}) {
        TCouponServiceScript service(TShop{{}, ignoresUses});
        const TRun r = Cli(OnSite(service, "import|-"), file);
        const std::string said = r.Out + r.Err;
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_EQ(r.Out.substr(0, r.Out.find("line 4")), "line 2: added W1\nline 3: added W2\n");
        EXPECT_NE(r.Out.find("line 4: refused W3: The expiry type must be"), std::string::npos);
        EXPECT_NE(r.Out.find("line 5: refused W4: The use count must be"), std::string::npos);
        EXPECT_NE(r.Out.find("line 6: added W5"), std::string::npos) << r.Out;
        const auto sent = RequestsOf(service, "2");
        ASSERT_EQ(sent.size(), 3u);
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(FieldsOf(sent[i], want[i]), want[i]);
        // W1 alone had a use count to lose.
        const std::string lost = "line 2: the service did not keep the use count of W1 (2, now 0).";
        EXPECT_EQ(said.find(lost) != std::string::npos, ignoresUses) << said;
        EXPECT_EQ(said.find("use count of W2"), std::string::npos) << said;
        EXPECT_EQ(said.find("use count of W5"), std::string::npos) << said;
        EXPECT_EQ(said.find("1 use count(s) were not restored") != std::string::npos, ignoresUses)
            << said;
    }
}

// Export, then import into an empty service, sends back every value the
// first one listed, byte for byte, and the use counts with them.
TEST(CliTest, ExportThenImportGivesBackEveryValue) {
    std::vector<TShopRecord> coupons = {
        {"3", "=HYPERLINK(\"x\")", "+Name, with \"quotes\"", "1", "3", "0", "2030-2-3", "order.php",
         "@comment\r\n-second line", "2026-1-1", "1", "used up"},
        {"4", "-X", "\tTab", "0", "1", "-2", "2031-12-31", "/o?a=1", "'=kept", "2025-6-7", "0",
         "active"},
        {"5", "caf\xe9", "\rCR", "0", "", "7", "2030-1-1", "", "''+x", "2024-2-29", "12",
         "expired"},
    };
    TCouponServiceScript from(TShop{coupons});
    const TRun exported = Cli(OnSite(from, "export|-"));
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    // No cell of the file starts a formula.
    for (const auto& row : ParseCsvFile(exported.Out))
        for (const auto& cell : row.Fields)
            EXPECT_EQ(std::string("=+-@\t\r").find(cell.empty() ? 'x' : cell[0]), std::string::npos)
                << cell;

    TCouponServiceScript into(TShop{});
    const TRun imported = Cli(OnSite(into, "import|-"), exported.Out);
    ASSERT_EQ(imported.Status, 0) << imported.Out << imported.Err;
    const auto sent = RequestsOf(into, "2");
    ASSERT_EQ(sent.size(), coupons.size());
    const char* fields[] = {"coupcode",       "coupname",      "coupexpired",    "coupexpirtype",
                            "coupexpirdays",  "coupexpirdate", "couponorderurl", "couponcomments",
                            "coupcreatedate", "coupuses"};
    for (std::size_t i = 0; i < coupons.size(); ++i)
        for (std::size_t f = 0; f < std::size(fields); ++f)
            EXPECT_EQ(sent[i].Field(fields[f]), coupons[i][f + 1]) << i << fields[f];
}

} // namespace

namespace {

// Values the server holds that this program cannot read pass through a
// listing and an export unchanged; an edit that would have to write them
// stops with a clear message before anything is sent.
TEST(CliTest, ValuesTheProgramCannotReadSurviveAndAreNeverRewritten) {
    TCouponServiceScript shop(TShop{{
        {"7", "ODD", "Odd", "0", "2", "abc", "2024-02-30", "/o", "", "2020-1-1", "0", "active"},
        {"8", "TYPE", "Type", "0", "9", "1", "2030-01-05", "/o", "", "2020-1-1", "0", "active"},
    }});
    const TRun listed = Cli(OnSite(shop, "list|--no-header"));
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_EQ(listed.Out, "7\tODD\tOdd\tFalse\tabc day(s)\t/o\t0\tactive\n"
                          "8\tTYPE\tType\tFalse\tnone\t/o\t0\tactive\n");

    const TRun exported = Cli(OnSite(shop, "export|-"));
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    const auto rows = ParseCsvFile(exported.Out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].Fields, (TCsvRow{"7", "ODD", "Odd", "0", "2", "abc", "2024-02-30", "/o", "",
                                       "2020-1-1", "0", "active"}));
    EXPECT_EQ(rows[2].Fields, (TCsvRow{"8", "TYPE", "Type", "0", "9", "1", "2030-01-05", "/o", "",
                                       "2020-1-1", "0", "active"}));

    ExpectError(Cli(OnSite(shop, "edit|7|--name|New")), 1,
                "The number of days must be a whole number, not \"abc\".");
    ExpectError(Cli(OnSite(shop, "edit|8|--name|New")), 1,
                "The expiry type must be one-time, days, date or none (or 1, 2, 3), not \"9\".");
    EXPECT_TRUE(RequestsOf(shop, "3").empty());
    // Setting the value that could not be read makes the edit go through;
    // the date with leading zeros goes out in the plain form.
    const TRun fixed = Cli(OnSite(shop, "edit|8|--type|one-time"));
    ASSERT_EQ(fixed.Status, 0) << fixed.Err;
    const auto sent = RequestsOf(shop, "3");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Field("coupexpirtype"), "1");
    EXPECT_EQ(sent[0].Field("coupexpirdate"), "2030-1-5");
    EXPECT_EQ(sent[0].Field("coupexpirdays"), "1");
}

} // namespace

TEST(CliTest, ListAndGetShowUsesAndStatusFromAServerThatSendsThem) {
    const std::string once = Record(
        {"1", "ONCE", "One", "0", "1", "1", "2030-1-1", "/o", "", "2026-1-1", "1", "used up"});
    const std::string past = Record(
        {"2", "PAST", "Two", "0", "3", "1", "2001-1-1", "/o", "", "2026-1-1", "0", "expired"});
    const std::string plain = Record({"2", "PAST", "Two", "0", "3", "1", "2001-1-1", "/o", "", ""});
    TScriptedServer server(
        TScriptedServer::OnePerConnection({Reply(once + past + "OK"), Reply(once + past + "OK"),
                                           Reply(plain + "OK"), Reply(once + past + "OK")}));
    const std::string site = SiteOf(server);
    TRun r = Cli({"--site", site, "list", "--no-header"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "1\tONCE\tOne\tFalse\tone time use\t/o\t1\tused up\n"
                     "2\tPAST\tTwo\tFalse\tuntil 2001-1-1\t/o\t0\texpired\n");
    r = Cli({"--site", site, "get", "once"}); // by code: from the list
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\nUses: 1\nStatus: used up\n"), std::string::npos) << r.Out;
    r = Cli({"--site", site, "get", "2"}); // by id: the record, then the list's details
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\nUses: 0\nStatus: expired\n"), std::string::npos) << r.Out;
    ASSERT_TRUE(server.WaitForHandlers(4));
    for (int i : {0, 1, 3})
        EXPECT_NE(server.Received(i).find("name=\"details\"\r\n\r\n1\r\n"), std::string::npos);
}

namespace {

using quillory::testsupport::TBulkAddServer;

// generate-coupons: its options, what it refuses, and the coupons it adds
// through the bulk action or, on an older service, one at a time.
TEST(CliTest, GenerateCouponsAddsCodesByItsRulesOrRefusesTheLine) {
    const struct {
        std::string Args;
        int Status;
        std::string Said; // in the error, when refused
    } refused[] = {
        {"generate-coupons|0|--name|x", 2, "a count from 1 to 10000"},
        {"generate-coupons|10001|--name|x", 2, "a count from 1 to 10000"},
        {"generate-coupons|--name|x", 2, "Wrong number of arguments"},
        {"generate-coupons|5|--name|x|--alphabet|hex", 2, "letters, digits or both"},
        {"generate-coupons|5|--name|x|--length|3", 2, "length must be from 4 to 32"},
        {"generate-coupons|5000|--name|x|--length|4|--alphabet|digits", 2, "too few different"},
        {"generate-coupons|5|--name|x|--prefix|A B", 2, "prefix cannot contain blanks"},
        {"generate-coupons|5|--name|x|--code|C", 2, "--code does not go with it"},
        {"add|--name|x|--prefix|P", 2, "belong to \"generate-coupons\" only"},
        {"generate-coupons|5", 1, "Please provide a Coupon Name."},
        {"generate-coupons|5|--name|x|--order-page|javascript:x", 1, kOrderPageRefused},
    };
    for (const auto& c : refused) {
        TBulkAddServer server(true);
        std::vector<std::string> line = {"--site", server.SiteURL()};
        std::istringstream words(c.Args);
        for (std::string word; std::getline(words, word, '|');)
            line.push_back(word);
        ExpectError(Cli(line), c.Status, c.Said);
        EXPECT_TRUE(server.Actions().empty()) << c.Args;
    }

    for (const bool withBulk : {true, false}) {
        TBulkAddServer server(withBulk);
        const TRun r = Cli({"--site", server.SiteURL(), "generate-coupons", "40", "--prefix", "SP-",
                            "--suffix", "-x", "--length", "6", "--alphabet", "digits", "--name",
                            "Spring", "--days", "30", "--order-page", "order.php"});
        ASSERT_EQ(r.Status, 0) << r.Err;
        std::istringstream out(r.Out);
        std::set<std::string> codes;
        for (std::string code; std::getline(out, code);) {
            EXPECT_EQ(code.size(), 11u) << code;
            EXPECT_EQ(code.rfind("SP-", 0), 0u) << code;
            EXPECT_EQ(code.substr(3, 6).find_first_not_of("23456789"), std::string::npos) << code;
            codes.insert(code);
        }
        EXPECT_EQ(codes.size(), 40u);
        ASSERT_EQ(server.Stored.size(), 40u);
        EXPECT_EQ(server.Actions().size(), withBulk ? 1u : 41u);
        if (withBulk) {
            const auto& row = server.Stored[0];
            EXPECT_EQ(
                std::vector<std::string>(row.begin() + 1, row.begin() + 8),
                (std::vector<std::string>{"Spring", "0", "2", "30", row[5], "order.php", ""}));
        }
    }
}

// Import through the bulk action: one request, every row answered in file
// order, a row the service refuses reported with its reason, use counts sent.
TEST(CliTest, ImportSendsItsRowsInOneBulkAddAndReportsEachRow) {
    TBulkAddServer server(true, [](const std::vector<std::string>& f) {
        return f[0] == "R3" ? std::string("the coupon name is not allowed") : std::string();
    });
    server.Taken.insert("TAKEN");
    const TRun r = Cli({"--site", server.SiteURL(), "import", "-"},
                       "code,name,uses\nR1,one,0\nTAKEN,two,\nR3,three,\nR4,,\nR5,five,7\n");
    EXPECT_EQ(r.Status, 1);
    // The use count is read back: kept, so nothing more is said.
    EXPECT_EQ(r.Out, "line 2: added R1\nline 3: refused TAKEN: the code is already in use.\n"
                     "line 4: refused R3: the server replied \"the coupon name is not allowed\".\n"
                     "line 5: refused R4: Please provide a Coupon Name.\nline 6: added R5\n"
                     "2 added, 3 refused.\n");
    EXPECT_EQ(server.Actions(), (std::vector<std::string>{"10", "5"}));
    EXPECT_EQ(server.Requests()[0].Field("coupcount"), "4");
    ASSERT_EQ(server.Stored.size(), 2u);
    EXPECT_EQ(server.Stored[1][9], "7");
}

} // namespace
