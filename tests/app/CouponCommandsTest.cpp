// The coupon list commands and the coupon editor, through the main window,
// against a scripted coupon service on loopback.
#include "AppFixture.h"
#include "coupons/CouponListView.h"
#include "coupons/FCoupon.h"
#include "coupons/OrderPage.h"
#include "platform/DateTime.h"
#include "platform/ProfileFile.h"
#include "tests/support/CouponServiceScript.h"
#include "tests/support/ModalHelper.h"
#include "ui/SkinDateEdit.h"
#include "ui/SkinMessage.h"
#include "ui/SkinNumericEdit.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quillory;
using namespace quillory::test;
using quillory::testsupport::ListReplyOf;
using quillory::testsupport::TCouponRequest;
using quillory::testsupport::TCouponServiceScript;

namespace {

using TRecord = std::vector<std::string>;

TRecord Coupon(const std::string& id, const std::string& code, const std::string& name,
               const std::string& comments = "", const std::string& date = "2030-1-1") {
    return {id, code, name, "0", "1", "3", date, "http://shop.example/order", comments, "2026-1-1"};
}

const std::vector<TRecord> kFour = {Coupon("11", "AAA", "First"), Coupon("12", "BBB", "Second"),
                                    Coupon("13", "CCC", "Third"), Coupon("14", "DDD", "Fourth")};

// The text a message dialog shows.
QString MessageText(QWidget* dialog) {
    QString text;
    for (auto* label : dialog->findChildren<TSkinStdLabel*>())
        text += label->Caption();
    return text;
}

// Answers the next message dialog with `result` and records its text.
void AnswerMessage(QString* text, int result, QWidget* except = nullptr) {
    AnswerNextModal(
        [text, result](QWidget* dialog) {
            if (text)
                *text = MessageText(dialog);
            static_cast<TSkinMessageForm*>(dialog)->SetModalResult(result);
        },
        except);
}

class CouponCommandsTest : public AppFixture {
protected:
    void TearDown() override {
        main.reset();
        SetDefaultFormatSettings(TFormatSettings::EnglishUS());
        AppFixture::TearDown();
    }

    // A main window on `service` after its start-up step.
    void Start(TCouponServiceScript& service) {
        WriteProfileString(File("settings.dat"), "Settings", "webserver", service.SiteURL());
        main = std::make_unique<TfrmMain>();
        main->show();
        QElapsedTimer t;
        t.start();
        while ((main->StartupTimer().isActive() || main->CouponService().Busy()) &&
               t.elapsed() < 10000)
            QTest::qWait(10);
        QTest::qWait(20);
        service.ClearRequests();
    }
    TCouponListView* List() { return main->CouponList(); }
    TCouponListModel* Model() { return List()->CouponModel(); }
    void Click(const char* button) {
        QTest::mouseClick(main->findChild<QPushButton*>(button), Qt::LeftButton);
    }
    void Highlight(int row) { List()->setCurrentIndex(Model()->index(row, 1)); }

