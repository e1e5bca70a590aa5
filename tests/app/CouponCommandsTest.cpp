// The coupon list commands and the coupon editor, through the main window,
// against a scripted coupon service on loopback.
#include "AppFixture.h"
#include "coupons/OrderPage.h"
#include "platform/DateTime.h"
#include "platform/ProfileFile.h"
#include "tests/support/CouponServiceScript.h"
#include "tests/support/MessageText.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/WindowShot.h"
#include "tests/windows/WindowTestSupport.h"
#include "ui/SkinDateEdit.h"
#include "ui/SkinMessage.h"
#include "ui/SkinNumericEdit.h"
#include "windows/CouponListView.h"
#include "windows/FCoupon.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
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
        main = StartMain(service.SiteURL());
        service.ClearRequests();
    }
    TCouponListView* List() { return main->CouponList(); }
    TCouponListModel* Model() { return List()->CouponModel(); }
    void Click(const char* button) {
        QTest::mouseClick(main->findChild<QPushButton*>(button), Qt::LeftButton);
    }
    void Highlight(int row) { List()->setCurrentIndex(Model()->index(row, 1)); }
    void Activate() {
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    }
    // Clicks `button`, confirms first if `confirm`, and returns the message that follows.
    QString MessageAfter(const char* button, bool confirm = false) {
        QString text;
        AnswerNextModal([&](QWidget* dialog) {
            if (confirm)
                AnswerMessage(&text, mrOk);
            else
                text = MessageText(dialog);
            static_cast<TSkinMessageForm*>(dialog)->SetModalResult(mrOk);
        });
        Click(button);
        return text;
    }
    std::unique_ptr<TfrmMain> main;
};

// A service holding `coupons`, answering every action as the real one does
// for the tests here; deletes and additions change what it lists.
struct TFakeShop {
    std::vector<TRecord> Coupons;
    std::string operator()(const TCouponRequest& r) {
        const std::string action = r.Action(), ids = "," + r.Field("coupdeleteids") + ",";
        if (action == "5")
            return ListReplyOf(Coupons);
        if (action == "4")
            std::erase_if(Coupons, [&](const TRecord& c) {
                return ids == ",all," || ids.find("," + c[0] + ",") != std::string::npos;
            });
        for (const auto& c : Coupons)
            if (action == "9" && c[0] == r.Field("coupid"))
                return ListReplyOf({c});
        return "OK";
    }
};

void Press(QWidget* dialog, const char* button) {
    QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
}

// Hands the next coupon editor that opens to `use`.
void OnEditor(std::function<void(TfrmCoupon*)> use) {
    AnswerNextModal([use](QWidget* w) {
        auto* editor = qobject_cast<TfrmCoupon*>(w);
        ASSERT_NE(editor, nullptr);
        use(editor);
    });
}

const std::string kAddTrouble =
    "There is a trouble adding coupons, please check your settings and your internet connection.";

