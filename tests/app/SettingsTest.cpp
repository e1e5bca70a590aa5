#include "AppFixture.h"
#include "app/FMain.h"
#include "app/FSettings.h"
#include "platform/FileSystem.h"
#include "platform/ProfileFile.h"
#include "platform/Shell.h"
#include "tests/support/CouponServiceScript.h"
#include "tests/support/ModalHelper.h"
#include "ui/SkinMessage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>
#include <sys/stat.h>

using namespace quillory;
using namespace quillory::test;
using namespace quillory::testsupport;

namespace {

class SettingsTest : public AppFixture {
protected:
    // Runs the Settings command; `answer` acts on the dialog while it is open.
    // The notice that follows an OK (where coupsettings.php went) is kept in
    // `notices` and answered with `noticeButton`.
    void RunSettingsCommand(TfrmMain& main, std::function<void(TfrmSettings*)> answer,
                            const char* noticeButton = "No") {
        TModalCounter modals([&](QWidget* w) {
            if (auto* dialog = dynamic_cast<TfrmSettings*>(w)) {
                answer(dialog);
                return;
            }
            notices << w->findChild<TSkinStdLabel*>("Message")->Caption();
            QTest::mouseClick(w->findChild<QPushButton*>(noticeButton), Qt::LeftButton);
        });
        main.findChild<QPushButton*>("SkinButton7")->click();
    }
    QStringList notices;
    static void Click(TfrmSettings* d, const char* name) {
        QTest::mouseClick(d->findChild<QPushButton*>(name), Qt::LeftButton);
    }
};

TEST_F(SettingsTest, FirstStartCancelWritesEmptySettingsButNoServerScript) {
    QuietMain main;
    EXPECT_EQ(main.ScriptName(), "couponsactions.php");
    int result = -1;
    RunSettingsCommand(main, [&](TfrmSettings* d) {
        EXPECT_EQ(d->windowTitle(), "Settings");
        EXPECT_EQ(d->edtSite()->text(), "");
        d->edtSite()->setText("http://typed.but.cancelled");
        QObject::connect(d, &QDialog::finished, [&](int r) { result = r; });
        Click(d, "btnCancel");
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(main.WebServer(), "");
    EXPECT_EQ(ReadWholeFile(File("settings.dat")),
              "[Settings]\r\nwebserver=\r\ndbhostname=\r\ndbdatabase=\r\ndbusername=\r\n"
              "dbpassword=\r\ninvalidpage=\r\n");
    EXPECT_FALSE(FileExists(File("coupsettings.php")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SettingsTest, OkWritesBothFilesAndTheNextStartReadsThemBack) {
    {
        QuietMain main;
        RunSettingsCommand(main, [&](TfrmSettings* d) {
            d->edtSite()->setText("http://shop.example/coupons/");
            d->edtHostname()->setText("localhost");
            d->edtDatabase()->setText("shop");
            d->edtUsername()->setText("seller");
            d->edtPassword()->setText("s\"e$c\\r");
            d->edtInvalid()->setText("http://shop.example/invalid.html");
            Click(d, "btnOk");
        });
        EXPECT_EQ(main.WebServer(), "http://shop.example/coupons/");
        EXPECT_EQ(main.DbPassword(), "s\"e$c\\r");
    }
    const std::string script = ReadWholeFile(File("coupsettings.php"));
    EXPECT_NE(script.find("  $password=\"s\\\"e\\$c\\\\r\";\r\n"), std::string::npos);
    // The site address never goes into the server script.
    EXPECT_EQ(script.find("shop.example/coupons"), std::string::npos);
    EXPECT_EQ(ReadProfileString(File("settings.dat"), "settings", "WEBSERVER"),
              "http://shop.example/coupons/");

    QuietMain again;
    EXPECT_EQ(again.WebServer(), "http://shop.example/coupons/");
    EXPECT_EQ(again.DbHostName(), "localhost");
    EXPECT_EQ(again.DbPassword(), "s\"e$c\\r");
    EXPECT_EQ(again.InvalidPage(), "http://shop.example/invalid.html");
}

TEST_F(SettingsTest, CredentialsInTheSiteAddressGiveTheAdminLines) {
    QuietMain main;
    RunSettingsCommand(main, [&](TfrmSettings* d) {
        d->edtSite()->setText("https://seller:s%40cr%24t@shop.example/coupons");
        d->edtHostname()->setText("localhost");
        Click(d, "btnOk");
    });
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(main.WebServer(), "https://seller:s%40cr%24t@shop.example/coupons");
    const std::string script = ReadWholeFile(File("coupsettings.php"));
    const std::string head = "<?php\r\n  $hostname=\"localhost\";\r\n  $database=\"\";\r\n"
                             "  $username=\"\";\r\n  $password=\"\";\r\n  $invalidpage=\"\";\r\n"
                             "  $adminuser=\"seller\";\r\n  $adminhash=\"\\$2b\\$10\\$";
    EXPECT_EQ(script.substr(0, head.size()), head) << script;
    EXPECT_EQ(script.substr(script.size() - 8), "\";\r\n?>\r\n");
    // The password itself, encoded or not, is not in the file.
    EXPECT_EQ(script.find("s@cr"), std::string::npos);
    EXPECT_EQ(script.find("s%40"), std::string::npos);
}

TEST_F(SettingsTest, UnusableCredentialsAreReportedAndNothingIsWritten) {
    QuietMain main;
    bool stillOpenAfterOk = false;
    RunSettingsCommand(main, [&](TfrmSettings* d) {
        d->edtSite()->setText("https://sel%3Aler:secret@shop.example/coupons");
        Click(d, "btnOk");
        stillOpenAfterOk = d->isVisible();
        d->reject();
    });
    EXPECT_TRUE(stillOpenAfterOk);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "The user name in the Site URL cannot contain a colon.");
    EXPECT_FALSE(FileExists(File("coupsettings.php")));
    EXPECT_EQ(main.WebServer(), "");
}

TEST_F(SettingsTest, ValueInMatchingQuotesReadsBackWithoutThem) {
    {
        QuietMain main;
        RunSettingsCommand(main, [&](TfrmSettings* d) {
            d->edtDatabase()->setText("'quoted'");
            Click(d, "btnOk");
        });
        EXPECT_EQ(main.DbDatabase(), "'quoted'");
    }
    EXPECT_NE(ReadWholeFile(File("settings.dat")).find("dbdatabase='quoted'\r\n"),
              std::string::npos);
    QuietMain again;
    EXPECT_EQ(again.DbDatabase(), "quoted");
}

TEST_F(SettingsTest, CancelRestoresValuesEditedByHandWhileRunning) {
    WriteProfileString(File("settings.dat"), "Settings", "webserver", "http://a.example");
    QuietMain main;
    WriteProfileString(File("settings.dat"), "Settings", "webserver", "http://edited.example");
    RunSettingsCommand(main, [&](TfrmSettings* d) { d->reject(); });
    EXPECT_EQ(ReadProfileString(File("settings.dat"), "Settings", "webserver"), "http://a.example");
}

TEST_F(SettingsTest, UnwritableServerScriptKeepsDialogOpenAndCopiesNothing) {
    // A folder in the way of coupsettings.php makes the write fail for any user.
    std::filesystem::create_directories(folder / "coupsettings.php");
    QuietMain main;
    bool stillOpenAfterOk = false;
    RunSettingsCommand(main, [&](TfrmSettings* d) {
        d->edtSite()->setText("http://new.example");
        Click(d, "btnOk");
        stillOpenAfterOk = d->isVisible();
        EXPECT_EQ(main.WebServer(), "");
        d->reject();
    });
    EXPECT_TRUE(stillOpenAfterOk);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QString::fromStdString(File("coupsettings.php"))))
        << errors[0].toStdString();
    EXPECT_EQ(main.WebServer(), "");
    // The dialog was cancelled afterwards: settings.dat still gets written.
    EXPECT_TRUE(FileExists(File("settings.dat")));
}

TEST_F(SettingsTest, UnwritableSettingsFileIsReportedAfterTheDialogCloses) {
    std::filesystem::create_directories(folder / "settings.dat");
    QuietMain main;
    RunSettingsCommand(main, [&](TfrmSettings* d) {
        d->edtSite()->setText("http://new.example");
        Click(d, "btnOk");
    });
    // The new values are in force for this run, but could not be stored.
    EXPECT_EQ(main.WebServer(), "http://new.example");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QString::fromStdString("Unable to write to " + File("settings.dat")));
}

} // namespace

