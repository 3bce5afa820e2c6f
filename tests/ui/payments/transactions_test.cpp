// The transactions screen on a pellar-devnet of the test's own, with payments already in the
// cache boxes (so that every kind of row can be shown): pages of ten, the row rules, the two
// details dialogs with their sizes and institutions, the export of a document and the link to
// the block explorer.

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "core/common/diagnostics.h"
#include "payments_fixture.h"
#include "ui/payments/details_dialogs.h"
#include "ui/payments/drafts_widget.h"
#include "ui/payments/institution_popup.h"
#include "ui/payments/payment_list_bar.h"
#include "ui/payments/transaction_screen.h"
#include "wallet/api/routes.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/ops/fetch.h"
#include "wallet/records/boxes.h"
#include "wallet/security/vault.h"

using namespace pellar::ui;
namespace records = pellar::records;
namespace iso = pellar::iso;

namespace {

// The result depends on the machine's time zone on purpose: a payment made at a local hour gives
// the same date text in the table wherever the test runs, such as "05 Mar 2024".
int64_t localTime(int year, int month, int day, int hour) {
  return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::LocalTime).toSecsSinceEpoch();
}

// An id of the right length for a transaction, unique for each n: n in hexadecimal, padded with
// zeros on the left to 64 characters. txidOf(14) is 63 zeros and then "e".
std::string txidOf(int n) {
  return QString::number(n, 16).rightJustified(64, '0').toStdString();
}

// A bank's payment as one flat JSON object whose keys are dotted paths. It goes with pacsType 9
// and holds no accounts, so both account cells of its row show "-".
const char* kBankPayment = R"({
  "CdtTrfTxInf.IntrBkSttlmAmt": "25",
  "CdtTrfTxInf.InstgAgt.FinInstnId.BICFI": "INGAGB2L",
  "CdtTrfTxInf.InstgAgt.FinInstnId.Nm": "Instructing Bank",
  "CdtTrfTxInf.InstgAgt.FinInstnId.PstlAdr.Ctry": "GB",
  "CdtTrfTxInf.InstdAgt.FinInstnId.BICFI": "INDAGB2L",
  "CdtTrfTxInf.Dbtr.FinInstnId.BICFI": "DBTRGB2L",
  "CdtTrfTxInf.Cdtr.FinInstnId.BICFI": "CDTRDEFF",
  "CdtTrfTxInf.RmtInf.Ustrd": "Invoice 42",
  "CdtTrfTxInf.InstrForNxtAgt.InstrInf": "Urgent"
})";
// A customer's payment, for pacsType 8, with both accounts and both agents. It has no instructing
// agent, which lets the details dialog be checked for a field without a value.
const char* kUserPayment = R"({
  "CdtTrfTxInf.IntrBkSttlmAmt": "7",
  "CdtTrfTxInf.Dbtr.Nm": "Alice Trading",
  "CdtTrfTxInf.DbtrAcct.Id.IBAN": "GB33BUKB20201555555555",
  "CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI": "BUKBGB22",
  "CdtTrfTxInf.DbtrAgt.FinInstnId.Nm": "Debtor Agent Bank",
  "CdtTrfTxInf.DbtrAgt.FinInstnId.PstlAdr.DstrctNm": "London",
  "CdtTrfTxInf.Cdtr.Nm": "Bob Imports",
  "CdtTrfTxInf.CdtrAcct.Id.IBAN": "DE89370400440532013000",
  "CdtTrfTxInf.CdtrAgt.FinInstnId.BICFI": "COBADEFF",
  "CdtTrfTxInf.InstdAgt.FinInstnId.BICFI": "INDAGB2L",
  "CdtTrfTxInf.RmtInf.Ustrd": "Goods",
  "CdtTrfTxInf.InstrForNxtAgt.InstrInf": "Thanks"
})";
// Both accounts are present, so this payment gets a row, but with no agents its two BIC cells stay
// empty.
const char* kUserWithoutAgents = R"({
  "CdtTrfTxInf.IntrBkSttlmAmt": "1",
  "CdtTrfTxInf.Dbtr.Nm": "Carol",
  "CdtTrfTxInf.DbtrAcct.Id.IBAN": "FR7630006000011234567890189",
  "CdtTrfTxInf.Cdtr.Nm": "Dave",
  "CdtTrfTxInf.CdtrAcct.Id.IBAN": "NL91ABNA0417164300"
})";