// Nothing ticked, Cancel or an empty list send nothing; Delete Selected sends
// the ticked ids in row order whatever is highlighted.
TEST_F(CouponCommandsTest, DeleteSendsTheTickedIdsOrAllAndNothingUnlessConfirmed) {
    TCouponServiceScript service(TFakeShop{kFour});
    Start(service);
    ASSERT_EQ(Model()->rowCount(), 4);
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

    for (int row : {3, 0, 2})
        Model()->SetChecked(row, true);
    Highlight(1);
    AnswerMessage(&confirm, mrOk);
    Click("SkinButton3");
    // The label shows the LF CR break as one line break.
    EXPECT_EQ(confirm.toStdString(),
              "Are you sure do you want to delete the selected coupons?\nThis action will "
              "remove also the statistics related these coupons.");
    ASSERT_EQ(service.Actions(), (std::vector<std::string>{"4", "5"}));
    EXPECT_EQ(service.Requests()[0].Field("coupdeleteids"), "11,13,14");
    ASSERT_EQ(Model()->rowCount(), 1);
    EXPECT_EQ(Model()->IdAt(0), "12");
    EXPECT_FALSE(Model()->Checked(0));

    service.ClearRequests();
    AnswerMessage(nullptr, mrOk);
    Click("SkinButton4");
    ASSERT_EQ(service.Actions(), (std::vector<std::string>{"4", "5"}));
    EXPECT_EQ(service.Requests()[0].Field("coupdeleteids"), "all");
    EXPECT_EQ(Model()->rowCount(), 0);
    service.ClearRequests();
    Click("SkinButton4"); // an empty list asks nothing
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CouponCommandsTest, FailuresKeepTheRowsAndSayWhyARefusalDoesNotStick) {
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
        case 299: // an answer that is no answer of the service
            return "<html>Server error</html>";
        case 500:
            return "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 39\r\n"
                   "Connection: close\r\n\r\nERROR: cannot connect to the database\r\n";
        case 204:
            return std::string("Bad\0\0reply", 10);
        case 206: // the third record has three fields
            return ListReplyOf({kFour[0], kFour[1], {"13", "CCC", "Third"}, kFour[3]});
        case 207: { // cut short inside a record whose code holds "OK"
            const std::string whole =
                ListReplyOf({kFour[0], kFour[1], Coupon("13", "OKAY", "Third")});
            return whole.substr(0, whole.find("OKAY") + 4);
        }
        default:
            return shop(r);
        }
    });
    Start(service);
    // The command's trouble text first, then why: the refusal, the server's
    // own words (wrapped to lines the dialog can show), or its reply.
    const std::string kDeleteTrouble = "There is a trouble deleting coupons, please check your "
                                       "settings and your internet connection.";
    const struct {
        int status;
        const char* button;
        std::string message;
    } cases[] = {
        {401, "SkinButton8",
         kAddTrouble + "\nThe coupon service refused the user name or password."},
        {403, "SkinButton8",
         kAddTrouble +
             "\nThe coupon service is locked. Set $adminuser and $adminhash in coupsettings.php,\n"
             "then upload it again beside couponsactions.php."},
        {500, "SkinButton8",
         kAddTrouble +
             "\nHTTP/1.1 500 Internal Server Error: ERROR: cannot connect to the database"},
        {299, "SkinButton8", kAddTrouble + "\nThe server answered: <html>Server error</html>"},
        // A zero byte cuts nothing short.
        {204, "SkinButton8", kAddTrouble + "\nThe server answered: Bad reply"},
        // A list without its end marker is refused whole: no row changes.
        {207, "SkinButton8", kAddTrouble + "\n" + kListEndMissing},
        {500, "SkinButton3",
         kDeleteTrouble +
             "\nHTTP/1.1 500 Internal Server Error: ERROR: cannot connect to the database"},
        {299, "SkinButton3", kDeleteTrouble + "\nThe server answered: <html>Server error</html>"},
    };
    for (const auto& c : cases) {
        status = c.status;
        const bool deleting = std::string(c.button) == "SkinButton3"; // asks first
        if (deleting)
            Model()->SetChecked(1, true);
        EXPECT_EQ(MessageAfter(c.button, deleting).toStdString(), c.message)
            << c.status << c.button;
        EXPECT_EQ(Model()->rowCount(), 4);
    }
    // A failed fetch for Edit Coupon shows nothing.
    Highlight(2);
    Click("SkinButton6");
    EXPECT_EQ(service.Actions().back(), "9");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(errors.isEmpty());
    // A record that cannot be read ends the fill and keeps the rows before it,
    // and the message says which.
    status = 206;
    const std::string decodeFailure = MessageAfter("SkinButton8").toStdString();
    EXPECT_EQ(decodeFailure.rfind(kAddTrouble + "\n", 0), 0u) << decodeFailure;
    EXPECT_GT(decodeFailure.size(), kAddTrouble.size() + 10) << decodeFailure;
    ASSERT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Model()->IdAt(1), "12");
}

