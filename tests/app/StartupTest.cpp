// The start-up step against a scripted coupon service on loopback.
#include "AppFixture.h"
#include "app/FSettings.h"
#include "platform/FileSystem.h"
#include "platform/ProfileFile.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ModalHelper.h"

#include "windows/CouponListView.h"
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace quillory;
using namespace quillory::test;
using quillory::testsupport::TLoopbackServer;
using quillory::testsupport::TServerConnection;

namespace {

std::string Reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The value of the form field `name` in a multipart request.
std::string Field(const std::string& request, const std::string& name) {
    const std::string marker = "name=\"" + name + "\"\r\n\r\n";
    auto at = request.find(marker);
    if (at == std::string::npos)
        return "<none>";
    at += marker.size();
    return request.substr(at, request.find("\r\n", at) - at);
}

class StartupTest : public AppFixture {
protected:
    // Runs a main window until its start-up step has finished.
    void RunStartup(TfrmMain& main) {
        main.show();
        QElapsedTimer t;
        t.start();
        while ((main.StartupTimer().isActive() || main.CouponService().Busy()) &&
               t.elapsed() < 10000)
            QTest::qWait(20);
        QTest::qWait(50);
    }
    void UseSite(const std::string& site) {
        WriteProfileString(File("settings.dat"), "Settings", "webserver", site);
    }
};

TEST_F(StartupTest, ServiceReadyFillsTheListInReplyOrder) {
    std::vector<std::string> actions;
    TLoopbackServer server([&](TServerConnection& c) {
        const std::string request = c.ReadRequest();
        const std::string action = Field(request, "action");
        actions.push_back(action);
        if (action == "1")
            c.Send(Reply("OK"));
        else
            c.Send(Reply(
                "\"12\",\"ZETA\",\"Zeta, the last\",\"1\",\"1\",\"0\",\"2026-1-1\","
                "\"http://shop/z\",\"line one\r\nline two\"^"
                "\"\"3\" "
                "\",\"ALPHA\",\"Alpha\",\"0\",\"2\",\"5\",\"2026-1-1\",\"http://shop/a\",\"\"^OK"));
        c.Close();
    });
    UseSite(server.Url(""));
    TfrmMain main;
    RunStartup(main);
    ASSERT_TRUE(server.WaitForHandlers(2));
    EXPECT_EQ(actions, (std::vector<std::string>{"1", "5"}));
    EXPECT_EQ(server.Received(0).rfind("POST /couponsactions.php HTTP/1.0\r\n", 0), 0u);

    auto* list = main.findChild<TCouponListView*>("lvwItems");
    QAbstractItemModel* rows = list->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(0, 0).data().toString(), "Zeta, the last");
    EXPECT_EQ(rows->index(0, 1).data().toString(), "ZETA");
    EXPECT_EQ(rows->index(0, 2).data().toString(), "True");
    EXPECT_EQ(rows->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(rows->index(1, 2).data().toString(), "False");
    EXPECT_EQ(list->CouponModel()->IdAt(0), "12");
    EXPECT_EQ(list->CouponModel()->IdAt(1), "3");
    EXPECT_TRUE(list->EmptyHint().isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    // Each coupon request left the client's read time-out at 60 s.
    EXPECT_EQ(main.HTTP().ReadTimeout(), 60000);
}

TEST_F(StartupTest, ServiceNotReadyLeavesTheListEmptyWithoutAWord) {
    std::atomic<int> requests{0};
    TLoopbackServer server([&](TServerConnection& c) {
        c.ReadRequest();
        ++requests;
        c.Send(Reply("OK\r\n")); // not exactly "OK"
        c.Close();
    });
    UseSite(server.Url(""));
    TfrmMain main;
    RunStartup(main);
    EXPECT_EQ(requests.load(), 1);
    EXPECT_EQ(main.CouponList()->model()->rowCount(), 0);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(main.CouponList()->EmptyHint().contains("did not answer as expected"))
        << main.CouponList()->EmptyHint().toStdString();
}

TEST_F(StartupTest, UnreachableServiceFailsQuietly) {
    const std::string port = std::to_string(TLoopbackServer::UnusedPort());
    UseSite("http://ann:secret@127.0.0.1:" + port);
    TfrmMain main;
    RunStartup(main);
    EXPECT_EQ(main.CouponList()->model()->rowCount(), 0);
    EXPECT_TRUE(errors.isEmpty());
    // The empty list says why, in one line, without the password.
    const QString hint = main.CouponList()->EmptyHint();
    EXPECT_TRUE(hint.startsWith(QString::fromStdString(
        "Could not reach the coupon service at http://ann:***@127.0.0.1:" + port + ": ")))
        << hint.toStdString();
    EXPECT_TRUE(hint.endsWith("Check Settings, then Refresh.")) << hint.toStdString();
    EXPECT_FALSE(hint.contains("secret"));
    EXPECT_FALSE(hint.contains('\n'));
}

TEST_F(StartupTest, RefusedCredentialsAreNamedInTheEmptyList) {
    TLoopbackServer server([&](TServerConnection& c) {
        c.ReadRequest();
        const std::string body = "Authorization required";
        c.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"coupons\"\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        c.Close();
    });
    UseSite("http://ann:wrong@" + server.Url("").substr(7));
    TfrmMain main;
    RunStartup(main);
    const QString hint = main.CouponList()->EmptyHint();
    EXPECT_TRUE(hint.contains(kRefusedCredentials)) << hint.toStdString();
    EXPECT_FALSE(hint.contains("wrong"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(StartupTest, WindowKeepsHandlingEventsWhileARequestWaits) {
    TLoopbackServer server([&](TServerConnection& c) {
        c.ReadRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        c.Send(Reply("no service here"));
        c.Close();
    });
    UseSite(server.Url(""));
    TfrmMain main;
    bool ranDuringRequest = false;
    // Fires while the start-up step's request is waiting for its reply.
    QTimer::singleShot(400, [&] { ranDuringRequest = main.CouponService().Busy(); });
    RunStartup(main);
    EXPECT_TRUE(ranDuringRequest);
}

// A failing branding package never costs the seller's settings: they are
// loaded first, shown by the Settings dialog, and kept by Cancel.
TEST_F(StartupTest, SettingsSurviveABrandingPackageThatFails) {
    const std::string settings = "[Settings]\r\nwebserver=http://shop.example/coupons\r\n"
                                 "dbhostname=db.example\r\ndbdatabase=coupons\r\n"
                                 "dbusername=seller\r\ndbpassword=s3cret\r\n"
                                 "invalidpage=http://shop.example/invalid.html\r\n";
    const struct {
        const char* Name;
        const char* Config;
        const char* File;
        std::string Bytes;
    } cases[] = {
        {"metafile banner", "BannerPath1=ad.wmf\r\n", "dbimg1.dat", "whatever"},
        {"broken GIF banner", "BannerPath1=ad.gif\r\n", "dbimg1.dat", "GIF89a\x01\x00"},
        {"damaged skin", "AppName=Shop\r\n", "dbskin.dat", std::string("\3\0\0\0\4\0\0\0zzzz", 12)},
        {"damaged icon", "IconPath=shop.ico\r\n", "shop.ico", "not an icon"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(File("settings.dat"), std::ios::binary) << settings;
        std::ofstream(File("dbconfig.dat"), std::ios::binary) << "[Settings]\r\n" << c.Config;
        std::ofstream(File(c.File), std::ios::binary) << c.Bytes;
        errors.clear();
        SCOPED_TRACE(c.Name);
        QuietMain main;
        EXPECT_EQ(errors.size(), 1);
        EXPECT_TRUE(main.SettingsLoaded());
        EXPECT_TRUE(main.StartupTimer().isActive());

        QStringList shown;
        AnswerNextModal([&](QWidget* w) {
            auto* d = static_cast<TfrmSettings*>(w);
            for (QLineEdit* edit : {d->edtSite(), d->edtHostname(), d->edtDatabase(),
                                    d->edtUsername(), d->edtInvalid()})
                shown << edit->text();
            QTest::mouseClick(d->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        });
        main.findChild<QPushButton*>("SkinButton7")->click();
        EXPECT_EQ(shown, QStringList({"http://shop.example/coupons", "db.example", "coupons",
                                      "seller", "http://shop.example/invalid.html"}));
        EXPECT_EQ(main.DbPassword(), "s3cret");
        EXPECT_EQ(ReadWholeFile(File("settings.dat")), settings);
    }
}

// A settings file that exists but cannot be read is never written over with
// the empty values the program runs with.
TEST_F(StartupTest, SettingsThatCouldNotBeReadAreNotOverwritten) {
    const std::string big = "[Settings]\r\nwebserver=http://shop.example\r\n;" +
                            std::string(2 * 1024 * 1024, 'x') + "\r\n";
    std::ofstream(File("settings.dat"), std::ios::binary) << big;
    QuietMain main;
    EXPECT_FALSE(main.SettingsLoaded());
    EXPECT_EQ(main.WebServer(), "");
    AnswerNextModal([&](QWidget* w) {
        QTest::mouseClick(w->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    main.findChild<QPushButton*>("SkinButton7")->click();
    EXPECT_EQ(ReadWholeFile(File("settings.dat")), big);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
}

} // namespace