// Builds a cache record from one of the JSON texts above. Leaving out `time` also leaves out the
// optional after it, which is otherwise 1, so such a record looks as if no block holds it yet.
// `address` goes in twice: to read the JSON and to name the account that the record belongs to.
std::shared_ptr<records::IsoDataRecord> payment(const std::string& txid, int pacsType,
                                                const char* dotted, bool receiver,
                                                std::optional<int64_t> time,
                                                const std::string& address) {
  const auto data = iso::DataMain::fromDataList(iso::Json::parse(dotted), pacsType, address);
  return std::make_shared<records::IsoDataRecord>(iso::IsoData(
      data, receiver, txid, time, time ? std::optional<int64_t>(1) : std::nullopt, address));
}

// The texts of columns 0 to 6 as they are before eliding, so the comparison doesn't depend on the
// window's width. The status in column 7 is left out because it changes with the chain's height.
// Each of the seven labels must exist, since the pointer is used unchecked.
QStringList cells(QWidget* row) {
  QStringList out;
  for (int i = 0; i < 7; ++i)
    out << row->findChild<ElidedLabel*>(QString("cell%1").arg(i))->fullText();
  return out;
}

}  // namespace

// Takes the addresses that the program asks the system to open in a browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // In the order of the calls, so a test can check both the address and that it was opened just
  // once.
  QList<QUrl> urls;

 public slots:
  // QDesktopServices finds the handler by its name as a string, so this must stay a slot called
  // "open" taking a QUrl.
  void open(const QUrl& url) { urls << url; }
};

