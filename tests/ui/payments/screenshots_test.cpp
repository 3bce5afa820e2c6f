// Pictures of the payment screens for a person to look at, taken on a real X server (run
// under Xvfb): both send forms, the drafts list, the institution popup, the transactions
// screen with the send queue's status list, and a details dialog. They go to the build
// folder's "screenshots" folder.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "core/common/diagnostics.h"
#include "payments_fixture.h"
#include "ui/app/resume_sends.h"
#include "ui/forms/form.h"
#include "ui/payments/details_dialogs.h"
#include "ui/payments/form_data.h"
#include "ui/payments/import_document.h"
#include "ui/payments/institution_popup.h"
#include "ui/payments/payment_list_bar.h"
#include "ui/payments/send_page.h"
#include "ui/payments/transaction_screen.h"
#include "ui/shell/main_page.h"
#include "wallet/ops/fetch.h"
#include "wallet/ops/queue.h"
#include "wallet/records/boxes.h"
#include "wallet/security/vault.h"

using namespace pellar::ui;
namespace records = pellar::records;
namespace iso = pellar::iso;

// Brings each screen into a chosen state and saves a picture of the window, under a name that ends
// in the window's size. One local chain serves the whole run, while each row of a case gets a
// fresh wallet with one account and its own window. Records, drafts and queue entries are mostly
// put straight into the wallet before the page opens, so that the page finds them when it loads.
// The checks make sure that the wanted state was reached before the picture is taken; how the
// picture looks is left to the viewer.
class PaymentScreenshotsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ChainSettings> chain_;
  // Replaced for each row by init, so drafts, institutions and queue entries of one picture do not
  // show up in another.
  std::unique_ptr<test::WalletFixture> wallet_;
  std::unique_ptr<test::Window> window_;
  // The path comes from the build's PELLAR_BUILD_DIR definition. A second run writes over the
  // pictures of the first.
  QDir folder_{QStringLiteral(PELLAR_BUILD_DIR "/screenshots")};
  // The address of the account made in init. The forms take it as a valid recipient, and the
  // payment records use it as the wallet's own.
  std::string address_;

  // A failed QVERIFY returns from this helper alone: the case is marked as failed, but its
  // remaining steps still run.
  void save(const QString& name) { QVERIFY(test::saveScreenshot(*window_, folder_, name)); }
  // Replaces the window with a new one of this size and returns its page. Section 0 is the send
  // page and section 1 the transactions screen, as the casts in the cases show.
  MainPage* mainPage(int section, QSize size = QSize(1366, 860)) {
    return test::showMainPage(window_, section, size);
  }
  // The usual window and the program's minimum size (the window cannot be made smaller).
  static void windowSizes() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1100x690") << QSize(1100, 690);
  }
  // Gives null when the section on show is not the send page.
  SendPage* sendPageOf(MainPage* page) { return qobject_cast<SendPage*>(page->sectionScreen()); }

 private slots:
  // Runs once before the first case. Starting a chain for each row would be slow, so the chain is
  // shared, and a case that changes the settings has to put them back.
  void initTestCase() {
    QVERIFY(folder_.mkpath("."));
    chain_ = std::make_unique<test::ChainSettings>();
  }
  void cleanupTestCase() { chain_.reset(); }
  void init() {
    wallet_ = std::make_unique<test::WalletFixture>();
    wallet_->setPassword();
    // addAccount returns the private key, from which the address is derived, so the address always
    // belongs to the wallet of the current row.
    address_ = pellar::privatekey::addressFromPrivateKey(wallet_->addAccount("Treasury account"))
                   .toStdString();
  }
  // The window must go before the wallet, since its widgets still read the wallet's boxes.
  void cleanup() { test::closeWindowThenWallet(window_, wallet_); }

  void bankForm_data() { windowSizes(); }
  void bankForm() {
    QFETCH(QSize, size);
    SendPage* page = sendPageOf(mainPage(0, size));
    QVERIFY(page);
    // The instructed agent and the message are left out, so the picture has empty inputs next to
    // filled ones.
    test::fill(page->form(), {{Fields::instructingAgent, "INGAGB2L"},
                              {Fields::debitor, "DBTRGB2L"},
                              {Fields::remmitanceInformation, "Invoice 2024-117"},
                              {Fields::amount, "25"},
                              {Fields::address, QString::fromStdString(address_)}});
    // One field shows what a wrong value looks like.
    QVERIFY(test::typeText(page->form(), Fields::creditor, "cdtr"));
    // The validator is run by itself instead of a click on SEND, so nothing can be sent. It must
    // refuse the form, otherwise the picture would not have the wrong value it is meant to show.
    QVERIFY(!sendPage::formValidator(page->form()->formKey(), "BANK"));
    save(test::sizedName("payments-bank-form", size));
    // The bottom of the form: the amount, the whole address and the two buttons.
    QScrollBar* bar = page->form()->scrollArea()->verticalScrollBar();
    // The range of the bar depends on the window's height, so its own maximum is used in place of
    // a fixed position.
    bar->setValue(bar->maximum());
    save(test::sizedName("payments-bank-form-bottom", size));
  }

  // Every input of a form with its message and the rule under it, at the top and the bottom
  // of the form.
  void everyMessageShown_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSize>("size");
    for (const char* type : {"bank", "user"}) {
      // Two form types at two sizes give four rows, the first of them named "bank 1280x720".
      for (const QSize size : {QSize(1280, 720), QSize(1100, 690)})
        QTest::addRow("%s %dx%d", type, size.width(), size.height()) << type << size;
    }
  }
  void everyMessageShown() {
    QFETCH(QString, type);
    QFETCH(QSize, size);
    SendPage* page = sendPageOf(mainPage(0, size));
    if (type == "user") test::click(page->userTab());
    Form* form = page->form()->form();
    // The messages are set on the form directly, without the validator, because no single set of
    // values would make all the inputs wrong at once.
    for (const QString& name : form->fieldNames()) {
      form->setError(name, name == fieldName(Fields::address) ? QStringLiteral("Invalid Address")
                                                              : QStringLiteral("Invalid Data"));
    }
    QScrollBar* bar = page->form()->scrollArea()->verticalScrollBar();
    // Back to the top explicitly, so that the first picture does not depend on where the form was
    // left.
    bar->setValue(0);
    save(test::sizedName(QStringLiteral("payments-%1-every-message").arg(type), size));
    bar->setValue(bar->maximum());
    save(test::sizedName(QStringLiteral("payments-%1-every-message-bottom").arg(type), size));
  }

  // A snack bar over a form that has labels from top to bottom: at the top of the form, and
  // with the form scrolled to SEND.
  void snackBarOverAForm_data() { windowSizes(); }
  void snackBarOverAForm() {
    QFETCH(QSize, size);
    SendPage* page = sendPageOf(mainPage(0, size));
    // Ten seconds, because saving a picture first waits 900 milliseconds for the window to settle
    // and the bar must still be there afterwards.
    SnackBar::show(page, QStringLiteral("Draft Saved"), std::chrono::seconds(10));
    save(test::sizedName("payments-snack-bar-top", size));
    QScrollBar* bar = page->form()->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Shown anew after the scrolling, so the second picture has a bar with its own text over the
    // lower part of the form.
    SnackBar::show(page, QStringLiteral("Transaction Submitted to Queue"),
                   std::chrono::seconds(10));
    save(test::sizedName("payments-snack-bar-bottom", size));
  }

  void userForm_data() { windowSizes(); }
  void userForm() {
    QFETCH(QSize, size);
    SendPage* page = sendPageOf(mainPage(0, size));
    test::click(page->userTab());
    // The creditor's name, account and agent are left out, so the picture shows both filled and
    // empty inputs.
    test::fill(page->form(), {{Fields::debitorPartyName, "Alice Trading"},
                              {Fields::debitorAccount, "GB33BUKB20201555555555"},
                              {Fields::debitorAgent, "BUKBGB22"},
                              {Fields::message, "Please credit today"},
                              {Fields::amount, "12"},
                              {Fields::address, QString::fromStdString(address_)}});
    save(test::sizedName("payments-user-form", size));
  }

  void draftsList_data() { windowSizes(); }
  void draftsList() {
    QFETCH(QSize, size);
    // The drafts are stored before the page is made. They differ in type, time and length of name,
    // so the columns have something different to show in each line.
    pellar::drafts::storeDraftTransaction(std::make_shared<records::DraftTransaction>(
        "March payroll", records::Json::object(), "bank", 1'709'647'620));
    // The long name is there to test the column's width: it must be cut short and not push the
    // other columns aside.
    pellar::drafts::storeDraftTransaction(std::make_shared<records::DraftTransaction>(
        "Supplier invoice 117 with a name long enough to be cut short in its column",
        records::Json::object(), "user", 1'709'600'000));
    pellar::drafts::storeDraftTransaction(std::make_shared<records::DraftTransaction>(
        "Rent", records::Json::object(), "user", 1'700'000'000));
    SendPage* page = sendPageOf(mainPage(0, size));
    test::click(page->draftsLink());
    save(test::sizedName("payments-drafts", size));
  }

  void institutionPopup_data() { windowSizes(); }
  void institutionPopup() {
    QFETCH(QSize, size);
    // Stored under the code that is typed into the form below. EDIT then opens a popup with its
    // rows filled, where an unknown code would leave five of them empty.
    pellar::institutionDetails::storeInstitutionDetails(
        std::make_shared<records::InstitutionDetails>(
            "BUKBGB22", std::string("Barclays Bank"), std::string("1 Churchill Place"),
            std::string("E14 5HP"), std::string("London"), std::string("GB")));
    SendPage* page = sendPageOf(mainPage(0, size));
    test::click(page->userTab());
    QVERIFY(test::typeText(page->form(), Fields::debitorAgent, "BUKBGB22"));
    auto* input =
        page->form()->findChild<SendInstitutionField*>("SendInstitutionField:debitorAgent");
    test::click(input->editButton());
    // The popup has to be there before the picture is taken; otherwise the form alone would be
    // saved.
    QVERIFY(test::waitForDialog<PopupInstitution>(window_->widget()));
    save(test::sizedName("payments-institution-popup", size));
  }

  // The sizes of the document pictures: the usual window and the smallest the program allows.
  void sizes() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1100x690") << QSize(1100, 690);
    QTest::newRow("1050x640") << QSize(1050, 640);
  }

  // SEND on a form whose stored institution the receiver's schema refuses.
  void receiverWouldRefuse_data() { sizes(); }
  void receiverWouldRefuse() {
    QFETCH(QSize, size);
    // Written straight to the store, past the popup's own check. The post code "E14 5HP LONDON
    // WHARF" has 20 characters, while the popup takes 16 at most, so the refusal has to come from
    // SEND.
    pellar::institutionDetails::storeInstitutionDetails(
        std::make_shared<records::InstitutionDetails>(
            "BUKBGB22", std::string("Barclays Bank"), std::string("1 Churchill Place"),
            std::string("E14 5HP LONDON WHARF"), std::string("London"), std::string("GB")));
    SendPage* page = sendPageOf(mainPage(0, size));
    test::click(page->userTab());
    // The debitor agent among these values is "BUKBGB22", which ties the form to the record stored
    // above.
    test::fill(page->form(), test::validUserValues(QString::fromStdString(address_)));
    test::click(page->form()->sendButton());
    // The refusal is reported in the snack bar, so its text is the sign that SEND has finished its
    // checks.
    QVERIFY(test::waitFor([&] { return !test::snackText(window_->widget()).isEmpty(); }));
    save(test::sizedName("documents-refused", size));
  }

  // SEND on a form with a control character pasted into a name: refused under the input.
  void controlCharacterRefused_data() { sizes(); }
  void controlCharacterRefused() {
    QFETCH(QSize, size);
    SendPage* page = sendPageOf(mainPage(0, size));
    test::click(page->userTab());
    auto values = test::validUserValues(QString::fromStdString(address_));
    // Taken out of the ready-made values because this name must arrive by a paste, with its
    // control character, and not by typing.
    values.erase(Fields::creditorPartyName);
    test::fill(page->form(), values);
    // The escape ends at the space, so the text is "Bob", the character 7 and " Ltd".
    QApplication::clipboard()->setText(QString::fromUtf8("Bob\x07 Ltd"));
    auto* input = page->form()->findChild<QLineEdit*>(fieldName(Fields::creditorPartyName));
    QVERIFY(input);
    // The paste shortcut goes to the input as a key press, so the input is given the focus first.
    input->setFocus();
    QTest::keySequence(input, QKeySequence::Paste);
    test::click(page->form()->sendButton());
    QVERIFY(test::waitFor([&] { return !test::snackText(window_->widget()).isEmpty(); }));
    save(test::sizedName("payments-control-character-refused", size));
  }

  // The start-up's prompt for payments cut short by the last run.
  void unfinishedSendsPrompt_data() { sizes(); }
  void unfinishedSendsPrompt() {
    QFETCH(QSize, size);
    MainPage* page = mainPage(0, size);
    // An entry in the send queue is what a cut-short payment leaves behind. It is stored before
    // resumeUnfinishedSends is called, which would otherwise find nothing to ask about.
    pellar::ops::storeQueuedTransaction(
        pellar::ops::makeQueuedTransaction(records::Json{{"address", address_},
                                                         {"amount", "2"},
                                                         {"data", records::Json::object()},
                                                         {"type", "USER"}},
                                           "sealed"));
    // The page is handed over as a QPointer, which turns null if the page is destroyed while the
    // prompt is still open.
    resumeUnfinishedSends(QPointer<QWidget>(page));
    QVERIFY(test::waitForDialog<PasswordDialog>(window_->widget()));
    save(test::sizedName("payments-unfinished-sends-prompt", size));
    // Escape dismisses the prompt without a password, so the payment is not resumed and no dialog
    // is open when cleanup takes the window down.
    QTest::keyClick(topDialog(window_->widget()), Qt::Key_Escape);
  }

  // What a bank's document carries beyond the form, shown before it opens.
  void importReview_data() { sizes(); }
  void importReview() {
    QFETCH(QSize, size);
    QTemporaryDir folder;
    const QString path = folder.filePath("bank.xml");
    {
      // The inner block closes the file, and so writes out its buffer, before importDocument reads
      // it.
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // Two address lines, two remittance lines, a currency, a settlement date and the sender's
      // own identifiers give the review dialog something to list that the form has no inputs for.
      file.write(R"(<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pacs.008.001.10">
  <FIToFICstmrCdtTrf>
    <GrpHdr><MsgId>BANK-2024-0001</MsgId><CreDtTm>2024-03-05T14:07:09</CreDtTm>
      <NbOfTxs>1</NbOfTxs><SttlmInf><SttlmMtd>INDA</SttlmMtd></SttlmInf></GrpHdr>
    <CdtTrfTxInf>
      <PmtId><InstrId>INSTR-1</InstrId><EndToEndId>E2E-1</EndToEndId></PmtId>
      <IntrBkSttlmAmt Ccy="EUR">1500.00</IntrBkSttlmAmt>
      <IntrBkSttlmDt>2024-03-06</IntrBkSttlmDt><ChrgBr>DEBT</ChrgBr>
      <Dbtr><Nm>Alice Example</Nm><PstlAdr><TwnNm>Berlin</TwnNm><Ctry>DE</Ctry></PstlAdr></Dbtr>
      <DbtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></DbtrAcct>
      <DbtrAgt><FinInstnId><BICFI>DEUTDEFF</BICFI><Nm>Deutsche Example Bank</Nm>
        <PstlAdr><PstCd>60325</PstCd><Ctry>DE</Ctry><AdrLine>Taunusanlage 12</AdrLine>
        <AdrLine>Tower A</AdrLine></PstlAdr></FinInstnId></DbtrAgt>
      <CdtrAgt><FinInstnId><BICFI>NWBKGB2LXXX</BICFI></FinInstnId></CdtrAgt>
      <Cdtr><Nm>Bob Sample</Nm></Cdtr>
      <CdtrAcct><Id><IBAN>GB29NWBK60161331926819</IBAN></Id></CdtrAcct>
      <RmtInf><Ustrd>Invoice 2024-001</Ustrd><Ustrd>part 2</Ustrd></RmtInf>
    </CdtTrfTxInf>
  </FIToFICstmrCdtTrf>
</Document>)");
    }
    SendPage* page = sendPageOf(mainPage(0, size));
    page->importDocument(path);
    auto* review = test::waitForDialog<ImportReviewDialog>(window_->widget());
    QVERIFY(review);
    save(test::sizedName("documents-import-review", size));
    test::click(review->openButton());
    // The form may be missing for a moment while the page replaces it, hence the null check. A
    // pacs.008 document opens as a USER form, and the default form of the page is a different one.
    QVERIFY(test::waitFor([&] { return page->form() && page->form()->type() == "USER"; }));
    save(test::sizedName("documents-imported-form", size));
  }

  // A fetch under way, as a large history shows it: the server here accepts the connection
  // and never answers, so the screen stays on its indicator, with the line a fetch half-way
  // through 40,000 transactions writes under it.
  void transactionsLoading_data() { sizes(); }
  void transactionsLoading() {
    QFETCH(QSize, size);
    QTcpServer silent;
    // Port 0 lets the system choose a free port. The system completes the connection for a
    // listening socket by itself, and as no code here reads from it, the client waits.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QStringList line = chain_->devnet().commandLine();
    // The value follows its option in the list, so the element after "--electrum-port" is
    // replaced. The other options of the local chain stay as they are.
    line[line.indexOf("--electrum-port") + 1] = QString::number(silent.serverPort());
    // Set before the page is made, because the transactions screen begins its fetch when it is
    // shown.
    chain_->useServer(line);
    MainPage* page = mainPage(1, size);
    auto* screen = qobject_cast<Transaction*>(page->sectionScreen());
    QVERIFY(screen);
    // The text is set by hand, since no reply ever arrives from which the fetch could count.
    screen->progressLine()->setText("Reading transactions: 12,500 of 40,000");
    screen->progressLine()->show();
    save(test::sizedName("payments-transactions-loading", size));
    // Still without data after the picture, so what was saved really is the loading state.
    QVERIFY(!screen->data().has_value());
    // The settings are shared by the whole run, and later cases need the chain that answers.
    chain_->useDevnet();
  }

  // The payment list with its Status column, the search line, and a search that leaves a few.
  void paymentList_data() { sizes(); }
  void paymentList() {
    QFETCH(QSize, size);
    // The records below claim heights up to 3, so the chain must have at least that many blocks
    // for them to count as confirmed.
    chain_->devnet().mine(4);
    const char* bank =
        R"({"CdtTrfTxInf.IntrBkSttlmAmt":"25","CdtTrfTxInf.Dbtr.FinInstnId.BICFI":"DBTRGB2L",
        "CdtTrfTxInf.Cdtr.FinInstnId.BICFI":"CDTRDEFF"})";
    const char* user = R"({"CdtTrfTxInf.IntrBkSttlmAmt":"7","CdtTrfTxInf.Dbtr.Nm":"Alice Trading",
      "CdtTrfTxInf.DbtrAcct.Id.IBAN":"GB33BUKB20201555555555","CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI":"BUKBGB22",
      "CdtTrfTxInf.Cdtr.Nm":"Bob Imports","CdtTrfTxInf.CdtrAcct.Id.IBAN":"DE89370400440532013000",
      "CdtTrfTxInf.CdtrAgt.FinInstnId.BICFI":"COBADEFF"})";
    pellar::ops::IsoDataList list;
    for (int i = 0; i < 12; ++i) {
      // Numbers divisible by 3 (0, 3, 6 and 9) become user payments with pacs type 8, the other
      // eight bank payments with type 9. The type must fit the keys of the parsed text.
      const auto data = iso::DataMain::fromDataList(iso::Json::parse(i % 3 == 0 ? user : bank),
                                                    i % 3 == 0 ? 8 : 9, address_);
      // Four payments share a block: numbers 0 to 3 are at height 1, 4 to 7 at height 2 and 8 to
      // 10 at height 3. The last one has no height, so the list also shows a payment that is not
      // in a block yet.
      const std::optional<int64_t> height =
          i == 11 ? std::nullopt : std::optional<int64_t>(1 + i / 4);
      // The id is the number as a hexadecimal digit, filled up on the left to 64 characters:
      // number 11 gives 63 times "c" and then "b". The ids must differ, and the times are one day
      // apart.
      list.push_back(std::make_shared<records::IsoDataRecord>(iso::IsoData(
          data, i % 2 == 0, QString::number(i, 16).rightJustified(64, 'c').toStdString(),
          1'709'000'000 + 86'400 * i, height, address_)));
    }
    pellar::ops::storeListIsoData(list);
    // A failed payment of the send queue above the table, with its reason and its actions.
    auto failed = pellar::ops::makeQueuedTransaction(
        records::Json::parse(R"({"address":"DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE","amount":"40",
          "data":{},"type":"BANK"})"),
        "sealed", std::chrono::system_clock::now());
    // Both the mark and the reason are set before the entry is stored, so the page finds a failed
    // payment when it opens.
    failed->failed = true;
    failed->reason = "Not enough confirmed funds: 40.3 QTB needed, 12.5 QTB confirmed";
    pellar::ops::storeQueuedTransaction(failed);
    MainPage* page = mainPage(1, size);
    auto* screen = qobject_cast<Transaction*>(page->sectionScreen());
    QVERIFY(screen);
    // The screen has data only once its fetch from the local chain is through, which may take much
    // longer than a dialog, hence the limit of 20 seconds.
    QVERIFY(test::waitFor([&] { return screen->data().has_value(); }, 20000));
    save(test::sizedName("documents-payment-list", size));
    // Received payments are those with an even number, and "GB33" occurs only in the user
    // payments. Both conditions together fit numbers 0 and 6, so the table is short but not empty.
    test::click(screen->listBar()->directionButton(pellar::payments::Direction::received));
    screen->listBar()->searchBox()->setText("GB33");
    save(test::sizedName("documents-payment-list-search", size));
  }

  void transactionsAndDetails_data() { windowSizes(); }
  void transactionsAndDetails() {
    QFETCH(QSize, size);
    // Builds one payment record from dotted keys. The pacs type decides how the keys are read, and
    // n makes the id unique in the same way as in the list above, with "a" as the filling.
    const auto payment = [&](int n, int pacs, const char* dotted, bool receiver, int64_t time) {
      const auto data = iso::DataMain::fromDataList(iso::Json::parse(dotted), pacs, address_);
      return std::make_shared<records::IsoDataRecord>(
          iso::IsoData(data, receiver, QString::number(n, 16).rightJustified(64, 'a').toStdString(),
                       time, 5, address_));
    };
    const char* bank =
        R"({"CdtTrfTxInf.IntrBkSttlmAmt":"25","CdtTrfTxInf.InstgAgt.FinInstnId.BICFI":"INGAGB2L",
      "CdtTrfTxInf.Dbtr.FinInstnId.BICFI":"DBTRGB2L","CdtTrfTxInf.Cdtr.FinInstnId.BICFI":"CDTRDEFF",
      "CdtTrfTxInf.RmtInf.Ustrd":"Invoice 42"})";
    // Has more keys than the user payment of the list case, among them both agents, a bank name,
    // the remittance text and a message, so that the details dialog has most of its rows filled.
    const char* user = R"({"CdtTrfTxInf.IntrBkSttlmAmt":"7","CdtTrfTxInf.Dbtr.Nm":"Alice Trading",
      "CdtTrfTxInf.DbtrAcct.Id.IBAN":"GB33BUKB20201555555555","CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI":"BUKBGB22",
      "CdtTrfTxInf.DbtrAgt.FinInstnId.Nm":"Barclays Bank","CdtTrfTxInf.Cdtr.Nm":"Bob Imports",
      "CdtTrfTxInf.CdtrAcct.Id.IBAN":"DE89370400440532013000","CdtTrfTxInf.CdtrAgt.FinInstnId.BICFI":"COBADEFF",
      "CdtTrfTxInf.InstgAgt.FinInstnId.BICFI":"INGAGB2L","CdtTrfTxInf.InstdAgt.FinInstnId.BICFI":"INDAGB2LXXX",
      "CdtTrfTxInf.RmtInf.Ustrd":"Goods delivered in March","CdtTrfTxInf.InstrForNxtAgt.InstrInf":"Thanks"})";
    pellar::ops::IsoDataList list;
    for (int i = 0; i < 12; ++i) {
      list.push_back(i % 3 == 0 ? payment(i, 8, user, i % 2 == 0, 1'709'000'000 + 86'400 * i)
                                : payment(i, 9, bank, i % 2 == 0, 1'709'000'000 + 86'400 * i));
    }
    pellar::ops::storeListIsoData(list);
    // This entry has no failure mark, so the status list above the table shows a payment still
    // waiting, in contrast to the failed one of the list case.
    pellar::ops::storeQueuedTransaction(pellar::ops::makeQueuedTransaction(
        records::Json::parse(R"({"address":"DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE","amount":"40",
          "data":{},"type":"BANK"})"),
        "sealed", std::chrono::system_clock::now()));
    MainPage* page = mainPage(1, size);
    auto* screen = qobject_cast<Transaction*>(page->sectionScreen());
    QVERIFY(screen);
    QVERIFY(test::waitFor([&] { return screen->data().has_value(); }, 20000));
    save(test::sizedName("payments-transactions", size));

    // What the table shows at this moment, in the order of its rows, so the index of a payment is
    // also the index of its row.
    const auto payments = screen->table()->shownPayments();
    for (size_t i = 0; i < payments.size(); ++i) {
      // A bank payment opens another kind of dialog, and the wait below is for the user one. The
      // first payment of type 8 is taken, wherever the table's sorting has put it.
      if (payments[i]->data.pacsType != 8) continue;
      test::click(screen->table()->rows()[i]->findChild<QPushButton*>("detailsButton"));
      break;
    }
    // Also fails when the loop found no user payment to click.
    QVERIFY(test::waitForDialog<PopupViewUser>(window_->widget()));
    save(test::sizedName("payments-details-dialog", size));
  }
};

// Creates the QApplication that widgets, pictures and the clipboard need, then runs the private
// slots in the order of their declaration.
QTEST_MAIN(PaymentScreenshotsTest)
#include "screenshots_test.moc"
