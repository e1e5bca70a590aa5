#include "AppFixture.h"
#include "app/FMain.h"
#include "app/FSettings.h"
#include "platform/FileSystem.h"
#include "platform/ProfileFile.h"
#include "tests/support/ModalHelper.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <sys/stat.h>

using namespace quillory;
using namespace quillory::test;

namespace {

class SettingsTest : public AppFixture {
protected:
    // Runs the Settings command; `answer` acts on the dialog while it is open.
    void RunSettingsCommand(TfrmMain& main, std::function<void(TfrmSettings*)> answer) {
        AnswerNextModal([answer](QWidget* w) { answer(static_cast<TfrmSettings*>(w)); });
        main.findChild<QPushButton*>("SkinButton7")->click();
    }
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
