// Drafts as the user saves, lists, deletes and reopens them on the send page, on real box
// files: the name dialog's rules, the list in key order with kinds and local dates, the delete
// confirmation, and a reopened draft leaving the box.

#include <QDateTime>
#include <QTest>

#include "payments_fixture.h"
#include "ui/forms/form.h"
#include "ui/payments/drafts_widget.h"
#include "ui/payments/send_dialogs.h"
#include "ui/payments/send_page.h"
#include "wallet/records/boxes.h"

using namespace pellar::ui;
namespace records = pellar::records;
namespace drafts = pellar::drafts;
using test::errorUnder;
using test::typeText;

namespace {

constexpr char kFill[] = "Please fill this field";

// Builds the timestamp from the wall clock of the machine's own time zone, so the dates the list
// shows can be written out literally in the tests and hold in whatever zone they run.
int64_t localTime(int year, int month, int day, int hour, int minute) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime).toSecsSinceEpoch();
}

// Puts a draft straight into the store, past the send page and the name dialog, so a test can set
// the kind and the time in seconds itself. Without `data` the draft holds an empty JSON object.
void storeDraft(const std::string& name, const std::string& type, int64_t timestamp,
                records::Json data = records::Json::object()) {
  drafts::storeDraftTransaction(
      std::make_shared<records::DraftTransaction>(name, std::move(data), type, timestamp));
}

// Reads one column of the list from top to bottom by the object name of its cells. A row without
// such a cell, or with a cell of another widget type, adds nothing, so the result comes out
// shorter than the row count and a comparison with the full list fails.
QStringList cellTexts(SendDraftsWidget* view, const char* cell) {
  QStringList out;
  for (QWidget* row : view->rows()) {
    QWidget* w = row->findChild<QWidget*>(cell);
    if (auto* elided = qobject_cast<ElidedLabel*>(w)) {
      // The full text is taken, not the painted one, so a name shortened to fit its column still
      // compares whole.
      out << elided->fullText();
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      out << label->text();
    }
  }
  return out;
}

}  // namespace