// One devnet serves the whole class, while the wallet, the window and the address belong to a
// single test. A test usually calls addAccount() first, then builds payments for address_, then
// hands them to screen(), which caches them and waits for the load.
class TransactionsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ChainSettings> chain_;
  // Made anew by init(), so accounts from one test are not there in the next.
  std::unique_ptr<test::WalletFixture> wallet_;
  // Not made by init(): screen() creates it after filling the cache, or the test does so itself
  // when it needs a dialog without the screen.
  std::unique_ptr<test::Window> window_;
  std::string address_;

  // The screen, once it has loaded the payments cached for the account.
  Transaction* screen(const pellar::ops::IsoDataList& cached, QSize size = {1280, 800}) {
    // The cache is filled before the window exists, so the screen's first load already finds these
    // payments.
    pellar::ops::storeListIsoData(cached);
    window_ = std::make_unique<test::Window>(size);
    auto* s = window_->show<Transaction>();
    // Null tells the caller that nothing was loaded within 20 seconds. QVERIFY can't be used here
    // because it returns without a value, so each caller checks the pointer itself.
    if (!test::waitFor([&] { return s->data().has_value(); }, 20000)) return nullptr;
    return s;
  }
  // Sent bank payments a minute apart, with the id rising with the time: txidOf(1) is the oldest
  // and txidOf(count) the newest. It reads address_, so addAccount() must come first.
  pellar::ops::IsoDataList manyPayments(int count) {
    pellar::ops::IsoDataList list;
    for (int i = 0; i < count; ++i) {
      list.push_back(
          payment(txidOf(i + 1), 9, kBankPayment, false, 1'700'000'000 + 60 * i, address_));
    }
    return list;
  }

 private slots:
  // The devnet's chain and the settings carry over from test to test, as init() resets neither.
  // Tests must not assume a fixed height, and one that changes the server settings has to put them
  // back.
  void initTestCase() { chain_ = std::make_unique<test::ChainSettings>(); }
  void cleanupTestCase() { chain_.reset(); }
  // The address is emptied along with the new wallet; otherwise a test without an account could
  // file payments under the previous test's address.
  void init() {
    wallet_ = std::make_unique<test::WalletFixture>();
    wallet_->setPassword();
    address_.clear();
  }
  void cleanup() {
    // The choosers set by the tests hold references to their local variables, which are gone by
    // now, so the chooser must not outlive the test.
    setSaveFileChooser({});
    test::closeWindowThenWallet(window_, wallet_);
  }
  // Sets address_ from the new account's private key. Payments built before this call would carry
  // an empty address and not belong to the account.
  void addAccount() {
    address_ = pellar::privatekey::addressFromPrivateKey(wallet_->addAccount("Treasury account"))
                   .toStdString();
  }

  // At the program's minimum size (the screen gets what the side panel leaves): dates, types,
  // BICs, amounts and the headers of those columns are whole; the header stays above the rows
  // that scroll.
  void aSmallWindowCutsNoDateBicOrAmount() {
    addAccount();
    // That leaves 960 x 626 for the screen.
    Transaction* s = screen(manyPayments(10), QSize(1100 - 140, 690 - 64));
    QVERIFY(s);
    // Lets the layout settle; the widths measured below are not final until then.
    QTest::qWait(50);
    // A label is whole when it is at least as wide as its full text in its own font. A narrower
    // one would have to elide.
    const auto whole = [](ElidedLabel* label) {
      return label->width() >= label->fontMetrics().horizontalAdvance(label->fullText());
    };
    // Without this the loop below would pass on an empty table.
    QVERIFY(!s->table()->rows().empty());
    for (QWidget* row : s->table()->rows()) {
      // Columns 5 and 6, the accounts, are left out: they are the ones that may be shortened when
      // room is short.
      for (int column : {0, 1, 2, 3, 4, 7}) {
        auto* label = row->findChild<ElidedLabel*>(QString("cell%1").arg(column));
        QVERIFY(label);
        QVERIFY2(whole(label), qPrintable(label->fullText()));
      }
    }
    // Indexed by column below, which relies on the labels being found in column order; the next
    // test checks that order by their texts.
    const auto headers = s->table()->headerRow()->findChildren<ElidedLabel*>();
    for (int column : {0, 1, 2, 3, 4, 7, 8, 9})
      QVERIFY2(whole(headers[column]), qPrintable(headers[column]->fullText()));
    auto* scroll = s->findChild<QScrollArea*>("tableScroll");
    QVERIFY(scroll);
    // A header inside the scroll area would move away with the rows.
    QVERIFY(!scroll->isAncestorOf(s->table()->headerRow()));
    QVERIFY(s->table()->headerRow()->isVisible());
  }

  void withoutAccountsTheTableIsEmpty() {
    Transaction* s = screen({});
    QVERIFY(s);
    // An empty list is not the same as no value: screen() has waited for the optional to be
    // filled, so this is a finished load that found nothing.
    QVERIFY(s->data()->empty());
    QVERIFY(s->table()->rows().empty());
    QStringList headers;
    for (auto* label : s->table()->headerRow()->findChildren<ElidedLabel*>())
      headers << label->fullText();
    QCOMPARE(headers,
             (QStringList{"Date", "Type", "Creditor BIC", "Debitor BIC", "Amount", "Debitor Acc",
                          "Creditor Acc", "Status", "Details", "Explorer"}));
    QVERIFY(s->emptyLine()->isVisible());
    QCOMPARE(s->emptyLine()->text(), QString("No transactions Yet =["));
    // Nothing in the send queue: no status list either.
    QVERIFY(!s->queueList()->isVisible());
    QCOMPARE(s->pageBox()->text(), QString("1"));
    // An arrow with no page to lead to is a null pointer, not a hidden button, so tests must check
    // it before use.
    QVERIFY(!s->backArrow());
    QVERIFY(!s->forwardArrow());
  }

  void theProgressLineCountsWhatTheFetchReads() {
    addAccount();
    // Three transactions in the account's history, none of them cached.
    for (int i = 0; i < 3; ++i) chain_->devnet().fund(address_, 1);
    // Nothing is cached, so the fetch has to read all three from the server. The line keeps its
    // last text after it is hidden, which is why the count can still be read once the load is
    // over.
    Transaction* s = screen({});
    QVERIFY(s);
    QCOMPARE(s->progressLine()->text(), QString("Reading transactions: 3 of 3"));
    QVERIFY2(!s->progressLine()->isVisible(), "gone with the indicator once loaded");
  }

  // Ten is the edge: it fills a page exactly and must not offer a second one, while the eleventh
  // payment brings the arrow.
  void pagesOfTen_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstPageRows");
    QTest::addColumn<bool>("forward");
    QTest::newRow("1") << 1 << 1 << false;
    QTest::newRow("10") << 10 << 10 << false;
    QTest::newRow("11") << 11 << 10 << true;
  }
  void pagesOfTen() {
    QFETCH(int, count);
    QFETCH(int, firstPageRows);
    QFETCH(bool, forward);
    addAccount();
    Transaction* s = screen(manyPayments(count));
    QVERIFY(s);
    QCOMPARE(static_cast<int>(s->data()->size()), count);
    QCOMPARE(static_cast<int>(s->table()->rows().size()), firstPageRows);
    QVERIFY(!s->emptyLine()->isVisible());
    QCOMPARE(s->pageBox()->text(), QString("1"));
    QVERIFY(!s->backArrow());
    QCOMPARE(s->forwardArrow() != nullptr, forward);
    // Newest first.
    QCOMPARE(s->table()->shownPayments().front()->txid, txidOf(count));
    // The rest needs a second page, so only the run with 11 payments goes on.
    if (!forward) return;
    // An arrow carries the number of the page it leads to, not of the page shown.
    QCOMPARE(s->forwardArrow()->text(), QString("2"));
    test::click(s->forwardArrow());
    QCOMPARE(s->page(), 2);
    // 11 payments less the 10 on the first page leave one, the oldest.
    QCOMPARE(s->table()->rows().size(), size_t(1));
    QCOMPARE(s->table()->shownPayments().front()->txid, txidOf(1));
    QCOMPARE(s->pageBox()->text(), QString("2"));
    QVERIFY(!s->forwardArrow());
    QVERIFY(s->backArrow());
    QCOMPARE(s->backArrow()->text(), QString("1"));
    test::click(s->backArrow());
    QCOMPARE(s->page(), 1);
    QCOMPARE(s->table()->rows().size(), size_t(10));
  }

  void rowRules() {
    addAccount();
    // At 14:00 the offsets below stay within the same day: the largest, 9000 seconds, gives 11:30.
    const int64_t march5 = localTime(2024, 3, 5, 14);
    Transaction* s = screen({
        payment(txidOf(1), 9, kBankPayment, false, march5, address_),
        payment(txidOf(2), 8, kUserWithoutAgents, true, march5 - 3600, address_),
        payment(txidOf(3), 8, kUserPayment, true, std::nullopt, address_),
        // No debtor BIC: a BANK payment without it has no row.
        payment(
            txidOf(4), 9,
            R"({"CdtTrfTxInf.Cdtr.FinInstnId.BICFI":"CDTRDEFF","CdtTrfTxInf.IntrBkSttlmAmt":"5"})",
            false, march5 - 7200, address_),
        // No creditor account: neither has a USER payment.
        payment(txidOf(5), 8, R"({"CdtTrfTxInf.DbtrAcct.Id.IBAN":"GB33BUKB20201555555555"})", false,
                march5 - 9000, address_),
    });
    QVERIFY(s);
    // All five are loaded and only three get a row, so the rule that drops the other two belongs
    // to the table, not to the data.
    QCOMPARE(s->data()->size(), size_t(5));
    const auto& rows = s->table()->rows();
    QCOMPARE(rows.size(), size_t(3));
    // Payments without a time are the newest.
    QCOMPARE(cells(rows[0]), (QStringList{"-", "User(R)", "COBADEFF", "BUKBGB22", "7 QTB",
                                          "GB33BUKB20201555555555", "DE89370400440532013000"}));
    // A bank payment marks its missing accounts with "-", whereas the user payment in the next row
    // leaves its missing BICs empty.
    QCOMPARE(cells(rows[1]),
             (QStringList{"05 Mar 2024", "Bank(S)", "CDTRDEFF", "DBTRGB2L", "25 QTB", "-", "-"}));
    QCOMPARE(cells(rows[2]), (QStringList{"05 Mar 2024", "User(R)", "", "", "1 QTB",
                                          "FR7630006000011234567890189", "NL91ABNA0417164300"}));
  }

  // Confirmations from the server's tip and each payment's block; none above the tip.
  void theStatusColumnCountsConfirmations() {
    addAccount();
    // At least six blocks keep tip - 4 a valid height.
    chain_->devnet().mine(6);
    const auto details = chain_->devnet().details();
    // The server is asked for the height because earlier tests may have added blocks. The
    // coroutine reads `details` from the lambda object, which lives only to the end of this
    // statement, so runTask has to finish the task before it returns.
    const int64_t tip = test::runTask([details]() -> QCoro::Task<int64_t> {
      auto client = co_await pellar::electrum::PellarElectrumClient::connect(details);
      const int64_t height = co_await client->getTipHeight();
      client->close();
      co_return height;
    }());
    QVERIFY(tip >= 6);
    // The time rises with n, so the table shows these payments in the reverse order of their
    // numbers. The height that payment() filled in is replaced here.
    const auto at = [&](int n, std::optional<int64_t> height) {
      auto p = payment(txidOf(n), 9, kBankPayment, false, 1'700'000'000 + n, address_);
      p->height = height;
      return p;
    };
    // Confirmations are tip - height + 1: the payment at tip - 4 has 5 and the one at the tip has
    // 1. The one without a height and the one above the tip both count as unconfirmed. Newest
    // first, the rows come as 4, 3, 2, 1.
    Transaction* s = screen({at(1, tip - 4), at(2, tip), at(3, std::nullopt), at(4, tip + 5)});
    QVERIFY(s);
    QCOMPARE(s->tip(), std::optional<int64_t>(tip));
    QStringList statuses;
    for (QWidget* row : s->table()->rows())
      statuses << row->findChild<ElidedLabel*>("cell7")->fullText();
    QCOMPARE(statuses,
             (QStringList{"Unconfirmed", "Unconfirmed", "1 confirmation", "5 confirmations"}));
  }

  // The search and the direction pick rows from every page, and paging goes over what is left.
  void searchAndDirectionFilterEveryPage() {
    // Of the 14 payments, those at i = 0, 3, 6, 9 and 12 are received and the other 9 are sent.
    // Unfiltered they need two pages; either direction alone fits on one.
    addAccount();
    pellar::ops::IsoDataList list;
    for (int i = 0; i < 14; ++i) {
      // Every third payment is a received USER payment, the others sent BANK payments.
      list.push_back(
          i % 3 == 0
              ? payment(txidOf(i + 1), 8, kUserPayment, true, 1'700'000'000 + 60 * i, address_)
              : payment(txidOf(i + 1), 9, kBankPayment, false, 1'700'000'000 + 60 * i, address_));
    }
    Transaction* s = screen(list);
    QVERIFY(s);
    PaymentListBar* bar = s->listBar();
    QVERIFY(bar->isEnabled());
    QVERIFY(s->forwardArrow());

    test::click(bar->directionButton(pellar::payments::Direction::received));
    QCOMPARE(s->table()->rows().size(), size_t(5));
    QVERIFY(!s->forwardArrow());
    for (const auto& p : s->table()->shownPayments()) QVERIFY(p->receiver);

    test::click(bar->directionButton(pellar::payments::Direction::sent));
    QCOMPARE(s->page(), 1);
    QCOMPARE(s->table()->rows().size(), size_t(9));
    QVERIFY(!s->forwardArrow());

    // A name of the details, in other letter case, with the direction that has it.
    bar->searchBox()->setText("bob imports");
    // The direction is still "sent" and the name occurs only in received payments, so the two
    // filters together leave nothing. Choosing "all" below brings back the five.
    QVERIFY(s->table()->rows().empty());
    QVERIFY(s->emptyLine()->isVisible());
    QCOMPARE(s->emptyLine()->text(), QString("No payment matches the search"));
    test::click(bar->directionButton(pellar::payments::Direction::all));
    QCOMPARE(s->table()->rows().size(), size_t(5));
    QVERIFY(!s->emptyLine()->isVisible());

    // An IBAN, a BIC and the beginning of a transaction id.
    bar->searchBox()->setText("DE89370400440532013000");
    QCOMPARE(s->table()->rows().size(), size_t(5));
    bar->searchBox()->setText("cdtrdeff");
    QCOMPARE(s->table()->rows().size(), size_t(9));
    // The last six characters are "00000e", which no other id in the list contains. The leading
    // characters would not do, as they are zeros in every id.
    bar->searchBox()->setText(QString::fromStdString(txidOf(14)).right(6));
    QCOMPARE(s->table()->rows().size(), size_t(1));
    QCOMPARE(s->table()->shownPayments().front()->txid, txidOf(14));

    // The search over two pages' worth keeps the page control.
    bar->searchBox()->setText("DBTRGB2L");
    QCOMPARE(s->table()->rows().size(), size_t(9));
    bar->searchBox()->clear();
    // With the search cleared, the 14 payments split into 10 and 4 again.
    QCOMPARE(s->table()->rows().size(), size_t(10));
    QVERIFY(s->forwardArrow());
    test::click(s->forwardArrow());
    QCOMPARE(s->table()->rows().size(), size_t(4));
    // A new search starts again on page 1.
    bar->searchBox()->setText("User(R)");
    QCOMPARE(s->page(), 1);
    // The type as the row shows it can be searched too, and it matches the five received payments.
    QCOMPARE(s->table()->rows().size(), size_t(5));
  }

  // Export of the list writes the rows shown after the filter; the XML is the local API's body.
  void theListIsExportedAsItIsShown() {
    addAccount();
    const int64_t march5 = localTime(2024, 3, 5, 14);
    Transaction* s = screen({payment(txidOf(1), 9, kBankPayment, false, march5, address_),
                             payment(txidOf(2), 8, kUserPayment, true, march5 + 60, address_)});
    QVERIFY(s);
    QTemporaryDir folder;
    QString suggested;
    // The chooser below captures this by reference, so a new value redirects the next export
    // without setting the chooser again.
    QString answer = folder.filePath("list.csv");
    setSaveFileChooser([&](QWidget*, const QString& name) {
      suggested = name;
      return answer;
    });
    // The filter is set before the export, so the bank payment must be missing from the file.
    test::click(s->listBar()->directionButton(pellar::payments::Direction::received));
    test::click(s->listBar()->csvButton());
    QVERIFY(suggested.startsWith("payments-") && suggested.endsWith(".csv"));
    QFile csv(answer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    QVERIFY2(text.startsWith("date,type,direction,debtor_bic,creditor_bic,debtor_account,"
                             "creditor_account,amount,currency,txid,confirmations\r\n"),
             text.constData());
    QCOMPARE(text.count("\r\n"), 2);  // the header and the one received payment
    // The match starts at the comma after the date and stops at the transaction id, which leaves
    // out the date's format and the number of confirmations.
    QVERIFY(
        text.contains(",USER,received,BUKBGB22,COBADEFF,GB33BUKB20201555555555,"
                      "DE89370400440532013000,7,QTB," +
                      QByteArray::fromStdString(txidOf(2))));
    QCOMPARE(test::snackText(window_->widget()), QString("Filed Saved Successfully"));

    // With the filter lifted, the rows shown are the whole list again, so the file can be compared
    // with the body made from all of data().
    test::click(s->listBar()->directionButton(pellar::payments::Direction::all));
    answer = folder.filePath("list.xml");
    test::click(s->listBar()->xmlButton());
    QFile xml(answer);
    QVERIFY(xml.open(QIODevice::ReadOnly));
    QCOMPARE(xml.readAll().toStdString(), pellar::api::xmlBody(*s->data()));

    // A path that cannot be written says why and writes nothing.
    answer = folder.filePath("no/such/folder/list.csv");
    // Called directly, not through the button, because the returned bool is part of what is
    // checked.
    QVERIFY(!s->exportList(true));
    QVERIFY(test::snackText(window_->widget()).contains("no/such/folder/list.csv"));
  }

  void theForwardArrowCountsPaymentsNotRows() {
    addAccount();
    auto list = manyPayments(10);
    // It has no debtor BIC, so it gets no row, and its time is earlier than the others', which
    // puts it in eleventh place, on page 2.
    list.push_back(payment(txidOf(99), 9, R"({"CdtTrfTxInf.IntrBkSttlmAmt":"5"})", false,
                           1'600'000'000, address_));
    Transaction* s = screen(list);
    QVERIFY(s);
    QCOMPARE(s->table()->rows().size(), size_t(10));
    QVERIFY(s->forwardArrow());
    test::click(s->forwardArrow());
    // Page 2 exists because there are eleven payments, yet its only payment has no row. Paging by
    // rows would have given no arrow at all.
    QVERIFY(s->table()->rows().empty());
  }

  void userDetails() {
    addAccount();
    Transaction* s = screen({payment(txidOf(3), 8, kUserPayment, true, 1'700'000'000, address_)});
    QVERIFY(s);
    test::click(s->table()->rows()[0]->findChild<QPushButton*>("detailsButton"));
    auto* dialog = test::waitForDialog<PopupViewUser>(window_->widget());
    QVERIFY(dialog);
    QVERIFY(dialog->isSupportedSize());
    QCOMPARE(dialog->findChild<QLabel*>("title")->text(), QString("Details"));
    const std::map<Fields, QString> expected = {{Fields::debitorPartyName, "Alice Trading"},
                                                {Fields::debitorAccount, "GB33BUKB20201555555555"},
                                                {Fields::debitorAgent, "BUKBGB22"},
                                                {Fields::instructingAgent, ""},
                                                {Fields::remmitanceInformation, "Goods"},
                                                {Fields::amount, "7"},
                                                {Fields::creditorPartyName, "Bob Imports"},
                                                {Fields::creditorAccount, "DE89370400440532013000"},
                                                {Fields::creditorAgent, "COBADEFF"},
                                                {Fields::instructedAgent, "INDAGB2L"},
                                                {Fields::message, "Thanks"}};
    const auto shown = dialog->findChildren<TextFieldWithHeader*>();
    // Together with the loop below this makes the check complete: the count catches a missing
    // field, and at() throws for one that is not expected.
    QCOMPARE(shown.size(), qsizetype(expected.size()));
    for (auto* field : shown) QCOMPARE(field->value(), expected.at(field->field()));
    auto byField = [&](Fields f) {
      for (auto* field : shown)
        if (field->field() == f) return field;
      // The cast gives this return the same type as the one in the loop; a plain nullptr would not
      // compile in a lambda without a declared return type.
      return static_cast<TextFieldWithHeader*>(nullptr);
    };
    QVERIFY(!byField(Fields::amount)->infoButton());
    QCOMPARE(byField(Fields::debitorAgent)->details()->name,
             std::optional<std::string>("Debtor Agent Bank"));
    QCOMPARE(byField(Fields::debitorAgent)->details()->city, std::optional<std::string>("London"));
    // The payment names no instructing agent, so the field has no institution at all, not an empty
    // one.
    QVERIFY(!byField(Fields::instructingAgent)->details());
    // A BIC alone is enough for an institution: the payment gives no name or address for this one.
    QCOMPARE(byField(Fields::instructedAgent)->details()->bankId, std::string("INDAGB2L"));
    // The message and the remittance are a tenth of the window high.
    QCOMPARE(byField(Fields::message)->findChild<QFrame*>("valueBox")->height(), 80);
    test::click(byField(Fields::debitorAgent)->infoButton());
    auto* popup = test::waitForDialog<PopupInstitution>(window_->widget());
    QVERIFY(popup);
    // The popup opened from a finished payment is for reading only.
    QVERIFY(!popup->isEditable());
    QCOMPARE(popup->findChild<QLineEdit*>("name")->text(), QString("Debtor Agent Bank"));
  }

  void bankDetails() {
    addAccount();
    Transaction* s = screen({payment(txidOf(1), 9, kBankPayment, false, 1'700'000'000, address_)});
    QVERIFY(s);
    test::click(s->table()->rows()[0]->findChild<QPushButton*>("detailsButton"));
    // The same button opens a different dialog class here, chosen by the kind of payment.
    auto* dialog = test::waitForDialog<PopupViewInstitution>(window_->widget());
    QVERIFY(dialog);
    std::map<Fields, QString> values;
    for (auto* field : dialog->findChildren<TextFieldWithHeader*>())
      values[field->field()] = field->value();
    // Comparing whole maps also proves that no account or party name field appears for a bank
    // payment.
    QCOMPARE(values, (std::map<Fields, QString>{{Fields::instructingAgent, "INGAGB2L"},
                                                {Fields::instructedAgent, "INDAGB2L"},
                                                {Fields::remmitanceInformation, "Invoice 42"},
                                                {Fields::amount, "25"},
                                                {Fields::debitor, "DBTRGB2L"},
                                                {Fields::creditor, "CDTRDEFF"},
                                                {Fields::message, "Urgent"}}));
  }

  // The card is the window divided by 1.4, with the fraction dropped: 1400 x 840 gives 1000 x 600,
  // and 800 high gives 571. Below 800 the card takes the window's full height and only the width
  // is divided. At 639 the height is no longer supported.
  void dialogSizes_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("card");
    QTest::addColumn<bool>("supported");
    QTest::newRow("tall") << QSize(1400, 840) << QSize(1000, 600) << true;
    QTest::newRow("800 high") << QSize(1120, 800) << QSize(800, 571) << true;
    QTest::newRow("799 high: the whole height") << QSize(1120, 799) << QSize(800, 799) << true;
    QTest::newRow("639 high") << QSize(1120, 639) << QSize(800, 639) << false;
  }
  void dialogSizes() {
    QFETCH(QSize, window);
    QFETCH(QSize, card);
    QFETCH(bool, supported);
    addAccount();
    pellar::ops::storeListIsoData(
        {payment(txidOf(1), 9, kBankPayment, false, 1'700'000'000, address_)});
    window_ = std::make_unique<test::Window>(window);
    // Read back from the cache, so the dialog gets a stored record, as it would from the screen.
    auto cached = pellar::ops::getAllIsoData(address_);
    auto* dialog = new PopupViewInstitution(window_->widget(), cached.front());
    runDialog(dialog);
    // Runs the events already waiting, so the card has its size before it is measured.
    QTest::qWait(0);
    QCOMPARE(dialog->card()->size(), card);
    QCOMPARE(dialog->isSupportedSize(), supported);
    if (!supported) {
      // A dialog made in a window that is too low has no value fields at all, unlike one that
      // shrinks later, which hides them.
      QVERIFY(dialog->findChildren<TextFieldWithHeader*>().isEmpty());
      QVERIFY(dialog->findChild<QLabel*>()->text() == "Not Supported Screen Size");
    }
    dialog->dismiss();
  }

  // Made at 1100 x 690, the window then made 1200 x 639 and back: the dialog follows, to the
  // not-supported text and back to its values; side by side, values share their row.
  void theDetailsDialogFollowsTheWindow() {
    addAccount();
    pellar::ops::storeListIsoData(
        {payment(txidOf(1), 9, kBankPayment, false, 1'700'000'000, address_)});
    window_ = std::make_unique<test::Window>(QSize(1100, 690));
    auto cached = pellar::ops::getAllIsoData(address_);
    auto* dialog = new PopupViewInstitution(window_->widget(), cached.front());
    runDialog(dialog);
    QTest::qWait(0);
    QVERIFY(dialog->isSupportedSize());
    // These pointers are used again after both resizes, so the dialog must hide and show its
    // fields, not delete and rebuild them.
    auto* remittance =
        dialog->findChild<TextFieldWithHeader*>("TextFieldWithHeader:remmitanceInformation");
    auto* message = dialog->findChild<TextFieldWithHeader*>("TextFieldWithHeader:message");
    QVERIFY(remittance && message);
    // Both positions are converted to the dialog's coordinates, since each field's own y is
    // relative to its parent. An equal y means the same row.
    QCOMPARE(remittance->mapTo(dialog, QPoint(0, 0)).y(), message->mapTo(dialog, QPoint(0, 0)).y());
    window_->widget()->resize(1200, 639);
    // 1200 / 1.4 is 857.14, cut to 857. The check is repeated for a while because the dialog may
    // take up the new size only after further events.
    QTRY_COMPARE(dialog->card()->size(), QSize(static_cast<int>(1200 / 1.4), 639));
    QVERIFY(!dialog->isSupportedSize());
    QVERIFY(dialog->notSupportedText()->isVisible());
    QVERIFY(!remittance->isVisible());
    window_->widget()->resize(1100, 690);
    // 1100 / 1.4 is 785.71, cut to 785 and not rounded up.
    QTRY_COMPARE(dialog->card()->size(), QSize(static_cast<int>(1100 / 1.4), 690));
    QVERIFY(dialog->isSupportedSize());
    QVERIFY(dialog->exportButton() && dialog->exportButton()->isVisible());
    QVERIFY(!dialog->notSupportedText()->isVisible());
    dialog->dismiss();
  }

  void exportWritesTheDocument() {
    addAccount();
    // 10 and 54 characters make the 64 of a transaction id. The first ten differ from the rest, so
    // the suggested file name shows exactly which part it takes.
    const std::string txid = "a1b2c3d4e5" + std::string(54, 'f');
    Transaction* s = screen({payment(txid, 8, kUserPayment, true, 1'700'000'000, address_)});
    QVERIFY(s);
    const auto record = s->data()->front();
    QVERIFY(!record->xmlData.empty());
    QTemporaryDir folder;
    const QString path = folder.filePath("chosen.xml");
    {
      // The block closes the file, and so flushes it, before the export opens the same path.
      QFile old(path);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write(QByteArray(20000, 'x'));  // replaced, not appended to
    }
    QString suggested;
    // An empty answer from the chooser stands for the user cancelling, which the first click below
    // relies on.
    QString answer;
    setSaveFileChooser([&](QWidget*, const QString& name) {
      suggested = name;
      return answer;
    });
    test::click(s->table()->rows()[0]->findChild<QPushButton*>("detailsButton"));
    auto* dialog = test::waitForDialog<PopupViewUser>(window_->widget());
    QVERIFY(dialog);
    // Cancelled: nothing written, nothing said.
    test::click(dialog->exportButton()->button());
    QCOMPARE(suggested, QString("iso20022-a1b2c3d4e5.xml"));
    QCOMPARE(test::snackText(window_->widget()), QString());
    answer = path;
    test::click(dialog->exportButton()->button());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().toStdString(), record->xmlData);
    QCOMPARE(test::snackText(window_->widget()), QString("Filed Saved Successfully"));
    // A path that cannot be written says so, with the path, and leaves nothing behind.
    SnackBar::current(window_->widget())->hide();
    answer = folder.filePath("no/such/folder/x.xml");
    // Called directly to check its result; the click above gives none.
    QVERIFY(!dialog->exportButton()->exportDocument());
    QVERIFY2(test::snackText(window_->widget())
                 .startsWith("Cannot write " + QDir::toNativeSeparators(answer) + ": "),
             qPrintable(test::snackText(window_->widget())));
    QVERIFY(!QFile::exists(answer));
  }

  void theExplorerLinkOpensTheTransaction() {
    addAccount();
    const std::string txid = txidOf(0xabcdef);
    // The configured address ends in a slash, and the link must still have just one before "tx".
    chain_->useDevnet({"--explorer", "https://explorer.example/"});
    Transaction* s = screen({payment(txid, 9, kBankPayment, false, 1'700'000'000, address_)});
    QVERIFY(s);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    test::click(s->table()->rows()[0]->findChild<QPushButton*>("explorerButton"));
    // The handler points at the local `catcher` and has to be removed before that goes. This and
    // the reset of the settings come before the comparisons because a failed QCOMPARE leaves the
    // function at once.
    QDesktopServices::unsetUrlHandler("https");
    chain_->useDevnet();
    QCOMPARE(catcher.urls,
             (QList<QUrl>{QUrl(QString::fromStdString("https://explorer.example/tx/" + txid))}));
    QCOMPARE(txid.size(), size_t(64));
    // Without an explorer configured the link opens nothing.
    QVERIFY(!launchPellarExplorer(txid));
    // and the link says so in the window, with where to set one.
    test::click(s->table()->rows()[0]->findChild<QPushButton*>("explorerButton"));
    QCOMPARE(test::snackText(window_->widget()), QString::fromLatin1(kNoExplorer));
  }
};

// Gives the program its main() with a QApplication, which the widgets need. The .moc file is
// included below because classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(TransactionsTest)
#include "transactions_test.moc"
