// The institution input of the send forms against a loopback stand-in of the lookup service:
// search with each kind of reply, VIEW and EDIT, the institution popup's CONFIRM and its
// rules, and the read-only labelled values whose party fields open the popup.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "fake_lookup_server.h"
#include "payments_fixture.h"
#include "ui/forms/form.h"
#include "ui/payments/institution_popup.h"
#include "ui/payments/payment_inputs.h"
#include "ui/payments/send_forms.h"
#include "ui/widgets/progress_indicator.h"
#include "wallet/records/boxes.h"

using namespace pellar::ui;
namespace records = pellar::records;
using pellar::test::FakeLookupServer;
using test::errorOf;
using test::errorUnder;
using test::typeText;
// Registers Fields with Qt's metatypes so a data table can have a column of it, then drives the
// debitor input of a bank form through its search, view and edit buttons. Before a case, init
// opens a wallet, starts the loopback server and names it in the settings; the case then shows a
// form, types a code and clicks. What comes back is read in four places: the popup's inputs, the
// error text under a field, the snack bar and the server's list of requests. Whether a record was
// written is checked in the wallet's store, not on the screen. The last case leaves the form out
// and shows labelled values directly in the window.
Q_DECLARE_METATYPE(pellar::ui::Fields)

namespace {

// Compared as a whole with the text under an input, both on the form (a search on an empty input)
// and in the popup (an empty Bank Id), so the two places must keep the same wording.
constexpr char kFill[] = "Please fill this field";

// Asks the wallet's store directly, past the widgets. A null result means no record under this
// exact code, which the cases use to show that nothing was written.
std::shared_ptr<records::InstitutionDetails> stored(const std::string& bic) {
  return pellar::institutionDetails::getInstitutionDetails(bic);
}

// Puts a record in the store without going through a popup. The fixed address is what the expected
// lists repeat: a popup on this record reads bic, name, "1 Main Street", "AB1 2CD", "Leeds", "GB".
void store(const std::string& bic, const std::string& name) {
  pellar::institutionDetails::storeInstitutionDetails(std::make_shared<records::InstitutionDetails>(
      bic, name, std::string("1 Main Street"), std::string("AB1 2CD"), std::string("Leeds"),
      std::string("GB")));
}

// The six values a popup shows, in row order.
QStringList popupValues(PopupInstitution* popup) {
  // The inputs are found by object name, so this works on editable and read-only popups alike.
  QStringList values;
  // The order here is the order of the expected lists in the cases: city comes before country.
  for (Fields f : {Fields::bankId, Fields::name, Fields::bankAddress, Fields::postCode,
                   Fields::city, Fields::country}) {
    auto* edit = popup->findChild<QLineEdit*>(fieldName(f));
    values << (edit ? edit->text() : QStringLiteral("<none>"));
  }
  return values;
}

// The click is sent to the dialog widget itself, at a point near its top left corner, which lies
// outside the popup's content. It closes a read-only popup and leaves an editable one open.
void clickOutside(QWidget* dialog) {
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
}

}  // namespace

