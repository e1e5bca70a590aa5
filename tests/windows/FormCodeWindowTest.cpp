// The form code window: its text, "Copy" onto the (offscreen) clipboard with
// the window left open, "Close", and how it is drawn in the skin (kept as a
// screenshot).
#include "coupons/FormCode.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/WindowShot.h"
#include "tests/windows/WindowTestSupport.h"
#include "windows/FFormCode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;

TEST(FormCodeWindow, ShowsTheFormAndCopiesExactlyItsText) {
    for (const std::string site : {"", "http://shop.example/", "http://shop.example/a\"b",
                                   "https://user:secret@shop.example/dir"}) {
        TfrmFormCode w(site, "couponsactions.php");
        EXPECT_EQ(w.windowTitle(), "Form HTML Code");
        EXPECT_EQ(w.size(), QSize(402, 200));
        EXPECT_EQ(w.findChild<QLabel*>("SkinStdLabel1")->text(),
                  "Please copy and paste this HTML code into your sales or order page.");
        QPlainTextEdit* mem = w.memForm();
        EXPECT_TRUE(mem->isReadOnly());
        const std::string expected = BuildRedemptionForm(site, "couponsactions.php");
        EXPECT_EQ(mem->toPlainText().toStdString(), expected);

        QGuiApplication::clipboard()->setText("something else");
        w.show();
        QPushButton* copy = w.findChild<QPushButton*>("btnOk");
        EXPECT_EQ(copy->text(), "Copy");
        QTest::mouseClick(copy, Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_EQ(copied.toStdString(), expected) << site;
        EXPECT_TRUE(copied.startsWith("<FORM"));
        EXPECT_TRUE(copied.endsWith("</FORM>"));
        EXPECT_FALSE(copied.contains('\n'));
        EXPECT_FALSE(copied.contains("secret"));
        EXPECT_TRUE(w.isVisible()); // "Copy" leaves the window open
        w.hide();
    }
}

TEST(FormCodeWindow, CloseEndsWithCancelAndTheTextStaysOnTheClipboard) {
    const std::string expected = BuildRedemptionForm("http://shop.example", "couponsactions.php");
    {
        TfrmFormCode w("http://shop.example", "couponsactions.php");
        test::AnswerNextModal([](QWidget* modal) {
            QTest::mouseClick(modal->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
            QPushButton* close = modal->findChild<QPushButton*>("btnCancel");
            EXPECT_EQ(close->text(), "Close");
            QTest::mouseClick(close, Qt::LeftButton);
        });
        EXPECT_EQ(w.exec(), 2);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
}

TEST(FormCodeWindow, DrawnInTheSkinWithItsControlsShown) {
    test::TBuiltInSkin skin;
    TfrmFormCode w("https://shop.example/coupons", "couponsactions.php");
    w.show();
    QApplication::processEvents();
    const QColor client = skin.Data().FormInfo().Color("clientcolor", Qt::magenta);
    EXPECT_TRUE(test::DrawnAs(&w, client, QSize(402, 200)));
    for (const char* name : {"SkinStdLabel1", "btnOk", "btnCancel"}) {
        const QWidget* control = w.findChild<QWidget*>(name);
        EXPECT_TRUE(control && control->isVisible() && w.rect().contains(control->geometry()))
            << name;
    }
    EXPECT_TRUE(w.memForm()->isVisible());
    EXPECT_TRUE(w.rect().contains(w.memForm()->geometry()));
    EXPECT_TRUE(test::SaveScreenshot(&w, "formcode.png"));
    w.hide();
}