    std::unique_ptr<TfrmMain> main;
};

// A service holding `coupons`, answering every action as the real one does
// for the tests here; deletes and additions change what it lists.
struct TFakeShop {
    std::vector<TRecord> Coupons;
    std::string operator()(const TCouponRequest& r) {
        const std::string action = r.Action();
        if (action == "1")
            return "OK";
        if (action == "5")
            return ListReplyOf(Coupons);
        if (action == "4") {
            std::erase_if(Coupons, [&](const TRecord& c) {
                const std::string ids = "," + r.Field("coupdeleteids") + ",";
                return r.Field("coupdeleteids") == "all" ||
                       ids.find("," + c[0] + ",") != std::string::npos;
            });
            return "OK";
        }
        if (action == "9") {
            for (const auto& c : Coupons)
                if (c[0] == r.Field("coupid"))
                    return ListReplyOf({c});
            return "OK";
        }
        return "OK";
    }
};

TEST_F(CouponCommandsTest, DeleteSelectedSendsTheTickedIdsInRowOrderWhateverIsHighlighted) {
    TCouponServiceScript service(TFakeShop{kFour});
    Start(service);
    ASSERT_EQ(Model()->rowCount(), 4);
    Model()->SetChecked(3, true);
    Model()->SetChecked(0, true);
    Model()->SetChecked(2, true);
    Highlight(1);
    QString confirm;
    AnswerMessage(&confirm, mrOk);
    Click("SkinButton3");
    // The label shows the LF CR break as one line break.
    EXPECT_EQ(confirm.toStdString(),
              "Are you sure do you want to delete the selected coupons?\nThis action will "
              "remove also the statistics related these coupons.");
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Action(), "4");
    EXPECT_EQ(requests[0].Field("coupdeleteids"), "11,13,14");
    EXPECT_EQ(requests[1].Action(), "5"); // reloaded
    ASSERT_EQ(Model()->rowCount(), 1);
    EXPECT_EQ(Model()->IdAt(0), "12");
    EXPECT_FALSE(Model()->Checked(0));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CouponCommandsTest, NothingTickedOrCancelledSendsNothing) {
    TCouponServiceScript service(TFakeShop{kFour});
    Start(service);
    Highlight(0);
    Click("SkinButton3"); // nothing ticked: nothing asked
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Click("SkinButton1"); // Select All
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(Model()->Checked(r));
    AnswerMessage(nullptr, mrCancel);
    Click("SkinButton3");
    QString confirm;
    AnswerMessage(&confirm, mrCancel);
    Click("SkinButton4");
    EXPECT_TRUE(confirm.startsWith("Are you sure do you want to delete all?.\n This action"));
    EXPECT_TRUE(service.Requests().empty());
    Click("SkinButton2"); // Clear Selection keeps the highlight
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE(Model()->Checked(r));
    EXPECT_EQ(List()->HighlightedRow(), 0);
}

