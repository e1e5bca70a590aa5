// The Statistics and Generate HTML Form Code commands of the main window:
// each opens its window modally with the main window's settings and service.
#include "AppFixture.h"
#include "platform/ProfileFile.h"
#include "tests/support/CouponServiceScript.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ModalHelper.h"
#include "windows/FFormCode.h"
#include "windows/FStatistics.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace quillory;
using namespace quillory::test;
using namespace quillory::testsupport;

namespace {

class CouponWindowCommandsTest : public AppFixture {
protected:
    void UseSite(const std::string& site) {
        WriteProfileString(File("settings.dat"), "Settings", "webserver", site);
    }
};

TEST_F(CouponWindowCommandsTest, FormCodeCommandUsesTheSiteAddressWithoutItsUserPart) {
    UseSite("https://ann:secret@shop.example/coupons");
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

// The window fetches through the main window's service; a second click while
// the first fetch waits on a slow server opens nothing more.
TEST_F(CouponWindowCommandsTest, StatisticsCommandFetchesOnceThroughTheMainWindowsService) {
    TLoopbackServer server([](TServerConnection& c) {
        c.ReadRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.Send(PlainReply("\"1\",\"ABC\",\"2008-05-18 10:48:42\",\"10.0.0.1\"^OK"));
        c.Close();
    });
    UseSite("http://127.0.0.1:" + std::to_string(server.Port()));
    QuietMain main;
    auto* button = main.findChild<QPushButton*>("btnStats");
    QTimer::singleShot(100, &main, [button] { button->click(); });
    // Every statistics window that opens is counted, read and closed.
    int windows = 0, codes = -1;
    std::size_t fetched = 0;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* w = dynamic_cast<TfrmStats*>(QApplication::activeModalWidget())) {
            ++windows;
            fetched = w->Traces().Count();
            codes = w->findChild<QComboBox*>("cbxCodes")->count();
            QTest::mouseClick(w->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        }
    });
    closer.start();
    QTest::mouseClick(button, Qt::LeftButton);
    closer.stop();
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(codes, 1);
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(errors.isEmpty());
}

} // namespace