TEST_F(CouponCommandsTest, ControlNAddsTheTenValuesInOrderAndReloads) {
    TCouponServiceScript service(TFakeShop{});
    Start(service);
    OnEditor([](TfrmCoupon* editor) {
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
        Press(editor, "btnOk");
    });
    Activate();
    QTest::keyClick(List(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(service.Actions(), (std::vector<std::string>{"2", "5"}));
    auto fields = service.Requests()[0].Fields;
    ASSERT_EQ(fields.size(), 12u);
    EXPECT_EQ(fields.front().first, "action");
    EXPECT_EQ(fields.back().first, "end");
    EXPECT_EQ(std::vector(fields.begin() + 1, fields.end() - 1),
              (std::vector<std::pair<std::string, std::string>>{
                  {"coupid", ""},
                  {"coupcode", "SPRING"},
                  {"coupname", "Spring, sale"},
                  {"coupexpired", "1"},
                  {"coupexpirtype", "2"},
                  {"coupexpirdays", "-2"},
                  {"coupexpirdate", "2031-2-3"},
                  {"couponorderurl", "http://shop.example/order.php?a=1,b=2"},
                  {"couponcomments", "first, line\r\nsecond"},
                  {"coupcreatedate", FormatDateYMD(Today())}}));
}

// A short record, days that are no number or a date that is none go to the
// general error handling, and no editor opens.
TEST_F(CouponCommandsTest, EditOfAnUnreadableRecordShowsAnErrorAndNoEditor) {
    auto with = [](const char* days, const char* date) {
        return ListReplyOf({{"9", "A", "B", "0", "2", days, date, "", "", ""}});
    };
    const std::pair<std::string, std::string> cases[] = {
        {"^OK", "The coupon's record is empty."},
        {"\"9\",\"A\",\"B\"^OK", "A coupon record has 3 fields; 9 are needed."},
        {with("ten", "2030-1-1"), "'ten' is not a valid integer value"},
        {with("1", "2030-2-30"), "'2030-2-30' is not a valid date"},
        {with("1", "2030-2"), "'2030-2' is not a valid date"}};
    std::string record;
    TCouponServiceScript service([&](const TCouponRequest& r) -> std::string {
        if (r.Action() == "5")
            return ListReplyOf({Coupon("9", "A", "B")});
        return r.Action() == "9" ? record : "OK";
    });
    Start(service);
    for (const auto& [reply, error] : cases) {
        record = reply;
        errors.clear();
        Highlight(0);
        Click("SkinButton6");
        ASSERT_EQ(errors.size(), 1) << reply;
        EXPECT_EQ(errors[0].toStdString(), error);
        EXPECT_EQ(frmCoupon, nullptr);
    }
}

// Edit opens the highlighted record, not the ticked one, and sends it back
// unchanged: commas, quotes and line breaks, and the expiry date whatever the
// user's date format and the server's way of writing it.
TEST_F(CouponCommandsTest, EditRoundTripsTheRecordUnderEveryDateOrder) {
    // A stored code goes back without the blanks around it; one stored with
    // a blank inside (before those were refused) is kept as it is.
    const struct {
        const char* format;
        const char* stored;
        const char* sent;
        const char* code;
        const char* codeSent;
    } cases[] = {{"M/d/yyyy", "2008-6-30", "2008-6-30", "CODE7", "CODE7"},
                 {"dd/MM/yyyy", "2008-6-30", "2008-6-30", " CODE7\t", "CODE7"},
                 {"d.M.yyyy", "2008-06-03", "2008-6-3", "OLD CODE", "OLD CODE"},
                 {"MM/dd/yyyy", "2008-12-05", "2008-12-5", " OLD CODE ", "OLD CODE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TFormatSettings fs = TFormatSettings::EnglishUS();
        fs.ShortDateFormat = c.format;
        fs.DateSeparator = std::string(c.format).find('.') != std::string::npos ? '.' : '/';
        SetDefaultFormatSettings(fs);
        TRecord record = {"7",       c.code,       "Name, with comma",
                          "1",       "3",          "12",
                          c.stored,  "/order.php", "one, two\r\nthree \"quoted\"",
                          "2008-1-1"};
        TCouponServiceScript service(TFakeShop{{Coupon("5", "X", "Other"), record}});
        Start(service);
        Model()->SetChecked(0, true);
        Highlight(1);
        QString shown;
        TDateTime value = 0;
        OnEditor([&](TfrmCoupon* editor) {
            EXPECT_EQ(editor->windowTitle(), "Edit Coupon");
            EXPECT_EQ(editor->CouponID(), "7");
            EXPECT_EQ(editor->edtCouponName()->text(), "Name, with comma");
            EXPECT_TRUE(editor->chkEpired()->isChecked());
            EXPECT_TRUE(editor->rbtByDate()->isChecked());
            EXPECT_EQ(editor->edtDays()->Value(), 12);
            shown = editor->edtDate()->Text();
            value = editor->edtDate()->Date();
            Press(editor, "btnOk");
        });
        Click("SkinButton6");
        ASSERT_EQ(service.Actions(), (std::vector<std::string>{"9", "3", "5"}));
        EXPECT_EQ(service.Requests()[0].Field("coupid"), "7");
        record[1] = c.codeSent;
        record[6] = c.sent;
        record[9] = FormatDateYMD(Today());
        const auto fields = service.Requests()[1].Fields;
        ASSERT_EQ(fields.size(), 12u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(fields[i + 1].second, record[i]) << fields[i + 1].first;
        EXPECT_EQ(FormatDateYMD(value), c.sent);
        // Shown in the user's format (the mask pads short fields with blanks).
        EXPECT_EQ(shown.remove(' ').toStdString(), FormatDateTime(fs.ShortDateFormat, value, fs));
        main.reset();
    }
}

// Generate draws again while the server says the code is taken; refusals
// keep the editor open with its entries.
TEST_F(CouponCommandsTest, AddEditorGeneratesAFreeCodeAndKeepsItsEntriesOnRefusal) {
    std::atomic<int> adds{0}, asked{0};
    TCouponServiceScript service([&](const TCouponRequest& r) -> std::string {
        if (r.Action() == "8")
            return ++asked <= 3 ? "EXIST RECORD" : "DON'T EXIST RECORD";
        return r.Action() != "2" ? "OK" : ++adds == 1 ? "EXIST RECORD" : "BAD REQUEST";
    });
    Start(service);
    // Values the list cannot carry are refused before sending; then the server refuses twice.
    const struct {
        const char *name, *code, *url, *comments;
        std::string message;
    } cases[] = {
        {"Caret^name", "C1", "", "", ListCharactersRefused("Coupon Name")},
        {"Name", "C\",\"1", "", "", ListCharactersRefused("Coupon Code")},
        {"Name", "C1", "", "ends in\",", ListCharactersRefused("Comments")},
        {"Name", "C1", "javascript:alert(1)", "", kOrderPageRefused},
        {"", "C1", "", "", kMsgProvideName},
        {"Name", "", "", "", kMsgProvideCode},
        // Codes lose the blanks around them: only blanks is no code, and a
        // blank inside is refused.
        {"Name", " \t ", "", "", kMsgProvideCode},
        {"Name", " C 1 ", "", "", kCodeBlankRefused},
        {"Name", "TAKEN", "", "", kMsgCodeExists},
        // A failed add says the server's answer under the trouble text.
        {"Name", "TAKEN", "", "",
         std::string(kMsgAddTrouble) + "\nThe server answered: BAD REQUEST"},
    };
    std::vector<QString> shown;
    int result = -1;
    QString code;
    OnEditor([&](TfrmCoupon* editor) {
        editor->edtCouponCode()->setText("MINE");
        Press(editor, "btnGenCode");
        code = editor->edtCouponCode()->text();
        for (const auto& c : cases) {
            editor->edtCouponName()->setText(c.name);
            editor->edtCouponCode()->setText(c.code);
            editor->edtURL()->setText(c.url);
            editor->memComments()->setPlainText(c.comments);
            QString text;
            AnswerMessage(&text, mrOk, editor);
            Press(editor, "btnOk");
            shown.push_back(text);
            EXPECT_TRUE(editor->isVisible()); // still open, entries kept
            EXPECT_EQ(editor->edtCouponCode()->text(), c.code);
        }
        Press(editor, "btnCancel");
        result = editor->result();
    });
    Click("SkinButton5");
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i >= shown.size() - 2) { // the server's refusals, as they stand
            EXPECT_EQ(shown[i].toStdString(), cases[i].message);
            continue;
        }
        // Long messages are broken into lines; the label shows LF CR as one break.
        EXPECT_EQ(shown[i],
                  QString::fromStdString(WrapMessageText(cases[i].message)).replace("\n\r", "\n"));
        for (const QString& line : shown[i].split('\n'))
            EXPECT_LE(line.size(), 80);
    }
    // Four draws, the two adds the server refused, no reload; Cancel sends nothing.
    const auto requests = service.Requests();
    EXPECT_EQ(service.Actions(), (std::vector<std::string>{"8", "8", "8", "8", "2", "2"}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(requests[i].Field("coupcode").size(), 6u);
    EXPECT_EQ(code.toStdString(), requests[3].Field("coupcode"));
    for (QChar ch : code)
        EXPECT_TRUE(ch >= 'A' && ch <= 'Y');
    EXPECT_EQ(result, mrCancel);
}

TEST_F(CouponCommandsTest, KeyboardCommandsSortingAndTicks) {
    TCouponServiceScript service(TFakeShop{
        {Coupon("1", "B", "beta"), Coupon("2", "A", "Alpha"), Coupon("3", "C", "gamma")}});
    Start(service);
    List()->setFocus();
    Highlight(0);
    QTest::keyClick(List(), Qt::Key_Space);
    EXPECT_TRUE(Model()->Checked(0));
    // Header clicks: ascending, descending, then the server's order again.
    const std::pair<std::string, int> orders[] = {
        {"Alpha beta gamma ", 1}, {"gamma beta Alpha ", 1}, {"beta Alpha gamma ", 0}};
    for (const auto& [order, betaRow] : orders) {
        List()->CycleSort(0);
        std::string names;
        for (int r = 0; r < Model()->rowCount(); ++r)
            names += Model()->index(r, 0).data().toString().toStdString() + " ";
        EXPECT_EQ(names, order);
        EXPECT_TRUE(Model()->Checked(betaRow)); // the tick stays with "beta"
    }
    Activate();
    QTest::keyClick(List(), Qt::Key_F5);
    EXPECT_EQ(service.Actions(), (std::vector<std::string>{"5"}));
    EXPECT_FALSE(Model()->Checked(0)); // lost on the rebuild
    Highlight(2);
    OnEditor([](TfrmCoupon* editor) {
        EXPECT_EQ(editor->edtCouponName()->text(), "gamma");
        editor->reject();
    });
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(service.Actions().back(), "9");
    // The shortcuts need the main window active again after the dialog.
    Activate();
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
    TCouponServiceScript service(TFakeShop{kFour});
    Start(service);
    EXPECT_EQ(List()->columnWidth(0), 200);
    EXPECT_EQ(List()->columnWidth(2), 150);
    main->resize(975, 516);
    QCoreApplication::processEvents();
    EXPECT_EQ(List()->columnWidth(1), 132);
    EXPECT_EQ(List()->columnWidth(2), 350);
}

// The main window with a full list (one row ticked, one highlighted), the
// editor in edit mode, and the quiet line of an empty list after a failed
// start, each checked as drawn and then kept as a screenshot for a look by eye.
TEST_F(CouponCommandsTest, TheListTheEditorAndTheEmptyHintAsDrawn) {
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
    // The list shows every coupon, and the highlighted row stands out from
    // the rows around it.
    ASSERT_EQ(Model()->rowCount(), 40);
    EXPECT_TRUE(List()->isVisible());
    const QRect row = List()->visualRect(Model()->index(3, 1));
    ASSERT_TRUE(List()->viewport()->rect().contains(row));
    const QImage list = List()->viewport()->grab().toImage();
    const QColor highlight = test::SurfaceColour(List()->viewport(), list.copy(row));
    EXPECT_NE(highlight, QColor(list.pixel(row.center() + QPoint(0, row.height()))));
    EXPECT_NE(highlight, QColor(list.pixel(row.center() - QPoint(0, row.height()))));
    EXPECT_TRUE(SaveScreenshot(main.get(), "main-coupon-list.png"));
    bool edited = false;
    OnEditor([&](TfrmCoupon* editor) {
        QTest::qWait(50);
        edited = true;
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->edtCouponCode()->text().toStdString(), "SALE1021");
        EXPECT_EQ(editor->edtCouponName()->text().toStdString(), "Newsletter, 40% off");
        for (QWidget* field : {static_cast<QWidget*>(editor->edtCouponName()),
                               static_cast<QWidget*>(editor->edtCouponCode()),
                               static_cast<QWidget*>(editor->edtURL())})
            EXPECT_TRUE(field->isVisible() && editor->rect().contains(field->geometry()));
        EXPECT_TRUE(SaveScreenshot(editor, "coupon-editor-edit.png"));
        editor->reject();
    });
    Click("SkinButton6");
    EXPECT_TRUE(edited);
    main.reset();

    WriteProfileString(File("settings.dat"), "Settings", "webserver",
                       "http://seller:secret@127.0.0.1:" +
                           std::to_string(testsupport::TLoopbackServer::UnusedPort()) + "/shop");
    main = std::make_unique<TfrmMain>();
    main->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->CouponList()->EmptyHint().isEmpty(); }, 30000));
    QTest::qWait(50);
    // The empty list says why in its own area, without the password.
    const QString hint = main->CouponList()->EmptyHint();
    EXPECT_FALSE(hint.isEmpty());
    EXPECT_FALSE(hint.contains("secret"));
    EXPECT_EQ(Model()->rowCount(), 0);
    const QImage empty = List()->viewport()->grab().toImage();
    const QColor base = test::SurfaceColour(List()->viewport(), empty);
    bool drawn = false;
    for (int y = 0; y < empty.height() && !drawn; ++y)
        for (int x = 0; x < empty.width() && !drawn; ++x)
            drawn = QColor(empty.pixel(x, y)) != base;
    EXPECT_TRUE(drawn) << "the hint is not drawn";
    EXPECT_TRUE(SaveScreenshot(main.get(), "main-empty-hint.png"));
}

} // namespace