// QTest calls init() and cleanup() around each test function and, for those with a _data slot,
// around each row. Every case therefore starts from a new wallet fixture and a new window, and the
// counts of stored drafts refer to that case alone.
class DraftsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::WalletFixture> wallet_;
  // Declared after the wallet, so it is destroyed before it if both are still set when the object
  // goes; cleanup() closes them in the same order.
  std::unique_ptr<test::Window> window_;

  SendPage* page() { return window_->show<SendPage>(); }
  // The view is read right after the click, so the page has to switch to its drafts within the
  // click itself and not on a later turn of the event loop.
  SendDraftsWidget* openDrafts(SendPage* page) {
    test::click(page->draftsLink());
    return page->draftsView();
  }
  // Clicking Save Draft does not hand back the dialog, so it is looked for on the window with a
  // time limit. The callers check the result before they use it.
  DraftNameDialog* nameDialog() {
    return test::waitForDialog<DraftNameDialog>(window_->widget(), 3000);
  }

 private slots:
  void init() {
    wallet_ = std::make_unique<test::WalletFixture>();
    window_ = std::make_unique<test::Window>();
  }
  void cleanup() { test::closeWindowThenWallet(window_, wallet_); }

  void saveOnAnUntouchedFormAsksNothing() {
    SendPage* p = page();
    QCOMPARE(p->page(), SendPage::Page::bank);
    test::click(p->form()->saveDraftButton());
    // Gives a dialog that opens late the time to appear; checked at once, its absence would prove
    // nothing.
    QTest::qWait(50);
    QVERIFY(!topDialog(window_->widget()));
    QCOMPARE(records::draftTransactionBox().length(), size_t(0));
  }

  void saveAUserDraft() {
    SendPage* p = page();
    test::click(p->userTab());
    QCOMPARE(p->page(), SendPage::Page::user);
    test::fill(p->form(), {{Fields::creditorPartyName, "Bob Imports"},
                           {Fields::debitorPartyName, "Alice"},
                           {Fields::message, "Pay on Friday"}});
    // The clock is read before the save and again after the snack bar, and the stored time has to
    // fall between the two readings.
    const int64_t before = QDateTime::currentSecsSinceEpoch();
    test::click(p->form()->saveDraftButton());
    DraftNameDialog* dialog = nameDialog();
    QVERIFY(dialog);
    QVERIFY(typeText(dialog, Fields::draftName, "Friday payment"));
    test::click(dialog->confirmButton());
    QVERIFY(test::waitFor([&] { return test::snackText(window_->widget()) == "Draft Saved"; }));
    QVERIFY(test::snackCoversNoControl(window_->widget()));
    const int64_t after = QDateTime::currentSecsSinceEpoch();
    const auto draft = drafts::getDraftTransaction("Friday payment");
    QVERIFY(draft);
    QCOMPARE(draft->type, std::string("user"));
    // The dumped text is compared, so the order of the keys counts as well: debitorPartyName comes
    // first as in the form, where an alphabetical order would start with creditorPartyName. Inputs
    // nobody typed into have no key at all.
    QCOMPARE(
        QString::fromStdString(draft->data.dump()),
        QString(
            R"({"debitorPartyName":"Alice","creditorPartyName":"Bob Imports","message":"Pay on Friday"})"));
    // Times are whole seconds, so one second of slack is allowed at the end: with `after` at 1000,
    // a draft stamped 1001 still passes.
    QVERIFY(draft->timestamp >= before && draft->timestamp <= after + 1);
    // The form is empty again.
    QCOMPARE(p->form()->form()->value("debitorPartyName"), std::nullopt);
    // Both sides of an input are checked: the form's value is gone (nullopt, not an empty string)
    // and the editor on screen shows nothing.
    QCOMPARE(test::textOf(p->form(), Fields::message), QString());
  }

  void draftNameRules_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << "" << kFill;
    QTest::newRow("in use") << "Payroll" << kDraftNameInUse;
    // The euro sign takes three bytes in UTF-8, so 85 of them make 255 bytes and the "x" makes
    // 256. That is just 86 characters: the limit counts bytes, not characters.
    QTest::newRow("256 bytes") << QString::fromUtf8("\xE2\x82\xAC").repeated(85) + "x"
                               << kDraftNameTooLong;
  }
  // "Payroll" is stored before every row, which gives the "in use" row its clash and makes a box
  // of length 1 at the end mean that nothing was added.
  void draftNameRules() {
    QFETCH(QString, name);
    QFETCH(QString, error);
    storeDraft("Payroll", "bank", 1'700'000'000);
    SendPage* p = page();
    // One typed value is needed here, since an untouched form opens no name dialog.
    QVERIFY(typeText(p->form(), Fields::creditor, "CDTRDEFF"));
    test::click(p->form()->saveDraftButton());
    DraftNameDialog* dialog = nameDialog();
    QVERIFY(dialog);
    // The "empty" row leaves the input untouched and confirms straight away.
    if (!name.isEmpty()) QVERIFY(typeText(dialog, Fields::draftName, name));
    test::click(dialog->confirmButton());
    QCOMPARE(errorUnder(dialog, Fields::draftName), error);
    // A refused name keeps the same dialog on top, so the user can correct it.
    QCOMPARE(topDialog(window_->widget()), dialog);
    // Dismissed: nothing stored and the form keeps its values.
    dialog->dismiss();
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    QCOMPARE(records::draftTransactionBox().length(), size_t(1));
    QCOMPARE(test::textOf(p->form(), Fields::creditor), QString("CDTRDEFF"));
  }

  // The accepted side of the limit whose refused side is the "256 bytes" row above: one byte less
  // and the draft is stored.
  void aNameOf255BytesIsAccepted() {
    SendPage* p = page();
    QVERIFY(typeText(p->form(), Fields::debitor, "DBTRGB2L"));
    test::click(p->form()->saveDraftButton());
    DraftNameDialog* dialog = nameDialog();
    QVERIFY(dialog);
    const QString name = QString::fromUtf8("\xE2\x82\xAC").repeated(85);
    QCOMPARE(name.toUtf8().size(), 255);
    QVERIFY(typeText(dialog, Fields::draftName, name));
    test::click(dialog->confirmButton());
    QVERIFY(test::waitFor([&] { return drafts::getDraftTransaction(name) != nullptr; }));
    // The kind comes from the tab the form was on, and the page opens on the bank form.
    QCOMPARE(drafts::getDraftTransaction(name)->type, std::string("bank"));
  }

  void noDraftsSaved() {
    SendDraftsWidget* view = openDrafts(page());
    QVERIFY(view);
    QVERIFY(!view->isLoading());
    // The header row stays in place over the line that says there is nothing to list.
    QVERIFY(view->headerRow()->isVisible());
    QVERIFY(view->emptyLine()->isVisible());
    QCOMPARE(view->emptyLine()->text(), QString("No Drafts Saved =["));
    QVERIFY(view->rows().empty());
  }

  // Stored as b, a, C and expected as C, a, b: the comparison is case-sensitive, and capitals come
  // before small letters.
  void theListInKeyOrderWithKindsAndLocalDates() {
    storeDraft("b", "bank", localTime(2024, 3, 5, 14, 7));
    storeDraft("a", "user", localTime(2024, 3, 5, 0, 30));
    storeDraft("C", "user", localTime(2023, 12, 31, 12, 0));
    SendDraftsWidget* view = openDrafts(page());
    QVERIFY(view);
    QVERIFY(!view->emptyLine()->isVisible());
    QCOMPARE(cellTexts(view, "draftNameCell"), (QStringList{"C", "a", "b"}));
    QCOMPARE(cellTexts(view, "draftTypeCell"), (QStringList{"USER", "USER", "BANK"}));
    // The three times cover the turns of a 12-hour clock: noon is 12:00 PM, 00:30 becomes 12:30 AM
    // and 14:07 becomes 02:07 PM.
    QCOMPARE(
        cellTexts(view, "draftDateCell"),
        (QStringList{"31 Dec 2023, 12:00 PM", "05 Mar 2024, 12:30 AM", "05 Mar 2024, 02:07 PM"}));
  }

  void deleteAsksFirst() {
    storeDraft("first", "bank", 1'700'000'000);
    storeDraft("second", "user", 1'700'000'100);
    SendDraftsWidget* view = openDrafts(page());
    QCOMPARE(view->rows().size(), size_t(2));
    // Looks the button up afresh on each call, so no pointer to a row is kept while the list may
    // change.
    auto deleteButtonOf = [&](int row) {
      return view->rows()[static_cast<size_t>(row)]->findChild<QPushButton*>("deleteDraftButton");
    };
    // Cancel, and a tap outside, keep the draft.
    test::click(deleteButtonOf(0));
    auto* confirm = test::waitForDialog<ConfirmDialog>(window_->widget());
    QVERIFY(confirm);
    QVERIFY(confirm->findChild<QLabel*>("title"));
    QCOMPARE(confirm->findChild<QLabel*>("title")->text(), QString("Are you sure?"));
    test::click(confirm->cancelButton());
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    test::click(deleteButtonOf(0));
    confirm = test::waitForDialog<ConfirmDialog>(window_->widget());
    // The click goes to the dialog widget itself, four pixels in from its top left corner. The
    // widget reaches beyond the box it shows, so this point counts as outside the box and closes
    // it like Cancel.
    QTest::mouseClick(confirm, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    QVERIFY(drafts::getDraftTransaction("first"));
    QCOMPARE(view->rows().size(), size_t(2));

    test::click(deleteButtonOf(0));
    confirm = test::waitForDialog<ConfirmDialog>(window_->widget());
    test::click(confirm->yesButton());
    QVERIFY(test::waitFor([&] { return test::snackText(window_->widget()) == "Draft Deleted!"; }));
    // The row's removal is waited for separately from the snack bar, so the test does not depend
    // on which of them comes first.
    QVERIFY(test::waitFor([&] { return view->rows().size() == 1; }));
    QVERIFY(!drafts::getDraftTransaction("first"));
    QCOMPARE(cellTexts(view, "draftNameCell"), (QStringList{"second"}));
  }

  void openingADraftShowsItsFormAndTakesItOutOfTheBox_data() {
    QTest::addColumn<QString>("type");
    QTest::newRow("user") << "user";
    QTest::newRow("bank") << "bank";
  }
  void openingADraftShowsItsFormAndTakesItOutOfTheBox() {
    QFETCH(QString, type);
    // Each kind gets a key that its own form has. Inside the raw string \n is a JSON escape, so
    // after parsing the value holds a real line break, which the multi-line input must bring back.
    records::Json data =
        type == "user"
            ? records::Json::parse(
                  R"({"debitorPartyName":"Alice","amount":"12","remmitanceInformation":"Two\nlines"})")
            : records::Json::parse(
                  R"({"debitor":"DBTRGB2L","amount":"12","remmitanceInformation":"Two\nlines"})");
    storeDraft("kept", "bank", 1'600'000'000);
    storeDraft("reopen", type.toStdString(), 1'700'000'000, data);
    SendPage* p = page();
    SendDraftsWidget* view = openDrafts(p);
    QCOMPARE(cellTexts(view, "draftNameCell"), (QStringList{"kept", "reopen"}));
    // Row 1 is "reopen", because "kept" sorts before it.
    test::click(view->rows()[1]->findChild<QPushButton*>("openDraftButton"));
    QVERIFY(test::waitFor([&] { return p->form() != nullptr; }));
    QCOMPARE(p->page(), type == "user" ? SendPage::Page::user : SendPage::Page::bank);
    // The stored kind is lower case while the form reports its type in capitals, hence the
    // conversion.
    QCOMPARE(p->form()->type(), type.toUpper());
    for (const auto& [name, value] : data.items()) {
      QCOMPARE(test::textOf(p->form(), *fieldFromName(QString::fromStdString(name))),
               QString::fromStdString(value.get<std::string>()));
    }
    // The draft leaves the box when it is opened, not when the form is later sent or saved.
    QVERIFY(!drafts::getDraftTransaction("reopen"));
    // The list is opened again and its pointer taken anew, since the page has shown another view
    // in between.
    view = openDrafts(p);
    QCOMPARE(cellTexts(view, "draftNameCell"), (QStringList{"kept"}));
  }

  // A reopened draft's values are the form's starting values, and saving resets the form to those,
  // not to blank. The amount opens as 5, is changed to 9 and stored as 9, after which the input
  // shows 5 again.
  void savingAReopenedDraftReturnsTheFormToIt() {
    storeDraft("template", "bank", 1'700'000'000,
               records::Json::parse(R"({"creditor":"CDTRDEFF","amount":"5"})"));
    SendPage* p = page();
    SendDraftsWidget* view = openDrafts(p);
    test::click(view->rows()[0]->findChild<QPushButton*>("openDraftButton"));
    QVERIFY(test::waitFor([&] { return p->form() != nullptr; }));
    QVERIFY(typeText(p->form(), Fields::amount, "9"));
    test::click(p->form()->saveDraftButton());
    DraftNameDialog* dialog = nameDialog();
    QVERIFY(dialog);
    QVERIFY(typeText(dialog, Fields::draftName, "template"));  // free again once opened
    test::click(dialog->confirmButton());
    QVERIFY(test::waitFor([&] { return drafts::getDraftTransaction("template") != nullptr; }));
    QCOMPARE(drafts::getDraftTransaction("template")->data.at("amount").get<std::string>(),
             std::string("9"));
    QVERIFY(test::waitFor([&] { return test::textOf(p->form(), Fields::amount) == "5"; }));
    QCOMPARE(test::textOf(p->form(), Fields::creditor), QString("CDTRDEFF"));
  }

  // Leaving a tab and coming back does not keep what was typed: the bank form returns with no text
  // in the editor and no value in the form.
  void aChangeOfViewShowsANewEmptyForm() {
    SendPage* p = page();
    QVERIFY(typeText(p->form(), Fields::debitor, "DBTRGB2L"));
    test::click(p->userTab());
    QVERIFY(qobject_cast<SendUserWidget*>(p->view()));
    test::click(p->bankTab());
    QVERIFY(qobject_cast<SendBankWidget*>(p->view()));
    QCOMPARE(test::textOf(p->form(), Fields::debitor), QString());
    QCOMPARE(p->form()->form()->value("debitor"), std::nullopt);
  }
};

QTEST_MAIN(DraftsTest)
#include "drafts_test.moc"