// Qt Test calls init and cleanup around each row of a data table as well as around each plain
// case, so a record stored by one row is gone in the next. Cases may therefore count on an empty
// box and an empty request list at their start.
class InstitutionLookupTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::WalletFixture> wallet_;
  std::unique_ptr<FakeLookupServer> server_;
  // Declared after the wallet and the server, so that it is also destroyed before them should
  // cleanup not have run.
  std::unique_ptr<test::Window> window_;

  // Adds a new bank form to the window and returns its debitor input, found by object name. A case
  // calls it once: an earlier form is not removed, and a search by field name through the window
  // would then meet two inputs of the same name.
  SendInstitutionField* debitorInput(SendFormWidget** formOut = nullptr) {
    auto* form = window_->show<SendBankWidget>(std::nullopt);
    if (formOut) *formOut = form;
    return form->findChild<SendInstitutionField*>("SendInstitutionField:debitor");
  }
  // Waits up to 3 seconds for the dialog to appear. Callers check the result before using it.
  PopupInstitution* popup() {
    return test::waitForDialog<PopupInstitution>(window_->widget(), 3000);
  }

 private slots:
  void init() {
    // The order matters: the server must be running before its address can go into the settings,
    // and the settings are in place before a window or form exists.
    wallet_ = std::make_unique<test::WalletFixture>();
    server_ = std::make_unique<FakeLookupServer>();
    pellar::settings::applyCommandLine({"pellarx", "--lookup-url", server_->baseUrl()});
    window_ = std::make_unique<test::Window>();
  }
  void cleanup() {
    // The widgets go first, because they work on the wallet's boxes and on the server.
    window_.reset();
    // One turn of the event loop runs the deferred deletes of the widgets while the wallet is
    // still open.
    QTest::qWait(0);
    // Drops the address of the loopback server from the settings before that server stops, so that
    // nothing set here reaches the next case.
    pellar::settings::applyCommandLine({});
    server_.reset();
    wallet_.reset();
  }

  void searchWithAnEmptyInputAsksForIt() {
    auto* input = debitorInput();
    test::click(input->searchButton());
    QCOMPARE(errorOf(window_->widget(), Fields::debitor), QString(kFill));
    // The error is there at once, but a request would take a moment to arrive. Without this pause
    // the empty list below would prove little.
    QTest::qWait(50);
    QVERIFY(server_->requests().empty());
  }

  // Status and body are what the server answers, storedLocally says whether "Local Bank" is in the
  // wallet under the same code. Together the rows fix which source wins: the service's answer
  // first, the stored record when the service does not know the code, and no popup when the lookup
  // itself fails.
  void searchReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("storedLocally");
    QTest::addColumn<QStringList>("popup");  // empty: no popup
    // The start of the expected snack bar text; an empty value means that no text may be shown at
    // all.
    QTest::addColumn<QString>("snack");
    // The arguments end with country and then city, the reverse of the popup's rows: "GB", "Leeds"
    // here is read back as "Leeds", "GB" below.
    const QByteArray found = FakeLookupServer::institutionBody(
        "DBTRGB2L", "Found Bank", "3 High Street", "LS1 1AA", "GB", "Leeds");
    QTest::newRow("found") << 200 << found << false
                           << QStringList{"DBTRGB2L", "Found Bank", "3 High Street",
                                          "LS1 1AA",  "Leeds",      "GB"}
                           << QString();
    // Both sources know the code. The popup must show "Found Bank" from the service and not "Local
    // Bank" from the wallet.
    QTest::newRow("found, not the stored one")
        << 200 << found << true
        << QStringList{"DBTRGB2L", "Found Bank", "3 High Street", "LS1 1AA", "Leeds", "GB"}
        << QString();
    // A 404 falls back to the stored record without a message, so the expected address is the one
    // that store() writes.
    QTest::newRow("unknown to the service, stored here")
        << 404 << QByteArray(R"({"message":"not found"})") << true
        << QStringList{"DBTRGB2L", "Local Bank", "1 Main Street", "AB1 2CD", "Leeds", "GB"}
        << QString();
    QTest::newRow("unknown everywhere") << 404 << QByteArray(R"({"message":"not found"})") << false
                                        << QStringList{} << QString("Not Found");
    // A lookup that fails for another reason than "not found" says so.
    QTest::newRow("success without data is a failure")
        << 200 << QByteArray(R"({"success":true})") << true << QStringList{}
        << QString("The bank-code lookup");
    // A record is stored in this row too, yet no popup is expected: the fallback is for an unknown
    // code and must not hide a service that is out of order.
    QTest::newRow("an error page is a failure")
        << 502 << QByteArray("<html>Bad gateway</html>") << true << QStringList{}
        << QString("The bank-code lookup");
  }
  void searchReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, storedLocally);
    QFETCH(QStringList, popup);
    QFETCH(QString, snack);
    // Stored before the form is made and the search starts, so the record is there whenever the
    // search looks for it.
    if (storedLocally) store("DBTRGB2L", "Local Bank");
    server_->setReply({status, "application/json", body});
    auto* input = debitorInput();
    QVERIFY(typeText(window_->widget(), Fields::debitor, "DBTRGB2L"));
    // The spy is connected before the click; a search that ends quickly would otherwise emit its
    // signal unseen.
    QSignalSpy finished(input, &SendInstitutionField::searchFinished);
    test::click(input->searchButton());
    QVERIFY(finished.wait(5000));
    QVERIFY(!input->isSearching());
    QCOMPARE(server_->requests().size(), size_t(1));
    // The typed code is the last part of the path, and the count above shows that one click makes
    // one request.
    QCOMPARE(server_->requests().front().target, QByteArray("/v1/swifts/DBTRGB2L"));
    // The column fetched above hides the method of the same name, hence this->. The wait is left
    // out where no popup is expected, which would cost its full 3 seconds.
    PopupInstitution* shown = popup.isEmpty() ? nullptr : this->popup();
    if (popup.isEmpty()) {
      // Gives a popup that should not come the time to appear before its absence is checked.
      QTest::qWait(50);
      QVERIFY(!topDialog(window_->widget()));
    } else {
      QVERIFY(shown);
      QCOMPARE(shown->title(), QString("Debitor"));
      QVERIFY(shown->isEditable());
      QCOMPARE(popupValues(shown), popup);
    }
    if (snack.isEmpty()) {
      QCOMPARE(test::snackText(window_->widget()), QString());
    } else {
      // A failure's text goes on after the expected words, so its start is compared. "Not Found"
      // passes the same check.
      QVERIFY2(test::snackText(window_->widget()).startsWith(snack),
               qPrintable(test::snackText(window_->widget())));
    }
  }

  // Without a lookup service the search says what to set, and asks nobody.
  void searchWithoutAServiceSaysWhatToSet() {
    QTemporaryDir folder;
    // The settings file named here does not exist and no lookup address is given, so the service
    // is left unconfigured although the loopback server is running.
    pellar::settings::applyCommandLine({"pellarx", "--settings", folder.filePath("none.ini")});
    auto* input = debitorInput();
    QVERIFY(typeText(window_->widget(), Fields::debitor, "DBTRGB2L"));
    QSignalSpy finished(input, &SendInstitutionField::searchFinished);
    test::click(input->searchButton());
    // With nobody to ask, the search may finish inside the click. Waiting for a signal that has
    // already come would run into the time limit, so the count is looked at first.
    QVERIFY(finished.count() == 1 || finished.wait(5000));
    // Done ahead of the checks, because a failed check returns from the function at once, and the
    // temporary folder named in the settings goes with it.
    pellar::settings::applyCommandLine({"pellarx", "--lookup-url", server_->baseUrl()});
    QCOMPARE(test::snackText(window_->widget()),
             QString("The bank-code lookup service is not configured: set lookup/baseUrl in the "
                     "settings"));
    QVERIFY(server_->requests().empty());
    QVERIFY(!topDialog(window_->widget()));
  }

  // A "Please fill this field" left by a search on the empty input goes once the input is
  // filled, before the next search answers.
  void aStaleMessageGoesWhenTheBicIsTyped() {
    auto* input = debitorInput();
    test::click(input->searchButton());
    QCOMPARE(errorOf(window_->widget(), Fields::debitor), QString(kFill));
    QVERIFY(typeText(window_->widget(), Fields::debitor, "DBTRGB2L"));
    // No second search has been started, so it is the typing alone that took the message away.
    QCOMPARE(errorOf(window_->widget(), Fields::debitor), QString());
  }

  // Follows one record from the reply through the popup to the store: nothing is written while the
  // popup is open, and CONFIRM both writes the record and hands its code back to the input.
  void aFoundInstitutionIsStoredOnlyOnConfirm() {
    server_->setReply({200, "application/json",
                       FakeLookupServer::institutionBody("DBTRGB2L", "Found Bank", "3 High Street",
                                                         "LS1 1AA", "GB", "Leeds")});
    auto* input = debitorInput();
    // Typed in lower case on purpose, while the reply has capitals. The final check can then tell
    // the service's code from the typed one.
    QVERIFY(typeText(window_->widget(), Fields::debitor, "dbtrgb2l"));
    test::click(input->searchButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    QVERIFY(!stored("DBTRGB2L"));
    // A tap outside does not close an editable popup.
    clickOutside(shown);
    QCOMPARE(topDialog(window_->widget()), shown);
    test::click(shown->confirmButton());
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    const auto record = stored("DBTRGB2L");
    QVERIFY(record);
    QCOMPARE(record->name, std::optional<std::string>("Found Bank"));
    // The input takes the confirmed BIC (the service's, not the one typed).
    QVERIFY(test::waitFor(
        [&] { return test::textOf(window_->widget(), Fields::debitor) == "DBTRGB2L"; }));
  }

  // Covers two lookups in flight at once from the same input. The indicator belongs to the button,
  // not to a single lookup, so it is checked while the first is open and again when both have
  // ended.
  void lookupsUnderWayShowProgressAndEachAnswers() {
    server_->setReply({404, "application/json", R"({"message":"not found"})"});
    // Keeps the replies back until release(), so the first lookup is certain to be open still when
    // the second starts.
    server_->hold();
    auto* input = debitorInput();
    QVERIFY(typeText(window_->widget(), Fields::debitor, "AAAAGB2L"));
    test::click(input->searchButton());
    QVERIFY(test::waitFor([&] { return server_->requests().size() == 1; }));
    QVERIFY(input->isSearching());
    QVERIFY(input->searchButton()->findChild<ProgressIndicator*>()->isVisible());
    // The input and its buttons stay usable: a second search starts a second lookup.
    QVERIFY(typeText(window_->widget(), Fields::debitor, "BBBBGB2L"));
    test::click(input->searchButton());
    QVERIFY(test::waitFor([&] { return server_->requests().size() == 2; }));
    // Created while both replies are held, so neither signal can be missed and the count must
    // reach exactly 2.
    QSignalSpy finished(input, &SendInstitutionField::searchFinished);
    server_->release();
    QVERIFY(test::waitFor([&] { return finished.count() == 2; }));
    QVERIFY(!input->isSearching());
    QVERIFY(!input->searchButton()->findChild<ProgressIndicator*>()->isVisible());
    QCOMPARE(server_->requests()[1].target, QByteArray("/v1/swifts/BBBBGB2L"));
    QCOMPARE(test::snackText(window_->widget()), QString("Not Found"));
  }

  void viewShowsAStoredInstitutionReadOnly() {
    store("DBTRGB2L", "Local Bank");
    auto* input = debitorInput();
    QVERIFY(typeText(window_->widget(), Fields::debitor, "DBTRGB2L"));
    test::click(input->viewButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    QVERIFY(!shown->isEditable());
    QVERIFY(!shown->confirmButton());
    QVERIFY(!shown->cancelButton());
    // Besides the missing CONFIRM and CANCEL, the popup may hold no push button at all, so a click
    // outside is how this case closes it.
    QVERIFY(shown->findChildren<QPushButton*>().isEmpty());
    QCOMPARE(popupValues(shown),
             (QStringList{"DBTRGB2L", "Local Bank", "1 Main Street", "AB1 2CD", "Leeds", "GB"}));
    for (auto* edit : shown->findChildren<QLineEdit*>()) QVERIFY(!edit->isEnabled());
    clickOutside(shown);
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    // VIEW reads the wallet and never turns to the service, even with one configured.
    QVERIFY(server_->requests().empty());
  }

  // An empty input and a code without a record end in the same message, and VIEW does not mark the
  // field as a search does.
  void viewWithoutARecordSaysSo_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("nothing typed") << QString();
    QTest::newRow("no record") << "NONEGB2L";
  }
  void viewWithoutARecordSaysSo() {
    QFETCH(QString, typed);
    auto* input = debitorInput();
    if (!typed.isEmpty()) QVERIFY(typeText(window_->widget(), Fields::debitor, typed));
    test::click(input->viewButton());
    QCOMPARE(test::snackText(window_->widget()), QString("No Data Available to View"));
    QCOMPARE(SnackBar::current(window_->widget())->duration(), std::chrono::milliseconds(1000));
    QVERIFY(!topDialog(window_->widget()));
  }

  void editOnAnEmptyInputMakesANewInstitution() {
    auto* input = debitorInput();
    test::click(input->editButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    QCOMPARE(popupValues(shown), (QStringList{"", "", "", "", "", ""}));
    QVERIFY(typeText(shown, Fields::bankId, "ABCDGB2L"));
    QVERIFY(typeText(shown, Fields::country, "GB"));
    test::click(shown->confirmButton());
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    const auto record = stored("ABCDGB2L");
    QVERIFY(record);
    QCOMPARE(record->country, std::optional<std::string>("GB"));
    // An input left empty is stored as no value rather than as an empty text.
    QCOMPARE(record->name, std::nullopt);
    QVERIFY(test::waitFor(
        [&] { return test::textOf(window_->widget(), Fields::debitor) == "ABCDGB2L"; }));
  }

  // The Bank Id is the key of the record. Confirming under a changed one adds a second record with
  // the other values carried over, and the record under "ABCDGB2L" stays as it was.
  void editUnderANewBankIdKeepsTheFirstRecord() {
    store("ABCDGB2L", "First Bank");
    auto* input = debitorInput();
    QVERIFY(typeText(window_->widget(), Fields::debitor, "ABCDGB2L"));
    test::click(input->editButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    QCOMPARE(popupValues(shown).first(), QString("ABCDGB2L"));
    QVERIFY(typeText(shown, Fields::bankId, "ABCDGB2LXXX"));
    test::click(shown->confirmButton());
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    QVERIFY(stored("ABCDGB2L"));
    QCOMPARE(stored("ABCDGB2LXXX")->name, std::optional<std::string>("First Bank"));
    QVERIFY(test::waitFor(
        [&] { return test::textOf(window_->widget(), Fields::debitor) == "ABCDGB2LXXX"; }));
  }

  // The typed code fills the Bank Id and the other five rows stay empty. CANCEL writes nothing and
  // leaves the text of the input alone.
  void editOnAnUnknownBicStartsFromIt() {
    auto* input = debitorInput();
    QVERIFY(typeText(window_->widget(), Fields::debitor, "NEWBGB2L"));
    test::click(input->editButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    QCOMPARE(popupValues(shown), (QStringList{"NEWBGB2L", "", "", "", "", ""}));
    test::click(shown->cancelButton());
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    QVERIFY(!stored("NEWBGB2L"));
    QVERIFY(test::waitFor(
        [&] { return test::textOf(window_->widget(), Fields::debitor) == "NEWBGB2L"; }));
  }

  // Each row breaks one rule and expects the message under that input, with an empty text under
  // the other.
  void confirmRefusesWhatCannotBeStored_data() {
    QTest::addColumn<QString>("bankId");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("bankIdError");
    QTest::addColumn<QString>("countryError");
    const QString e = QString::fromUtf8("\xC3\xA9");  // 2 bytes of UTF-8
    QTest::newRow("no Bank Id") << ""
                                << "GB" << kFill << "";
    QTest::newRow("lower-case country") << "ABCDGB2L"
                                        << "gb"
                                        << ""
                                        << "Invalid Data";
    QTest::newRow("three-letter country") << "ABCDGB2L"
                                          << "GBR"
                                          << ""
                                          << "Invalid Data";
    // 128 letters of 2 bytes make 256 bytes. The text is refused although it has only 128
    // characters, so the limit counts bytes of UTF-8.
    QTest::newRow("Bank Id of 256 bytes")
        << QString(e).repeated(128) << "GB" << kBankIdTooLong << "";
  }
  void confirmRefusesWhatCannotBeStored() {
    QFETCH(QString, bankId);
    QFETCH(QString, country);
    QFETCH(QString, bankIdError);
    QFETCH(QString, countryError);
    auto* input = debitorInput();
    test::click(input->editButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    if (!bankId.isEmpty()) QVERIFY(typeText(shown, Fields::bankId, bankId));
    QVERIFY(typeText(shown, Fields::country, country));
    // Called directly, not by a click, because its result tells whether the popup accepted the
    // values.
    QVERIFY(!shown->confirm());
    QCOMPARE(topDialog(window_->widget()), shown);
    QCOMPARE(errorUnder(shown, Fields::bankId), bankIdError);
    QCOMPARE(errorUnder(shown, Fields::country), countryError);
    // The whole box is counted, so a record written under some other key would be noticed too.
    QCOMPARE(pellar::records::institutionDetailsBox().length(), size_t(0));
  }

  // The receiver's schema takes an institution's texts up to a length; a longer one is
  // refused under its input, the longest is stored.
  void detailsLongerThanTheSchemaTakesAreRefused_data() {
    QTest::addColumn<Fields>("field");
    QTest::addColumn<int>("longest");
    QTest::newRow("name") << Fields::name << 140;
    QTest::newRow("address line") << Fields::bankAddress << 70;
    QTest::newRow("post code") << Fields::postCode << 16;
    QTest::newRow("city") << Fields::city << 35;
  }
  void detailsLongerThanTheSchemaTakesAreRefused() {
    QFETCH(Fields, field);
    QFETCH(int, longest);
    auto* input = debitorInput();
    test::click(input->editButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    QVERIFY(typeText(shown, Fields::bankId, "ABCDGB2L"));
    // One character over the limit first: a name of 141 letters is refused, and after it one of
    // 140 is stored. The popup stays open after a refusal, so the same input can be filled again.
    QVERIFY(typeText(shown, field, QString(longest + 1, 'x')));
    QVERIFY(!shown->confirm());
    QCOMPARE(errorUnder(shown, field), QString("Invalid Data"));
    QCOMPARE(pellar::records::institutionDetailsBox().length(), size_t(0));
    QVERIFY(typeText(shown, field, QString(longest, 'x')));
    QVERIFY(shown->confirm());
    QVERIFY(stored("ABCDGB2L"));
  }

  // The other side of the 256-byte refusal: 127 letters of 2 bytes and one "A" make 254 + 1 = 255
  // bytes, the longest Bank Id that is stored.
  void aBankIdOf255BytesIsStored() {
    auto* input = debitorInput();
    test::click(input->editButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    const QString bankId = QString::fromUtf8("\xC3\xA9").repeated(127) + "A";
    QCOMPARE(bankId.toUtf8().size(), 255);
    QVERIFY(typeText(shown, Fields::bankId, bankId));
    QVERIFY(shown->confirm());
    QVERIFY(stored(bankId.toStdString()));
  }

  // A mark speaks of what its field holds: it goes as soon as the field changes, and the
  // marks of fields left alone stay.
  void aMarkGoesWhenItsFieldChanges() {
    auto* input = debitorInput();
    test::click(input->editButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    QVERIFY(typeText(shown, Fields::bankId, "ABCDGB2L"));
    QVERIFY(typeText(shown, Fields::country, "gb"));
    QVERIFY(!shown->confirm());
    QCOMPARE(errorUnder(shown, Fields::country), QString("Invalid Data"));
    QVERIFY(typeText(shown, Fields::country, "GB"));
    QCOMPARE(errorUnder(shown, Fields::country), QString());
    // Emptying the field and confirming again moves the mark: the Bank Id now has one, and the
    // corrected country must not get its old one back.
    QVERIFY(typeText(shown, Fields::bankId, ""));
    QVERIFY(!shown->confirm());
    QCOMPARE(errorUnder(shown, Fields::bankId), QString(kFill));
    QCOMPARE(errorUnder(shown, Fields::country), QString());
    // A single letter is no valid country either, but the field is not judged while it is typed
    // in. What matters here is that the mark of the Bank Id survives a change in the other field.
    QVERIFY(typeText(shown, Fields::country, "G"));
    QCOMPARE(errorUnder(shown, Fields::bankId), QString(kFill));
    QVERIFY(typeText(shown, Fields::country, "GB"));
    QVERIFY(typeText(shown, Fields::bankId, "ABCDGB2L"));
    QVERIFY(shown->confirm());
    QCOMPARE(stored("ABCDGB2L")->country, std::optional<std::string>("GB"));
  }

  void labelledValuesOpenThePartysInstitution() {
    auto* host = new QWidget(window_->widget());
    window_->widget()->layout()->addWidget(host);
    auto* layout = new QVBoxLayout(host);
    // Street, post code and city have no value here, and the popup shows them as empty texts.
    auto details = std::make_shared<records::InstitutionDetails>(
        "INGAGB2L", std::string("Instructing Bank"), std::nullopt, std::nullopt, std::nullopt,
        std::string("GB"));
    auto* withDetails =
        new TextFieldWithHeader(Fields::instructingAgent, "INGAGB2L", details, std::nullopt, host);
    // A party without details still has its info button, and the popup it opens has six empty
    // rows. In contrast, the amount and the message have no button.
    auto* without =
        new TextFieldWithHeader(Fields::creditor, "CDTRDEFF", nullptr, std::nullopt, host);
    auto* amount = new TextFieldWithHeader(Fields::amount, "25", nullptr, std::nullopt, host);
    auto* message = new TextFieldWithHeader(Fields::message, "Hello", nullptr, 80, host);
    for (QWidget* w : {static_cast<QWidget*>(withDetails), static_cast<QWidget*>(without),
                       static_cast<QWidget*>(amount), static_cast<QWidget*>(message)})
      layout->addWidget(w);
    host->show();
    QTest::qWait(0);

    QCOMPARE(withDetails->label()->text(), QString("Instructing Agent"));
    QCOMPARE(withDetails->value(), QString("INGAGB2L"));
    QCOMPARE(withDetails->hint(), QString("Instructing Agent"));
    QVERIFY(!amount->infoButton());
    QVERIFY(!message->infoButton());
    QCOMPARE(message->value(), QString("Hello"));

    test::click(withDetails->infoButton());
    PopupInstitution* shown = popup();
    QVERIFY(shown);
    QVERIFY(!shown->isEditable());
    // The title is the label of the value that was clicked, not the name of the institution.
    QCOMPARE(shown->title(), QString("Instructing Agent"));
    QCOMPARE(popupValues(shown), (QStringList{"INGAGB2L", "Instructing Bank", "", "", "", "GB"}));
    clickOutside(shown);
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));

    test::click(without->infoButton());
    shown = popup();
    QVERIFY(shown);
    QCOMPARE(popupValues(shown), (QStringList{"", "", "", "", "", ""}));
    QVERIFY(!shown->confirmButton());
  }
};

// Supplies main with a QApplication, which widgets need. The generated code is included after it
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(InstitutionLookupTest)
#include "lookup_test.moc"
