// settings.dat: what is read, when it may be written, and how.
#include "coupons/LocalSettings.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace quillory;

namespace {

class LocalSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("quillory-settings-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "settings.dat").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    std::filesystem::path folder;
    std::string path;
};

const TSettingsValues kValues = {
    "https://ann:s3cret@shop.example/c", "db", "coupons", "seller", "pa\"ss", "/invalid.html", ""};

} // namespace

TEST_F(LocalSettingsTest, OnlyValuesThatWereReadOrAcceptedAreWritten) {
    const std::string big = "[Settings]\r\nwebserver=x\r\n;" + std::string(2 << 20, 'x') + "\r\n";
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Prepare;
        bool Loaded;
        std::string WebServer;
    } cases[] = {
        {"no file", [](const std::string&) {}, true, ""},
        {"a file",
         [this](const std::string&) {
             Write("[other]\r\nkeep=1\r\n[SETTINGS]\r\nWebServer=\"http://a\"\r\ndbpassword=p\r\n");
         },
         true, "http://a"},
        {"too large", [&](const std::string&) { Write(big); }, false, ""},
        {"a folder", [](const std::string& p) { std::filesystem::create_directories(p); }, false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(path);
        c.Prepare(path);
        TLocalSettings settings(path);
        settings.Load();
        EXPECT_EQ(settings.Loaded(), c.Loaded);
        EXPECT_EQ(settings.Values().WebServer, c.WebServer);
        EXPECT_EQ(settings.ScriptName(), "couponsactions.php");
        const std::string before =
            std::filesystem::is_regular_file(path) ? ReadWholeFile(path) : "";
        if (!c.Loaded) {
            // Never written over with values that are not the seller's.
            settings.Save();
            if (std::filesystem::is_regular_file(path))
                EXPECT_EQ(ReadWholeFile(path), before);
            else
                EXPECT_TRUE(std::filesystem::is_directory(path));
            continue;
        }
        settings.Accept(kValues);
        settings.Save();
        TLocalSettings again(path);
        again.Load();
        EXPECT_EQ(again.Values().WebServer, kValues.WebServer);
        EXPECT_EQ(again.Values().DbPassword, kValues.DbPassword);
        EXPECT_EQ(again.Values().InvalidPage, kValues.InvalidPage);
        const std::string text = ReadWholeFile(path);
        // Other sections stay; a new file is private to its owner.
        if (before.find("keep=1") != std::string::npos) {
            EXPECT_NE(text.find("[other]\r\nkeep=1\r\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "[Settings]\r\nwebserver=https://ann:s3cret@shop.example/c\r\n"
                            "dbhostname=db\r\ndbdatabase=coupons\r\ndbusername=seller\r\n"
                            "dbpassword=pa\"ss\r\ninvalidpage=/invalid.html\r\n");
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
}

// Accepted values are meant to be stored: a file that cannot be rewritten
// is an error the caller reports, and the file stays as it was.
TEST_F(LocalSettingsTest, AcceptedValuesThatCannotBeStoredAreAnError) {
    const std::string big = "[Settings]\r\nwebserver=old\r\n;" + std::string(2 << 20, 'x') + "\r\n";
    Write(big);
    TLocalSettings settings(path);
    settings.Load();
    ASSERT_FALSE(settings.Loaded());
    settings.Accept(kValues);
    EXPECT_TRUE(settings.Loaded());
    EXPECT_THROW(settings.Save(), std::exception);
    EXPECT_EQ(ReadWholeFile(path), big);
}

// The database choice lives in two keys of its own, written only once SQLite
// was ever chosen (or the keys were in the file), so a MySQL seller's file
// keeps its six keys; the SQLite path survives a switch back to MySQL.
TEST_F(LocalSettingsTest, DatabaseChoiceIsKeptInKeysOfItsOwn) {
    const std::string six = "[Settings]\r\nwebserver=w\r\ndbhostname=\r\ndbdatabase=\r\n"
                            "dbusername=\r\ndbpassword=\r\ninvalidpage=\r\n";
    const struct {
        const char* Name;
        std::string File;     // before; empty: no file
        TDatabaseKind Accept; // then accepted with this choice
        std::string Path;     // and this path
        TDatabaseKind ReadKind;
        std::string Tail; // what the file ends with after Save
    } cases[] = {
        {"never chosen", "", TDatabaseKind::MySQL, "", TDatabaseKind::MySQL, "invalidpage=\r\n"},
        {"SQLite chosen", "", TDatabaseKind::SQLite, "/srv/c.sqlite", TDatabaseKind::SQLite,
         "invalidpage=\r\ndbtype=sqlite\r\nsqlitefile=/srv/c.sqlite\r\n"},
        {"back to MySQL", six + "dbtype=SQLite\r\nsqlitefile=/srv/c.sqlite\r\n",
         TDatabaseKind::MySQL, "/srv/c.sqlite", TDatabaseKind::SQLite,
         "invalidpage=\r\ndbtype=mysql\r\nsqlitefile=/srv/c.sqlite\r\n"},
        {"odd type reads as MySQL", six + "dbtype=postgres\r\n", TDatabaseKind::MySQL, "",
         TDatabaseKind::MySQL, "invalidpage=\r\ndbtype=mysql\r\nsqlitefile=\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(path);
        if (!c.File.empty())
            Write(c.File);
        TLocalSettings settings(path);
        settings.Load();
        EXPECT_EQ(settings.Values().DbKind, c.File.empty() ? TDatabaseKind::MySQL : c.ReadKind);
        TSettingsValues values = settings.Values();
        values.WebServer = "w";
        values.DbKind = c.Accept;
        values.SQLitePath = c.Path;
        settings.Accept(values);
        settings.Save();
        const std::string text = ReadWholeFile(path);
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.Tail.size())), c.Tail) << text;
        TLocalSettings again(path);
        again.Load();
        EXPECT_EQ(again.Values().DbKind, c.Accept);
        EXPECT_EQ(again.Values().SQLitePath, c.Path);
    }
}