// The admin password in the Site URL shows as "***" and is kept unless typed
// over; the database password is masked.
TEST_F(SettingsTest, PasswordsNeverShowAndTheStoredOneIsKeptUnlessEdited) {
    const std::string kStoredSite = "https://seller:s%40cr%24t@shop.example/coupons";
    WriteProfileString(File("settings.dat"), "Settings", "dbpassword", "db-secret");
    const struct {
        const char* name;
        const char* typed; // nullptr: the field is left alone
        std::string stored;
    } cases[] = {
        {"untouched", nullptr, kStoredSite},
        {"host changed", "https://seller:***@new.example/coupons",
         "https://seller:s%40cr%24t@new.example/coupons"},
        {"user changed", "https://ann:***@shop.example/coupons",
         "https://ann:s%40cr%24t@shop.example/coupons"},
        {"new password typed", "https://seller:n3w-pass@shop.example/coupons",
         "https://seller:n3w-pass@shop.example/coupons"},
        {"credentials removed", "https://shop.example/coupons", "https://shop.example/coupons"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfileString(File("settings.dat"), "Settings", "webserver", kStoredSite);
        QuietMain main;
        RunSettingsCommand(main, [&](TfrmSettings* d) {
            EXPECT_EQ(d->edtSite()->text().toStdString(),
                      "https://seller:***@shop.example/coupons");
            EXPECT_EQ(d->edtPassword()->text(), "db-secret");
            EXPECT_NE(d->edtPassword()->displayText(), "db-secret");
            if (c.typed) {
                d->edtSite()->selectAll();
                QTest::keyClicks(d->edtSite(), c.typed);
            }
            Click(d, "btnOk");
        });
        EXPECT_EQ(main.WebServer(), c.stored);
        EXPECT_EQ(ReadProfileString(File("settings.dat"), "Settings", "webserver"), c.stored);
    }
    EXPECT_TRUE(errors.isEmpty());

    // Without a password in the stored address "***" is taken as typed.
    EXPECT_EQ(SiteWithStoredPassword("https://u:***@h/", "https://h/"), "https://u:***@h/");
    EXPECT_EQ(SiteWithStoredPassword("https://u:***@h/", ""), "https://u:***@h/");
}

// Files holding passwords are created owner-only; existing ones keep their mode.
TEST_F(SettingsTest, FilesHoldingPasswordsAreCreatedPrivate) {
    namespace fs = std::filesystem;
    const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms everyone = owner | fs::perms::group_read | fs::perms::others_read;
    const mode_t oldMask = ::umask(022);
    for (const bool existing : {false, true}) {
        fs::remove(File("settings.dat"));
        fs::remove(File("coupsettings.php"));
        if (existing) {
            WriteWholeFile(File("settings.dat"), "[Settings]\r\n", kPublicFileMode);
            WriteWholeFile(File("coupsettings.php"), "<?php ?>\r\n", kPublicFileMode);
        }
        QuietMain main;
        RunSettingsCommand(main, [&](TfrmSettings* d) {
            d->edtPassword()->setText("db-secret");
            Click(d, "btnOk");
        });
        for (const char* name : {"settings.dat", "coupsettings.php"})
            EXPECT_EQ(fs::status(File(name)).permissions() & fs::perms::all,
                      existing ? everyone : owner)
                << name << (existing ? " existing" : " new");
        EXPECT_EQ(main.DbPassword(), "db-secret");
    }
    ::umask(oldMask);
    EXPECT_TRUE(errors.isEmpty());
}

// "Protect order pages" writes a random secret into coupsettings.php and
// keeps it in settings.dat: the same one at every later OK, across restarts,
// until a new one is asked for; turning it off drops the line. The dialog
// says whether order pages are protected and never shows the secret.
TEST_F(SettingsTest, OrderPageSecretIsKeptRenewedOnRequestAndNeverShown) {
    enum TSecret { None, Fresh, Same };
    const struct {
        const char* Name;
        bool WasProtected; // as the dialog shows it when it opens
        bool Protect, NewSecret, Ok;
        bool NewSecretEnabled; // once the boxes are set
        TSecret Secret;
    } steps[] = {
        {"first OK", false, false, false, true, false, None},
        {"turned on", false, true, false, true, false, Fresh},
        {"OK again", true, true, false, true, true, Same},
        {"new secret", true, true, true, true, true, Fresh},
        {"new secret cancelled", true, true, true, false, true, Same},
        {"OK after restart", true, true, false, true, true, Same},
        {"turned off", true, false, false, true, false, None},
        {"on again", false, true, false, true, false, Fresh},
    };
    std::string secret;
    auto shownTexts = [](const TfrmSettings* d) {
        QStringList texts{d->windowTitle()};
        for (const QLineEdit* e : d->findChildren<QLineEdit*>())
            texts << e->text() << e->displayText() << e->placeholderText();
        for (const QLabel* l : d->findChildren<QLabel*>())
            texts << l->text();
        for (const QAbstractButton* b : d->findChildren<QAbstractButton*>())
            texts << b->text();
        for (const QWidget* w : d->findChildren<QWidget*>())
            texts << w->toolTip();
        return texts.join('\n').toStdString();
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        QuietMain main;
        RunSettingsCommand(main, [&](TfrmSettings* d) {
            EXPECT_EQ(d->lblOrderPages()->text().toStdString(),
                      step.WasProtected ? "Order pages are protected."
                                        : "Order pages are not protected.");
            EXPECT_EQ(d->chkProtectOrders()->text(), "Protect order pages");
            EXPECT_EQ(d->chkProtectOrders()->isChecked(), step.WasProtected);
            EXPECT_FALSE(d->chkNewSecret()->isChecked());
            d->chkProtectOrders()->setChecked(step.Protect);
            if (step.NewSecretEnabled)
                d->chkNewSecret()->setChecked(step.NewSecret);
            EXPECT_EQ(d->chkNewSecret()->isEnabled(), step.NewSecretEnabled);
            if (!secret.empty()) {
                EXPECT_EQ(shownTexts(d).find(secret), std::string::npos);
            }
            Click(d, step.Ok ? "btnOk" : "btnCancel");
        });
        const std::string script = ReadWholeFile(File("coupsettings.php"));
        const std::string stored =
            ReadProfileString(File("settings.dat"), "Settings", "ordersecret");
        if (step.Secret == None) {
            EXPECT_EQ(script.find("ordersecret"), std::string::npos) << script;
            EXPECT_EQ(stored, "");
        } else {
            EXPECT_EQ(stored.size(), 64u);
            EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
            EXPECT_EQ(stored == secret, step.Secret == Same) << stored;
            const std::string tail = "  $ordersecret=\"" + stored + "\";\r\n?>\r\n";
            EXPECT_EQ(script.substr(script.size() - std::min(script.size(), tail.size())), tail);
        }
        secret = stored;
    }
    EXPECT_TRUE(errors.isEmpty());
}

namespace {

// The database choice: an SQLite file writes its $dsn (and no MySQL values)
// into coupsettings.php, is kept in settings.dat and shown again at the next
// start; a path the script could not use keeps the dialog open and writes
// nothing; back on MySQL the file is the usual one. After each OK a notice
// names the full path of the file written.
TEST_F(SettingsTest, DatabaseChoiceWritesTheDsnAndComesBackAtTheNextStart) {
    WriteProfileString(File("settings.dat"), "Settings", "dbhostname", "db.example");
    WriteProfileString(File("settings.dat"), "Settings", "dbpassword", "db-secret");
    const std::string kSeven = "<?php\r\n  $hostname=\"db.example\";\r\n  $database=\"\";\r\n"
                               "  $username=\"\";\r\n  $password=\"db-secret\";\r\n"
                               "  $invalidpage=\"\";\r\n?>\r\n";
    const struct {
        const char* Name;
        bool WasSQLite; // as the dialog shows it when it opens
        std::string WasPath;
        bool SQLite;
        std::string Path;
        std::string Script; // coupsettings.php afterwards; empty: not written
        const char* Error;  // the message of a refused OK
    } steps[] = {
        {"MySQL as before", false, "", false, "", kSeven, nullptr},
        {"SQLite without a path", false, "", true, "", "", "Enter the path of the SQLite file"},
        {"relative path", false, "", true, "db/c.sqlite", "", "must be a full path"},
        {"SQLite", false, "", true, "/srv/shop db/c.sqlite",
         "<?php\r\n  $hostname=\"\";\r\n  $database=\"\";\r\n  $username=\"\";\r\n"
         "  $password=\"\";\r\n  $invalidpage=\"\";\r\n  $dsn=\"sqlite:/srv/shop db/c.sqlite\";"
         "\r\n?>\r\n",
         nullptr},
        {"back to MySQL", true, "/srv/shop db/c.sqlite", false, "/srv/shop db/c.sqlite", kSeven,
         nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        std::filesystem::remove(File("coupsettings.php"));
        errors.clear();
        notices.clear();
        QuietMain main;
        bool stillOpen = false;
        RunSettingsCommand(main, [&](TfrmSettings* d) {
            EXPECT_EQ(d->rbtSQLite()->isChecked(), step.WasSQLite);
            EXPECT_EQ(d->rbtMySQL()->isChecked(), !step.WasSQLite);
            EXPECT_EQ(d->edtSQLitePath()->text().toStdString(), step.WasPath);
            // The choice not taken is greyed out, its text kept.
            EXPECT_EQ(d->edtHostname()->isEnabled(), !step.WasSQLite);
            EXPECT_EQ(d->edtSQLitePath()->isEnabled(), step.WasSQLite);
            EXPECT_EQ(d->edtHostname()->text(), "db.example");
            (step.SQLite ? d->rbtSQLite() : d->rbtMySQL())->setChecked(true);
            EXPECT_EQ(d->edtPassword()->isEnabled(), !step.SQLite);
            d->edtSQLitePath()->setText(QString::fromStdString(step.Path));
            Click(d, "btnOk");
            stillOpen = d->isVisible();
            if (stillOpen)
                d->reject();
        });
        EXPECT_EQ(stillOpen, step.Error != nullptr);
        if (step.Error) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].contains(step.Error)) << errors[0].toStdString();
            EXPECT_FALSE(FileExists(File("coupsettings.php")));
            EXPECT_TRUE(notices.isEmpty());
            continue;
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(ReadWholeFile(File("coupsettings.php")), step.Script);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(QString::fromStdString(File("coupsettings.php"))))
            << notices[0].toStdString();
        // The MySQL values stay in force (and in settings.dat) either way.
        EXPECT_EQ(main.DbPassword(), "db-secret");
        EXPECT_EQ(ReadProfileString(File("settings.dat"), "Settings", "dbpassword"), "db-secret");
    }
}