TEST_F(CouponCommandsTest, DeleteAllSendsAllAndAnEmptyListAsksNothing) {
    TCouponServiceScript service(TFakeShop{kFour});
    Start(service);
    AnswerMessage(nullptr, mrOk);
    Click("SkinButton4");
    ASSERT_EQ(service.Actions(), (std::vector<std::string>{"4", "5"}));
    EXPECT_EQ(service.Requests()[0].Field("coupdeleteids"), "all");
    EXPECT_EQ(Model()->rowCount(), 0);
    service.ClearRequests();
    Click("SkinButton4");
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(CouponCommandsTest, FailuresKeepTheRowsAndShowTheirMessages) {
    std::atomic<bool> failing{false};
    TFakeShop shop{kFour};
    TCouponServiceScript service([&](const TCouponRequest& r) {
        return failing ? std::string("<html>Server error</html>") : shop(r);
    });
    Start(service);
    failing = true;
    QString text;
    AnswerMessage(&text, mrOk);
    Click("SkinButton8");
    EXPECT_EQ(text.toStdString(), "There is a trouble adding coupons, please check your settings "
                                  "and your internet connection.");
    EXPECT_EQ(Model()->rowCount(), 4);
    Model()->SetChecked(1, true);
    AnswerNextModal([&](QWidget* confirmation) { // OK, then the failure message
        static_cast<TSkinMessageForm*>(confirmation)->SetModalResult(mrOk);
        AnswerMessage(&text, mrOk);
    });
    Click("SkinButton3");
    EXPECT_EQ(text.toStdString(), "There is a trouble deleting coupons, please check your "
                                  "settings and your internet connection.");
    EXPECT_EQ(Model()->rowCount(), 4);
    // A failed fetch for Edit Coupon shows nothing.
    Highlight(2);
    Click("SkinButton6");
    EXPECT_EQ(service.Actions().back(), "9");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CouponCommandsTest, ARefusedUserOrPasswordIsSaidInsteadOfTheTroubleMessage) {
    std::atomic<int> status{200};
    TFakeShop shop{kFour};
    TCouponServiceScript service([&](const TCouponRequest& r) -> std::string {
        switch (status.load()) {
        case 401:
            return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                   "Content-Length: 6\r\nConnection: close\r\n\r\nDenied";
        case 403:
            return "HTTP/1.1 403 Forbidden\r\nContent-Length: 132\r\nConnection: close\r\n\r\n"
                   "The coupon service is locked. Set $adminuser and $adminhash in "
                   "coupsettings.php, then upload it again beside couponsactions.php.\r\n\r\n";
        case 500:
            return "<html>Server error</html>";
        default:
            return shop(r);
        }
    });
    Start(service);
    struct Case {
        int status;
        const char* message;
    };
    // The last case shows that a refusal does not stick to later failures.
    const Case cases[] = {
        {401, "The coupon service refused the user name or password."},
        // The server's own words, in lines the message dialog can show.
        {403, "The coupon service is locked. Set $adminuser and $adminhash in coupsettings.php,\n"
              "then upload it again beside couponsactions.php."},
        {500, "There is a trouble adding coupons, please check your settings and your internet "
              "connection."},
    };
    for (const Case& c : cases) {
        status = c.status;
        QString text;
        AnswerMessage(&text, mrOk);
        Click("SkinButton8");
        EXPECT_EQ(text.toStdString(), c.message) << c.status;
        EXPECT_EQ(Model()->rowCount(), 4);
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CouponCommandsTest, ARecordThatCannotBeReadEndsTheFillAndKeepsTheRowsBeforeIt) {
    std::string list = ListReplyOf(kFour);
    TCouponServiceScript service(
        [&](const TCouponRequest& r) { return r.Action() == "1" ? std::string("OK") : list; });
    Start(service);
    ASSERT_EQ(Model()->rowCount(), 4);
    // The third record has three fields.
    list = ListReplyOf({kFour[0], kFour[1], {"13", "CCC", "Third"}, kFour[3]});
    QString text;
    AnswerMessage(&text, mrOk);
    Click("SkinButton8");
    EXPECT_EQ(text.toStdString(), "There is a trouble adding coupons, please check your settings "
                                  "and your internet connection.");
    ASSERT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Model()->IdAt(1), "12");
}

TEST_F(CouponCommandsTest, AddSendsTheTenValuesInOrderAndReloads) {
    TFakeShop shop;
    TCouponServiceScript service(std::ref(shop));
    Start(service);
    AnswerNextModal([&](QWidget* w) {
        auto* editor = qobject_cast<TfrmCoupon*>(w);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->windowTitle(), "Add Coupon");
        EXPECT_EQ(editor->size(), QSize(510, 415));
        editor->edtCouponName()->setText("Spring, sale");
        editor->edtCouponCode()->setText(" SPRING ");
        editor->chkEpired()->setChecked(true);
        editor->rbtByDays()->setChecked(true);
        editor->edtDays()->SetValue(-2.7);
        editor->edtDate()->SetDate(EncodeDate(2031, 2, 3) + 0.75);
        editor->edtURL()->setText("http://shop.example/order.php?a=1,b=2");
        editor->memComments()->setPlainText("first, line\nsecond");
        QTest::mouseClick(editor->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    });
    Click("SkinButton5");
    ASSERT_EQ(service.Actions(), (std::vector<std::string>{"2", "5"}));
    const TCouponRequest add = service.Requests()[0];
    std::vector<std::string> names;
    for (const auto& [name, value] : add.Fields)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"action", "coupid", "coupcode", "coupname",
                                               "coupexpired", "coupexpirtype", "coupexpirdays",
                                               "coupexpirdate", "couponorderurl", "couponcomments",
                                               "coupcreatedate", "end"}));
    EXPECT_EQ(add.Field("coupid"), "");
    EXPECT_EQ(add.Field("coupcode"), " SPRING ");
    EXPECT_EQ(add.Field("coupname"), "Spring, sale");
    EXPECT_EQ(add.Field("coupexpired"), "1");
    EXPECT_EQ(add.Field("coupexpirtype"), "2");
    EXPECT_EQ(add.Field("coupexpirdays"), "-2");
    EXPECT_EQ(add.Field("coupexpirdate"), "2031-2-3");
    EXPECT_EQ(add.Field("couponorderurl"), "http://shop.example/order.php?a=1,b=2");
    EXPECT_EQ(add.Field("couponcomments"), "first, line\r\nsecond");
    EXPECT_EQ(add.Field("coupcreatedate"), FormatDateYMD(Today()));
}

