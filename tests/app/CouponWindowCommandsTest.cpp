// The Statistics and Generate HTML Form Code commands of the main window:
// each opens its window modally with the main window's settings and service.
#include "AppFixture.h"
#include "coupons/FFormCode.h"
#include "coupons/FStatistics.h"
#include "platform/ProfileFile.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ModalHelper.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace quillory;
using namespace quillory::test;
using quillory::testsupport::TScriptedServer;

namespace {

using CouponWindowCommandsTest = AppFixture;

std::string HttpReply(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

TEST_F(CouponWindowCommandsTest, FormCodeCommandUsesTheSiteAddressWithoutItsUserPart) {
    WriteProfileString(File("settings.dat"), "Settings", "webserver",
                       "https://ann:secret@shop.example/coupons");
    QuietMain main;
    std::string shown;
    AnswerNextModal([&](QWidget* modal) {
        auto* window = dynamic_cast<TfrmFormCode*>(modal);
        ASSERT_NE(window, nullptr);
        shown = window->memForm()->toPlainText().toStdString();
        QTest::mouseClick(window->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    QTest::mouseClick(main.findChild<QPushButton*>("btnLoad"), Qt::LeftButton);
    EXPECT_NE(shown.find("ACTION=\"https://shop.example/coupons/couponsactions.php\""),
              std::string::npos)
        << shown;
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CouponWindowCommandsTest, StatisticsCommandFetchesThroughTheMainWindowsService) {
    TScriptedServer server(TScriptedServer::OnePerConnection(
        {HttpReply("\"1\",\"ABC\",\"2008-05-18 10:48:42\",\"10.0.0.1\"^OK")}));
    WriteProfileString(File("settings.dat"), "Settings", "webserver",
                       "http://127.0.0.1:" + std::to_string(server.Port()));
    QuietMain main;
    std::size_t fetched = 0;
    int codes = -1;
    AnswerNextModal([&](QWidget* modal) {
        auto* window = dynamic_cast<TfrmStats*>(modal);
        ASSERT_NE(window, nullptr);
        fetched = window->Traces().Count();
        codes = window->findChild<QComboBox*>("cbxCodes")->count();
        QTest::mouseClick(window->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    });
    QTest::mouseClick(main.findChild<QPushButton*>("btnStats"), Qt::LeftButton);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(codes, 1);
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CouponWindowCommandsTest, StatisticsClickedAgainWhileTheFirstFetchWaitsDoesNothing) {
    using quillory::testsupport::TLoopbackServer;
    using quillory::testsupport::TServerConnection;
    TLoopbackServer server([](TServerConnection& c) {
        c.ReadRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a slow server
        c.Send(HttpReply("\"1\",\"ABC\",\"2008-05-18 10:48:42\",\"10.0.0.1\"^OK"));
        c.Close();
    });
    WriteProfileString(File("settings.dat"), "Settings", "webserver",
                       "http://127.0.0.1:" + std::to_string(server.Port()));
    QuietMain main;
    auto* button = main.findChild<QPushButton*>("btnStats");
    QTimer::singleShot(100, &main, [button] { button->click(); });
    // Every statistics window that opens is counted and closed.
    int windows = 0;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* w = dynamic_cast<TfrmStats*>(QApplication::activeModalWidget())) {
            ++windows;
            w->done(1);
        }
    });
    closer.start();
    QTest::mouseClick(button, Qt::LeftButton);
    closer.stop();
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(errors.isEmpty());
}