namespace {

// One way a command can arrive while the list reloads.
struct TArrival {
    const char* Name;
    std::function<void()> Act;
};

// Whatever arrives while a request is in flight (a click, a shortcut, a
// double-click, the silent update check) starts no second request and opens
// no window; the busy cursor is gone afterwards.
TEST_F(CouponCommandsTest, EveryCommandDuringARequestStartsNothing) {
    std::atomic<bool> gate{false}, arrived{false};
    TFakeShop shop{kFour};
    TCouponServiceScript service([&](const TCouponRequest& r) {
        // The gated list request is answered only once the command arrived
        // (or after a generous while, so a broken case fails on its checks).
        for (int i = 0; r.Action() == "5" && gate && !arrived && i < 1000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return shop(r);
    });
    Start(service);
    Activate();
    auto key = [this](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [this, k, m] { QTest::keyClick(List(), k, m); };
    };
    auto click = [this](const char* button) { return [this, button] { Click(button); }; };
    const TArrival arrivals[] = {
        {"Refresh", click("SkinButton8")},
        {"F5", key(Qt::Key_F5)},
        {"Delete Selected", click("SkinButton3")},
        {"Delete key", key(Qt::Key_Delete)},
        {"Delete All", click("SkinButton4")},
        {"Add Coupon", click("SkinButton5")},
        {"Ctrl+N", key(Qt::Key_N, Qt::ControlModifier)},
        {"Edit Coupon", click("SkinButton6")},
        {"Enter", key(Qt::Key_Return)},
        {"double-click",
         [this] {
             const QPoint at = List()->visualRect(Model()->index(0, 1)).center();
             QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
         }},
        {"Statistics", click("btnStats")},
        {"Check Updates", click("btnUpdate")},
        {"silent update check", [this] { main->CheckForUpdates(true); }},
    };
    for (const TArrival& a : arrivals) {
        SCOPED_TRACE(a.Name);
        ASSERT_EQ(Model()->rowCount(), 4);
        Model()->SetChecked(0, true);
        Highlight(0);
        List()->setFocus();
        service.ClearRequests();
        // Any window that opens is closed again, and counted.
        TModalCounter modals([](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, main.get());
        bool wasInFlight = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!main->CouponService().Busy())
                return;
            poll.stop();
            wasInFlight = main->Dispatcher().InFlight();
            a.Act();
            arrived = true;
        });
        gate = true;
        arrived = false;
        poll.start();
        Click("SkinButton8");
        gate = false;
        poll.stop();
        EXPECT_TRUE(wasInFlight);
        EXPECT_TRUE(arrived);
        EXPECT_EQ(service.Actions(), (std::vector<std::string>{"5"}));
        EXPECT_EQ(modals.Count(), 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    }
}

} // namespace

namespace {

// A large list is decoded off the GUI thread while the window takes events:
// a command arriving then starts nothing either.
TEST_F(CouponCommandsTest, ACommandDuringAListDecodeStartsNothing) {
    TCouponServiceScript service(TFakeShop{kFour});
    Start(service);
    std::vector<TRecord> many;
    for (int i = 0; i < 4000; ++i)
        many.push_back(Coupon(std::to_string(i), "CODE" + std::to_string(i),
                              "A coupon with a name long enough to fill the reply"));
    const std::string reply = ListReplyOf(many);
    ASSERT_GE(reply.size(), 256u * 1024);
    bool refused = false;
    // Queued before the decode starts, so it runs while the decode is under way.
    QTimer::singleShot(0, main.get(), [&] {
        refused = main->Dispatcher().InFlight();
        Click("SkinButton8");
    });
    main->FillCouponList(reply);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_EQ(Model()->rowCount(), 4000);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

} // namespace