// "Yes" in the notice opens the data folder through xdg-open.
TEST_F(SettingsTest, TheNoticeOpensTheFolderOfTheWrittenScript) {
    const std::filesystem::path bin = folder / "bin";
    std::filesystem::create_directories(bin);
    const std::string out = (folder / "opened.txt").string();
    WriteWholeFile((bin / "xdg-open").string(), "#!/bin/sh\nprintf '%s' \"$1\" > '" + out +
                                                    ".part'\nmv '" + out + ".part' '" + out +
                                                    "'\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    QuietMain main;
    RunSettingsCommand(
        main, [&](TfrmSettings* d) { Click(d, "btnOk"); }, "Yes");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileExists(out); }, 5000));
    EXPECT_EQ(ReadWholeFile(out), FileURL(folder.string() + "/"));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(errors.isEmpty());
}

// Test asks the service at the Site URL as typed, with the stored password
// where the box shows "***", on the dialog's own client; it says in one line
// what works or what is wrong, never the password; a click while a test runs
// does nothing; and nothing typed is stored by it.
TEST_F(SettingsTest, TestChecksTheTypedSiteAndSaysInOneLineWhatItFound) {
    std::atomic<bool> hold{false};
    std::atomic<bool> released{false};
    TCouponServiceScript server([&](const TCouponRequest& r) -> std::string {
        if (r.Raw.find("Authorization: Basic " +
                       QByteArray("seller:stored-pw").toBase64().toStdString()) ==
            std::string::npos)
            return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"c\"\r\n"
                   "Content-Length: 0\r\nConnection: close\r\n\r\n";
        // Held until the test has clicked again (at most 5 s).
        for (int i = 0; hold && !released && i < 500; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return r.Action() == "1" ? "OK" : "\"1\",\"A\",\"a\",\"0\",\"1\",\"0\",\"\",\"\",\"\"^OK";
    });
    std::string stored = server.SiteURL();
    stored.insert(stored.find("://") + 3, "seller:stored-pw@");
    WriteProfileString(File("settings.dat"), "Settings", "webserver", stored);
    QuietMain main;
    std::vector<std::string> lines;
    QString whileRunning, afterSecondClick;
    RunSettingsCommand(main, [&](TfrmSettings* d) {
        EXPECT_EQ(d->lblTest()->text(), "");
        // As stored, the password shown as "***".
        Click(d, "btnTest");
        lines.push_back(d->lblTest()->text().toStdString());
        // Typed over, not saved: the typed password is refused.
        d->edtSite()->selectAll();
        QTest::keyClicks(
            d->edtSite(),
            QString::fromStdString(server.SiteURL()).replace("://", "://seller:typed-pw@"));
        EXPECT_EQ(d->lblTest()->text(), ""); // the last result spoke of another address
        Click(d, "btnTest");
        lines.push_back(d->lblTest()->text().toStdString());
        // A second click while a test waits for its reply.
        d->edtSite()->setText(QString::fromStdString(stored));
        server.ClearRequests();
        hold = true;
        QTimer again;
        again.setInterval(10);
        QObject::connect(&again, &QTimer::timeout, [&] {
            again.stop();
            whileRunning = d->lblTest()->text();
            Click(d, "btnTest");
            afterSecondClick = d->lblTest()->text();
            released = true;
        });
        again.start();
        Click(d, "btnTest");
        lines.push_back(d->lblTest()->text().toStdString());
        EXPECT_EQ(d->LastTest().Kind, TSiteTestKind::Works);
        EXPECT_TRUE(d->isVisible());
        Click(d, "btnCancel");
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "The coupon service answers and lists 1 coupon.");
    EXPECT_EQ(lines[1], kRefusedCredentials);
    EXPECT_EQ(lines[2], "The coupon service answers and lists 1 coupon.");
    EXPECT_EQ(whileRunning.toStdString(), "Testing the Site URL\u2026");
    EXPECT_EQ(afterSecondClick.toStdString(), whileRunning.toStdString());
    EXPECT_EQ(server.Actions(), (std::vector<std::string>{"1", "5"}));
    for (const auto& line : lines)
        EXPECT_EQ(line.find("-pw"), std::string::npos) << line;
    EXPECT_EQ(ReadProfileString(File("settings.dat"), "Settings", "webserver"), stored);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

} // namespace

namespace {

// A dialog closed while its Test waits for a reply still counts as a request
// in flight: the Settings command (or any other) clicked meanwhile does
// nothing, and the command ends once the reply came.
TEST_F(SettingsTest, ClosingTheDialogDuringATestHoldsOtherCommandsUntilItEnds) {
    std::atomic<bool> released{false};
    TCouponServiceScript server([&](const TCouponRequest&) -> std::string {
        for (int i = 0; !released && i < 500; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return "OK";
    });
    WriteProfileString(File("settings.dat"), "Settings", "webserver", server.SiteURL());
    QuietMain main;
    int dialogs = 0;
    bool refusedWhileWaiting = false;
    QTimer during;
    during.setInterval(10);
    // Any second dialog, opened while the test waited, is counted and closed
    // (a timer of its own: the counter's is busy with the first dialog).
    QWidget* first = nullptr;
    QTimer second;
    second.setInterval(10);
    QObject::connect(&second, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (first && modal && modal != first && modal->isVisible()) {
            ++dialogs;
            static_cast<QDialog*>(modal)->reject();
        }
    });
    second.start();
    TModalCounter modals([&](QWidget* w) {
        auto* d = dynamic_cast<TfrmSettings*>(w);
        ASSERT_NE(d, nullptr);
        first = d;
        ++dialogs;
        QObject::connect(&during, &QTimer::timeout, [&, d] {
            during.stop();
            Click(d, "btnCancel");
            EXPECT_FALSE(d->isVisible());
            refusedWhileWaiting = main.Dispatcher().InFlight();
            main.findChild<QPushButton*>("SkinButton7")->click();
            released = true;
        });
        during.start();
        Click(d, "btnTest");
    });
    main.findChild<QPushButton*>("SkinButton7")->click();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(refusedWhileWaiting);
    EXPECT_FALSE(main.Dispatcher().InFlight());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(ReadProfileString(File("settings.dat"), "Settings", "webserver"), server.SiteURL());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

} // namespace
