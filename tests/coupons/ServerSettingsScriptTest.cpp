#include "coupons/ServerSettingsScript.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <unistd.h>

using namespace quillory;
namespace fs = std::filesystem;

namespace {

TEST(ServerSettingsScriptTest, AllEmptyGivesSevenCrLfLines) {
    EXPECT_EQ(BuildServerSettingsScript({}), "<?php\r\n"
                                             "  $hostname=\"\";\r\n"
                                             "  $database=\"\";\r\n"
                                             "  $username=\"\";\r\n"
                                             "  $password=\"\";\r\n"
                                             "  $invalidpage=\"\";\r\n"
                                             "?>\r\n");
}

TEST(ServerSettingsScriptTest, QuotesDollarsAndBackslashesAreEscaped) {
    TServerSettings s;
    s.HostName = "db.example:3307";
    s.Password = "p\"a$b\\c";
    const std::string script = BuildServerSettingsScript(s);
    EXPECT_NE(script.find("  $hostname=\"db.example:3307\";\r\n"), std::string::npos);
    EXPECT_NE(script.find("  $password=\"p\\\"a\\$b\\\\c\";\r\n"), std::string::npos);
}

// Runs PHP on the generated file and checks every value comes back exactly.
TEST(ServerSettingsScriptTest, PhpReadsEveryValueBackExactly) {
    if (FindExecutable("php").empty())
        GTEST_SKIP() << "php is not installed";
    TServerSettings s;
    s.HostName = "127.0.0.1:3306";
    s.Database = "shop's \"db\"";
    s.UserName = "$user {$x} ${y}";
    s.Password = "p\"a$b\\c\\\\\\n\\x41\\u{41}\\";
    s.InvalidPage = "http://shop.example/bad.html?a=1&b=\xe9";
    fs::path dir = fs::temp_directory_path() / ("quillory-php-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "coupsettings.php").string();
    WriteWholeFile(file, BuildServerSettingsScript(s));
    const std::string cmd = "php -r 'include $argv[1]; foreach ([$hostname,$database,$username,"
                            "$password,$invalidpage] as $v) echo bin2hex($v), \"\\n\";' '" +
                            file + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
    fs::remove_all(dir);
    auto hex = [](const std::string& v) {
        static const char* digits = "0123456789abcdef";
        std::string h;
        for (unsigned char c : v) {
            h += digits[c >> 4];
            h += digits[c & 15];
        }
        return h + "\n";
    };
    EXPECT_EQ(out, hex(s.HostName) + hex(s.Database) + hex(s.UserName) + hex(s.Password) +
                       hex(s.InvalidPage));
}

std::string RunPhp(const std::string& code, const std::string& file) {
    const std::string cmd = "php -r '" + code + "' '" + file + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "popen failed";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (::pclose(p) != 0)
        out += "\n(php failed)";
    return out;
}

TEST(ServerSettingsScriptTest, AdminLinesStandBeforeTheClosingTag) {
    TServerSettings s;
    s.AdminUser = "ann \"the\" $eller";
    s.AdminHash = "$2b$10$abcdefghijklmnopqrstuu";
    EXPECT_EQ(BuildServerSettingsScript(s),
              "<?php\r\n"
              "  $hostname=\"\";\r\n"
              "  $database=\"\";\r\n"
              "  $username=\"\";\r\n"
              "  $password=\"\";\r\n"
              "  $invalidpage=\"\";\r\n"
              "  $adminuser=\"ann \\\"the\\\" \\$eller\";\r\n"
              "  $adminhash=\"\\$2b\\$10\\$abcdefghijklmnopqrstuu\";\r\n"
              "?>\r\n");
}

TEST(ServerSettingsScriptTest, CredentialsComeFromTheSiteAddressDecoded) {
    struct Case {
        std::string Site;
        std::optional<std::pair<std::string, std::string>> Expected;
    };
    const std::vector<Case> cases = {
        {"https://shop.example/coupons", std::nullopt},
        {"", std::nullopt},
        {"https://ann:secret@shop.example/coupons", std::pair{"ann", "secret"}},
        {"http://ann:secret@shop.example", std::pair{"ann", "secret"}},
        {"http://ann@shop.example", std::nullopt},
        {"http://ann:@shop.example", std::nullopt},
        {"http://:secret@shop.example", std::nullopt},
        {"http://a%20n:s%40c%3Ar%25t%2f@shop.example:8080/c", std::pair{"a n", "s@c:r%t/"}},
        {"http://ann:pass:word@shop.example", std::pair{"ann", "pass:word"}},
        {"http://ann:p@ss@shop.example/dir", std::pair{"ann", "p@ss"}},
        {"http://ann:100%@shop.example", std::pair{"ann", "100%"}},
        {"http://shop.example/a:b@c", std::nullopt},
        {"http://ann:" + std::string(72, 'x') + "@shop.example",
         std::pair{"ann", std::string(72, 'x')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Site);
        std::string user = "unset", password = "unset";
        const bool found = SiteCredentials(c.Site, user, password);
        ASSERT_EQ(found, c.Expected.has_value());
        if (found) {
            EXPECT_EQ(user, c.Expected->first);
            EXPECT_EQ(password, c.Expected->second);
        }
    }
    std::string user, password;
    EXPECT_THROW(SiteCredentials("http://a%3Ab:pw@shop.example", user, password),
                 EAdminCredentials);
    EXPECT_THROW(
        SiteCredentials("http://ann:" + std::string(73, 'x') + "@shop.example", user, password),
        EAdminCredentials);
    EXPECT_THROW(SiteCredentials("http://ann:a%00b@shop.example", user, password),
                 EAdminCredentials);
}

TEST(ServerSettingsScriptTest, AdminHashIsBcryptWithAFreshSalt) {
    const std::string a = HashAdminPassword("secret");
    const std::string b = HashAdminPassword("secret");
    EXPECT_EQ(a.rfind("$2b$10$", 0), 0u) << a;
    EXPECT_EQ(a.size(), 60u);
    EXPECT_NE(a, b);
}

// PHP reads the admin lines back and password_verify accepts the hash for
// the password, and only for it.
TEST(ServerSettingsScriptTest, PhpPasswordVerifyAcceptsTheHash) {
    if (FindExecutable("php").empty())
        GTEST_SKIP() << "php is not installed";
    const std::string password = "p\"a$b\\c {$x} \xe9\xc3\xa9 '";
    TServerSettings s;
    s.AdminUser = "$eller's";
    s.AdminHash = HashAdminPassword(password);
    fs::path dir = fs::temp_directory_path() / ("quillory-hash-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "coupsettings.php").string();
    WriteWholeFile(file, BuildServerSettingsScript(s));
    WriteWholeFile((dir / "password").string(), password);
    const std::string out =
        RunPhp("include $argv[1]; $pw = file_get_contents(dirname($argv[1]) . \"/password\");"
               "echo bin2hex($adminuser), \" \", $adminhash, \" \","
               "var_export(password_verify($pw, $adminhash), true), \" \","
               "var_export(password_verify($pw . \"x\", $adminhash), true), \" \","
               "var_export(password_verify(substr($pw, 0, -1), $adminhash), true);",
               file);
    fs::remove_all(dir);
    EXPECT_EQ(out, "24656c6c65722773 " + s.AdminHash + " true false false");
}

// The secret's line follows everything else, admin lines included, and PHP
// reads it back; fresh secrets are 32 random bytes in hex, never repeated.
TEST(ServerSettingsScriptTest, OrderSecretLineComesLastAndOnlyWhenSet) {
    const std::string head = "<?php\r\n  $hostname=\"h\";\r\n  $database=\"\";\r\n"
                             "  $username=\"\";\r\n  $password=\"\";\r\n  $invalidpage=\"\";\r\n";
    const std::string secret = NewOrderSecret();
    const struct {
        const char* Name;
        std::string AdminUser, OrderSecret, Tail;
    } cases[] = {
        {"neither", "", "", "?>\r\n"},
        {"secret", "", secret, "  $ordersecret=\"" + secret + "\";\r\n?>\r\n"},
        {"admin and secret", "ann", secret,
         "  $adminuser=\"ann\";\r\n  $adminhash=\"\\$2b\";\r\n  $ordersecret=\"" + secret +
             "\";\r\n?>\r\n"},
        // Whatever is stored is escaped like every other value.
        {"hand-edited secret", "", "a\"$b", "  $ordersecret=\"a\\\"\\$b\";\r\n?>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TServerSettings s;
        s.HostName = "h";
        s.AdminUser = c.AdminUser;
        s.AdminHash = c.AdminUser.empty() ? "" : "$2b";
        s.OrderSecret = c.OrderSecret;
        EXPECT_EQ(BuildServerSettingsScript(s), head + c.Tail);
    }

    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string s = NewOrderSecret();
        EXPECT_EQ(s.size(), 2 * kOrderSecretBytes);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
        // 32 random bytes have about 30 different values; the server
        // refuses a secret of fewer than 16 as a pattern.
        std::set<std::string> bytes;
        for (std::size_t at = 0; at + 1 < s.size(); at += 2)
            bytes.insert(s.substr(at, 2));
        EXPECT_GE(bytes.size(), 16u) << s;
        EXPECT_TRUE(seen.insert(s).second) << s;
    }

    if (FindExecutable("php").empty())
        GTEST_SKIP() << "php is not installed";
    TServerSettings s;
    s.OrderSecret = secret;
    fs::path dir = fs::temp_directory_path() / ("quillory-secret-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "coupsettings.php").string();
    WriteWholeFile(file, BuildServerSettingsScript(s));
    const std::string out = RunPhp("include $argv[1]; echo strlen(hex2bin($ordersecret));", file);
    fs::remove_all(dir);
    EXPECT_EQ(out, "32");
}

} // namespace

// An SQLite choice adds one $dsn line after the seven value lines (the e2e
// deployment runs it); paths the script could not use as meant are refused.
TEST(ServerSettingsScriptTest, SQLitePathsBecomeADsnLineOrAreRefused) {
    const struct {
        const char* Path;
        const char* Refusal; // nullptr: accepted
    } cases[] = {
        {"/var/lib/quillory/coupons.sqlite", nullptr},
        {"/home/shop/private/my \"$coupons\".sqlite", nullptr},
        {"C:\\data\\coupons.sqlite", nullptr},
        {"D:/data/coupons.sqlite", nullptr},
        {"\\\\server\\share\\coupons.sqlite", nullptr},
        {"", "Enter the path of the SQLite file on the server."},
        {"coupons.sqlite", "must be a full path on the server"},
        {":memory:", "must be a full path on the server"},
        {" /var/lib/coupons.sqlite", "must be a full path on the server"},
        {"/var/lib/quillory/", "names a folder"},
        {"/var/lib/a.sqlite\n$x=1;", "cannot contain line breaks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        if (c.Refusal) {
            try {
                SQLiteDsn(c.Path);
                ADD_FAILURE() << "accepted";
            } catch (const EDatabaseChoice& e) {
                EXPECT_NE(std::string(e.what()).find(c.Refusal), std::string::npos) << e.what();
            }
            continue;
        }
        TServerSettings s;
        s.InvalidPage = "/invalid.html";
        s.Dsn = SQLiteDsn(c.Path);
        EXPECT_EQ(s.Dsn, std::string("sqlite:") + c.Path);
        const std::string script = BuildServerSettingsScript(s);
        const std::string head = "<?php\r\n  $hostname=\"\";\r\n  $database=\"\";\r\n"
                                 "  $username=\"\";\r\n  $password=\"\";\r\n"
                                 "  $invalidpage=\"/invalid.html\";\r\n  $dsn=\"sqlite:";
        EXPECT_EQ(script.substr(0, head.size()), head) << script;
        EXPECT_EQ(script.substr(script.size() - 6), "\r\n?>\r\n");
    }
}