TEST_F(CouponCommandsTest, EditRoundTripsACommaInTheCommentsAndTheNameUnchanged) {
    TRecord record = {"7",         "CODE7",      "Name, with comma",
                      "1",         "3",          "12",
                      "2008-6-30", "/order.php", "one, two\r\nthree \"quoted\"",
                      "2008-1-1"};
    TFakeShop shop{{Coupon("5", "X", "Other"), record}};
    TCouponServiceScript service(std::ref(shop));
    Start(service);
    Model()->SetChecked(0, true); // ticked, but the highlighted row is edited
    Highlight(1);
    TfrmCoupon* seen = nullptr;
    AnswerNextModal([&](QWidget* w) {
        seen = qobject_cast<TfrmCoupon*>(w);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->windowTitle(), "Edit Coupon");
        EXPECT_EQ(seen->CouponID(), "7");
        EXPECT_EQ(seen->edtCouponName()->text(), "Name, with comma");
        EXPECT_TRUE(seen->chkEpired()->isChecked());
        EXPECT_TRUE(seen->rbtByDate()->isChecked());
        EXPECT_EQ(seen->edtDays()->Value(), 12);
        QTest::mouseClick(seen->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    });
    Click("SkinButton6");
    ASSERT_EQ(service.Actions(), (std::vector<std::string>{"9", "3", "5"}));
    EXPECT_EQ(service.Requests()[0].Field("coupid"), "7");
    const TCouponRequest edit = service.Requests()[1];
    const char* names[] = {"coupid",        "coupcode",       "coupname",
                           "coupexpired",   "coupexpirtype",  "coupexpirdays",
                           "coupexpirdate", "couponorderurl", "couponcomments"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(edit.Field(names[i]), record[i]) << names[i];
    EXPECT_EQ(edit.Field("coupcreatedate"), FormatDateYMD(Today()));
}

// A record that cannot be read goes to the general error handling and no
// editor opens: a short record, days that are no number, a date that is none.
TEST_F(CouponCommandsTest, EditOfAnUnreadableRecordShowsAnErrorAndNoEditor) {
    struct Case {
        std::string reply;
        std::string error;
    };
    const Case cases[] = {{"^OK", "The coupon's record is empty."},
                          {"\"9\",\"A\",\"B\"^OK", "A coupon record has 3 fields; 9 are needed."},
                          {ListReplyOf({{"9", "A", "B", "0", "2", "ten", "2030-1-1", "", "", ""}}),
                           "'ten' is not a valid integer value"},
                          {ListReplyOf({{"9", "A", "B", "0", "2", "1", "2030-2-30", "", "", ""}}),
                           "'2030-2-30' is not a valid date"},
                          {ListReplyOf({{"9", "A", "B", "0", "2", "1", "2030-2", "", "", ""}}),
                           "'2030-2' is not a valid date"}};
    std::string record;
    TCouponServiceScript service([&](const TCouponRequest& r) -> std::string {
        if (r.Action() == "5")
            return ListReplyOf({Coupon("9", "A", "B")});
        return r.Action() == "9" ? record : "OK";
    });
    Start(service);
    for (const Case& c : cases) {
        record = c.reply;
        errors.clear();
        Highlight(0);
        Click("SkinButton6");
        ASSERT_EQ(errors.size(), 1) << c.reply;
        EXPECT_EQ(errors[0].toStdString(), c.error);
        EXPECT_EQ(frmCoupon, nullptr);
    }
}

// The record's expiry date ends up in the editor and goes back unchanged,
// whatever the user's date format and the server's way of writing it.
TEST_F(CouponCommandsTest, ExpiryDateRoundTripsUnderEveryDateOrder) {
    struct Case {
        const char* format;
        const char* stored;
        const char* sent;
    };
    const Case cases[] = {{"M/d/yyyy", "2008-6-30", "2008-6-30"},
                          {"dd/MM/yyyy", "2008-6-30", "2008-6-30"},
                          {"d.M.yyyy", "2008-06-03", "2008-6-3"},
                          {"MM/dd/yyyy", "2008-12-05", "2008-12-5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TFormatSettings fs = TFormatSettings::EnglishUS();
        fs.ShortDateFormat = c.format;
        fs.DateSeparator = std::string(c.format).find('.') != std::string::npos ? '.' : '/';
        SetDefaultFormatSettings(fs);
        TRecord record = Coupon("9", "DATE", "Dated", "", c.stored);
        TFakeShop shop{{record}};
        TCouponServiceScript service(std::ref(shop));
        Start(service);
        Highlight(0);
        QString shown;
        TDateTime value = 0;
        AnswerNextModal([&](QWidget* w) {
            auto* editor = qobject_cast<TfrmCoupon*>(w);
            ASSERT_NE(editor, nullptr);
            shown = editor->edtDate()->Text();
            value = editor->edtDate()->Date();
            QTest::mouseClick(editor->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        });
        Click("SkinButton6");
        ASSERT_EQ(service.Actions().size(), 3u);
        EXPECT_EQ(service.Requests()[1].Field("coupexpirdate"), c.sent);
        EXPECT_EQ(FormatDateYMD(value), c.sent);
        // Shown in the user's format (the mask pads short fields with blanks).
        EXPECT_EQ(shown.remove(' ').toStdString(), FormatDateTime(fs.ShortDateFormat, value, fs));
        main.reset();
    }
}

TEST_F(CouponCommandsTest, ValuesTheListCannotCarryAreRefusedAndNothingIsSent) {
    TFakeShop shop;
    TCouponServiceScript service(std::ref(shop));
    Start(service);
    struct Case {
        const char* name;
        const char* code;
        const char* url;
        const char* comments;
        std::string message;
    };
    const Case cases[] = {
        {"Caret^name", "C1", "", "", ListCharactersRefused("Coupon Name")},
        {"Name", "C\",\"1", "", "", ListCharactersRefused("Coupon Code")},
        {"Name", "C1", "", "ends in\",", ListCharactersRefused("Comments")},
        {"Name", "C1", "javascript:alert(1)", "", kOrderPageRefused},
        {"", "C1", "", "", kMsgProvideName},
        {"Name", "", "", "", kMsgProvideCode},
    };
    std::vector<QString> shown;
    int result = -1;
    AnswerNextModal([&](QWidget* w) {
        auto* editor = qobject_cast<TfrmCoupon*>(w);
        ASSERT_NE(editor, nullptr);
        for (const Case& c : cases) {
            editor->edtCouponName()->setText(c.name);
            editor->edtCouponCode()->setText(c.code);
            editor->edtURL()->setText(c.url);
            editor->memComments()->setPlainText(c.comments);
            QString text;
            AnswerMessage(&text, mrOk, editor);
            QTest::mouseClick(editor->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
            shown.push_back(text);
            EXPECT_TRUE(editor->isVisible()); // still open, entries kept
            EXPECT_EQ(editor->edtCouponCode()->text(), c.code);
        }
        QTest::mouseClick(editor->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        result = editor->result();
    });
    Click("SkinButton5");
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Long messages are broken into lines; the label shows LF CR as one break.
        EXPECT_EQ(shown[i],
                  QString::fromStdString(WrapMessageText(cases[i].message)).replace("\n\r", "\n"));
        for (const QString& line : shown[i].split('\n'))
            EXPECT_LE(line.size(), 80);
    }
    EXPECT_TRUE(service.Requests().empty()); // Cancel sends nothing either
    EXPECT_EQ(result, mrCancel);
}

TEST_F(CouponCommandsTest, FailedAddKeepsTheDialogOpenWithItsMessage) {
    std::atomic<int> adds{0};
    TCouponServiceScript service([&](const TCouponRequest& r) -> std::string {
        if (r.Action() == "2")
            return ++adds == 1 ? "EXIST RECORD" : "BAD REQUEST";
        return r.Action() == "5" ? "OK" : "OK";
    });
    Start(service);
    std::vector<QString> shown;
    AnswerNextModal([&](QWidget* w) {
        auto* editor = qobject_cast<TfrmCoupon*>(w);
        editor->edtCouponName()->setText("Name");
        editor->edtCouponCode()->setText("TAKEN");
        for (int i = 0; i < 2; ++i) {
            QString text;
            AnswerMessage(&text, mrOk, editor);
            QTest::mouseClick(editor->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
            shown.push_back(text);
            EXPECT_TRUE(editor->isVisible());
        }
        editor->reject(); // the frame's close
    });
    Click("SkinButton5");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].toStdString(), kMsgCodeExists);
    EXPECT_EQ(shown[1].toStdString(), kMsgAddTrouble);
    EXPECT_EQ(service.Actions(), (std::vector<std::string>{"2", "2"})); // no reload
}

TEST_F(CouponCommandsTest, GenerateDrawsAgainWhileTheServerSaysTheCodeIsTaken) {
    std::atomic<int> asked{0};
    TCouponServiceScript service([&](const TCouponRequest& r) -> std::string {
        if (r.Action() == "8")
            return ++asked <= 3 ? "EXIST RECORD" : "DON'T EXIST RECORD";
        return "OK";
    });
    Start(service);
    QString code;
    AnswerNextModal([&](QWidget* w) {
        auto* editor = qobject_cast<TfrmCoupon*>(w);
        editor->edtCouponCode()->setText("MINE");
        QTest::mouseClick(editor->findChild<QPushButton*>("btnGenCode"), Qt::LeftButton);
        code = editor->edtCouponCode()->text();
        editor->reject();
    });
    Click("SkinButton5");
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.Action(), "8");
        EXPECT_EQ(r.Field("coupcode").size(), 6u);
    }
    EXPECT_EQ(code.toStdString(), requests.back().Field("coupcode"));
    for (QChar ch : code)
        EXPECT_TRUE(ch >= 'A' && ch <= 'Y');
}

TEST_F(CouponCommandsTest, KeyboardCommandsSortingAndTicks) {
    TFakeShop shop{
        {Coupon("1", "B", "beta"), Coupon("2", "A", "Alpha"), Coupon("3", "C", "gamma")}};
    TCouponServiceScript service(std::ref(shop));
    Start(service);
    List()->setFocus();
    Highlight(0);
    QTest::keyClick(List(), Qt::Key_Space);
    EXPECT_TRUE(Model()->Checked(0));
    // Header clicks: ascending, descending, then the server's order again.
    auto names = [&] {
        std::string out;
        for (int r = 0; r < Model()->rowCount(); ++r)
            out += Model()->index(r, 0).data().toString().toStdString() + " ";
        return out;
    };
    List()->CycleSort(0);
    EXPECT_EQ(names(), "Alpha beta gamma ");
    EXPECT_TRUE(Model()->Checked(1)); // the tick stayed with "beta"
    List()->CycleSort(0);
    EXPECT_EQ(names(), "gamma beta Alpha ");
    List()->CycleSort(0);
    EXPECT_EQ(names(), "beta Alpha gamma ");
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    QTest::keyClick(List(), Qt::Key_F5);
    EXPECT_EQ(service.Actions(), (std::vector<std::string>{"5"}));
    EXPECT_FALSE(Model()->Checked(0)); // lost on the rebuild
    Highlight(2);
    AnswerNextModal([&](QWidget* w) {
        auto* editor = qobject_cast<TfrmCoupon*>(w);
        EXPECT_EQ(editor->edtCouponName()->text(), "gamma");
        editor->reject();
    });
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(service.Actions().back(), "9");
    // The shortcuts need the main window active again after the dialog.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    QString title;
    AnswerNextModal([&](QWidget* w) {
        title = w->windowTitle();
        static_cast<QDialog*>(w)->reject();
    });
    QTest::keyClick(List(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(title, "Add Coupon");
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    Model()->SetChecked(1, true);
    QString confirm;
    AnswerMessage(&confirm, mrCancel);
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_TRUE(confirm.startsWith("Are you sure do you want to delete the selected"));
    EXPECT_EQ(service.Actions().back(), "9"); // cancelled: nothing sent
}

TEST_F(CouponCommandsTest, ACommandDuringARequestReturnsAtOnce) {
    std::atomic<int> lists{0};
    TFakeShop shop{kFour};
    TCouponServiceScript service([&](const TCouponRequest& r) {
        if (r.Action() == "5" && ++lists == 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return shop(r);
    });
    Start(service);
    bool busyCursor = false;
    QTimer::singleShot(150, [&] {
        busyCursor = QGuiApplication::overrideCursor() &&
                     QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
        Click("SkinButton8");
        Click("SkinButton4");
    });
    Click("SkinButton8");
    EXPECT_TRUE(busyCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(service.Actions(), (std::vector<std::string>{"5"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(CouponCommandsTest, ColumnsKeepTheirWidthsAndTheLastTakesTheExtraWidth) {
    TFakeShop shop{kFour};
    TCouponServiceScript service(std::ref(shop));
    Start(service);
    EXPECT_EQ(List()->columnWidth(0), 200);
    EXPECT_EQ(List()->columnWidth(2), 150);
    main->resize(975, 516);
    QCoreApplication::processEvents();
    EXPECT_EQ(List()->columnWidth(1), 132);
    EXPECT_EQ(List()->columnWidth(2), 350);
}

} // namespace

namespace {

bool SaveShot(const QImage& image, const QString& name) {
    QDir().mkpath(QUILLORY_SCREENSHOT_DIR);
    return image.save(QString(QUILLORY_SCREENSHOT_DIR) + "/" + name);
}

// For a look by eye: the main window with a full list (one row ticked, one
// highlighted, sorted by name), the editor in edit mode, and the quiet line of
// an empty list after a failed start.
TEST_F(CouponCommandsTest, ScreenshotsOfTheListTheEditorAndTheEmptyHint) {
    TFakeShop shop;
    for (int i = 0; i < 40; ++i) {
        TRecord c =
            Coupon(std::to_string(100 + i), "SALE" + std::to_string(1000 + i * 7),
                   (i % 3 ? "Spring sale, " : "Newsletter, ") + std::to_string(i + 1) + "0% off");
        c[3] = i % 5 == 0 ? "1" : "0";
        shop.Coupons.push_back(c);
    }
    shop.Coupons[3][8] = "Printed on the July flyer, page 2\r\nValid for members only";
    TCouponServiceScript service(std::ref(shop));
    Start(service);
    Model()->SetChecked(1, true);
    Model()->SetChecked(4, true);
    Highlight(3);
    QTest::qWait(50);
    EXPECT_TRUE(SaveShot(main->grab().toImage(), "main-coupon-list.png"));

    QImage editorShot;
    AnswerNextModal([&](QWidget* w) {
        QTest::qWait(50);
        editorShot = w->grab().toImage();
        static_cast<QDialog*>(w)->reject();
    });
    Click("SkinButton6");
    ASSERT_FALSE(editorShot.isNull());
    EXPECT_EQ(editorShot.size(), QSize(510, 415));
    EXPECT_TRUE(SaveShot(editorShot, "coupon-editor-edit.png"));
    main.reset();

    WriteProfileString(File("settings.dat"), "Settings", "webserver",
                       "http://seller:secret@127.0.0.1:" +
                           std::to_string(testsupport::TLoopbackServer::UnusedPort()) + "/shop");
    main = std::make_unique<TfrmMain>();
    main->show();
    QElapsedTimer t;
    t.start();
    while (main->CouponList()->EmptyHint().isEmpty() && t.elapsed() < 5000)
        QTest::qWait(20);
    QTest::qWait(50);
    EXPECT_TRUE(SaveShot(main->grab().toImage(), "main-empty-hint.png"));
}

} // namespace
