// SEND on the send page against a pellar-devnet of the test's own: the checks and dialogs
// before anything is stored, the queue record the page writes, the reset form, the payment
// on the chain (one transaction for a short payload, commitment and reveal for a long one),
// and what the send queue's status list shows while sends run and after they failed.

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTest>

#include "core/chain/wallet.h"
#include "core/common/diagnostics.h"
#include "payments_fixture.h"
#include "ui/app/resume_sends.h"
#include "ui/forms/form.h"
#include "ui/memory_scan.h"
#include "ui/payments/drafts_widget.h"
#include "ui/payments/form_data.h"
#include "ui/payments/send_dialogs.h"
#include "ui/payments/send_page.h"
#include "ui/payments/transaction_screen.h"
#include "ui/widgets/overlay_host.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/ops/fetch.h"
#include "wallet/ops/queue.h"
#include "wallet/ops/send_tracker.h"
#include "wallet/records/boxes.h"
#include "wallet/security/cipher.h"
#include "wallet/security/password.h"
#include "wallet/security/secure_store.h"
#include "wallet/security/vault.h"

using namespace pellar::ui;
namespace records = pellar::records;
namespace ops = pellar::ops;
namespace privatekey = pellar::privatekey;
using test::runTask;
using test::typeText;

namespace {

const QString kPw = QString::fromLatin1(test::kPassword);

struct Account {
  QString wif;
  QString key;
  QString address;
};

std::vector<std::shared_ptr<records::QueuedTransaction>> queue() {
  return records::queuedTransactionBox().values();
}

// The payments the chain holds for `address`, read as the transactions screen reads them.
QCoro::Task<pellar::ops::IsoDataList> paymentsOf(pellar::electrum::ClientDetails details,
                                                 std::string address) {
  const pellar::electrum::ConnectOptions options;
  auto client = co_await pellar::electrum::PellarElectrumClient::connect(details, options);
  auto list = co_await pellar::ops::getIsoTransaction(*client, address);
  client->close();
  co_return list;
}

QStringList queueStates(SendQueueList* list) {
  QStringList states;
  for (QWidget* line : list->lines()) states << line->findChild<QLabel*>("queueState")->text();
  return states;
}

// Pastes `text` into the input of `field` from the clipboard, as a user pastes it.
bool pasteInto(QWidget* scope, Fields field, const QString& text) {
  QApplication::clipboard()->setText(text);
  QWidget* input = scope->findChild<QLineEdit*>(fieldName(field));
  if (!input) input = scope->findChild<QPlainTextEdit*>(fieldName(field));
  if (!input) return false;
  input->setFocus();
  QTest::keySequence(input, QKeySequence::Paste);
  if (auto* edit = qobject_cast<QLineEdit*>(input)) return edit->text() == text;
  return static_cast<QPlainTextEdit*>(input)->toPlainText() == text;
}

// Calls `shown` with each widget shown over `host`, at the moment it shows (synchronously,
// inside the code that shows it).
class WhenShown : public QObject {
 public:
  WhenShown(QWidget* host, std::function<void(QWidget*)> shown)
      : host_(host), shown_(std::move(shown)) {
    host_->installEventFilter(this);
  }
  ~WhenShown() override {
    if (host_) host_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildPolished) {
      if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) shown_(w);
    }
    return false;
  }

 private:
  QPointer<QWidget> host_;
  std::function<void(QWidget*)> shown_;
};

}  // namespace

class SendTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ChainSettings> chain_;
  std::unique_ptr<test::WalletFixture> wallet_;
  std::unique_ptr<test::Window> window_;

  Account addAccount(const QString& name) {
    Account a;
    a.wif = wallet_->addAccount(name);
    a.key = privatekey::getKeyFromPrivateKey(a.wif);
    a.address = privatekey::addressFromPrivateKey(a.wif);
    return a;
  }
  // An account whose key text the test never holds in the clear: made, sealed and stored as
  // the vault stores an account, the text wiped at once. `key` keeps it masked, to look for.
  Account addHiddenAccount(const QString& name, std::unique_ptr<pellar::test::SecretNeedle>& key) {
    const pellar::Wallet made = pellar::Wallet::random(pellar::constants::networkType());
    const std::optional<QString> salt = QCoro::waitFor(pellar::data::getSalt());
    const pellar::security::VaultKey vault =
        pellar::security::deriveVaultKey(pellar::ui::test::kPassword, salt.value().toStdString());
    std::string wif = made.wif();
    const std::string sealed = pellar::security::sealText(vault, wif);
    key = std::make_unique<pellar::test::SecretNeedle>(wif);  // wipes `wif`
    Account a;
    a.address = QString::fromStdString(made.address());
    const std::string storageKey = pellar::privatekey::getKeyFromAddress(made.address());
    a.key = QString::fromStdString(storageKey);
    QCoro::waitFor(pellar::data::writeSecureData(a.key, QString::fromStdString(sealed)));
    records::privateKeyBox().put(
        pellar::store::Key(storageKey),
        std::make_shared<records::PrivateKey>(name.toStdString(), storageKey, made.address()));
    return a;
  }
  SendPage* page(SendPage::Page view) {
    auto* p = window_->show<SendPage>();
    p->setPage(view);
    return p;
  }
  // SEND, the account chosen and the password given.
  void send(SendPage* p, const Account& payer) {
    test::click(p->form()->sendButton());
    test::chooseAccount(window_->widget(), payer.key);
    test::answerPassword(window_->widget(), kPw);
  }
  // A valid BANK payment from an account without coins; true once the queue marks it failed.
  bool sendFromAnEmptyAccount() {
    const Account payer = addAccount("Empty account");
    SendPage* p = page(SendPage::Page::bank);
    test::fill(p->form(), test::validBankValues("DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE"));
    send(p, payer);
    return test::waitFor([&] { return !queue().empty() && queue().front()->failed == true; },
                         30000);
  }

 private slots:
  void initTestCase() { chain_ = std::make_unique<test::ChainSettings>(); }
  void cleanupTestCase() { chain_.reset(); }
  void init() {
    wallet_ = std::make_unique<test::WalletFixture>();
    wallet_->setPassword();
    window_ = std::make_unique<test::Window>();
  }
  void cleanup() {
    window_.reset();
    // Sends still running end before the boxes close.
    QVERIFY(test::waitFor([] { return ops::SendMonitor::instance().underWayCount() == 0; }, 60000));
    test::closeWindowThenWallet(window_, wallet_);
  }

  void anEmptyUserFormOpensNoDialog() {
    addAccount("Treasury account");
    SendPage* p = page(SendPage::Page::user);
    test::click(p->form()->sendButton());
    QTest::qWait(100);
    QVERIFY(!topDialog(window_->widget()));
    for (Fields f : {Fields::address, Fields::amount, Fields::debitorAgent,
                     Fields::debitorPartyName, Fields::debitorAccount, Fields::creditorAccount,
                     Fields::creditorAgent, Fields::creditorPartyName}) {
      QCOMPARE(test::errorOf(p->form(), f), QString("Please fill this field"));
    }
    QVERIFY(queue().empty());
  }

  // A value the payload cannot carry is refused before any dialog, and nothing is queued.
  void aValueThePayloadCannotCarryIsRefusedBeforeAnyDialog() {
    addAccount("Treasury account");
    SendPage* p = page(SendPage::Page::user);
    auto values = test::validUserValues("DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE");
    values[Fields::creditorPartyName] = QString::fromUtf8("Caf\u00e9 \u20ac Partners");
    test::fill(p->form(), values);
    test::click(p->form()->sendButton());
    QVERIFY(test::waitFor([&] {
      return test::snackText(window_->widget()).startsWith("The payment cannot be sent: ");
    }));
    QVERIFY(!topDialog(window_->widget()));
    QVERIFY(queue().empty());
    // The form keeps what the user typed.
    QCOMPARE(pellar::ui::form::fieldData(p->form()->formKey(), Fields::creditorPartyName).value(),
             values[Fields::creditorPartyName]);
  }

  // A text with a character the receiver's document cannot carry is refused when SEND is
  // pressed, under the input that holds it and in the snack bar with the input's label.
  void aControlCharacterIsRefusedUnderItsInput_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("told");
    QTest::newRow("bell in a name")
        << int(Fields::creditorPartyName) << QString::fromUtf8("Bob\x07 Ltd")
        << "The payment cannot be sent: Creditor Party Name holds the control character U+0007 "
           "(character 4)";
    QTest::newRow("unit separator in a text area")
        << int(Fields::remmitanceInformation)
        << QString::fromUtf8(
               "Invoice\x1f"
               "42")
        << "The payment cannot be sent: Remmitance Information holds the control character U+001F "
           "(character 8)";
  }
  void aControlCharacterIsRefusedUnderItsInput() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, told);
    addAccount("Treasury account");
    SendPage* p = page(SendPage::Page::user);
    auto values = test::validUserValues("DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE");
    values.erase(Fields(field));
    test::fill(p->form(), values);
    // Such a character comes in by pasting: keys cannot type it.
    QVERIFY(pasteInto(p->form(), Fields(field), text));
    test::click(p->form()->sendButton());
    QVERIFY(test::waitFor([&] { return !test::snackText(window_->widget()).isEmpty(); }));
    QVERIFY2(test::snackText(window_->widget()).contains(told),
             qPrintable(test::snackText(window_->widget())));
    QCOMPARE(test::errorOf(p->form(), Fields(field)),
             QString("A control character cannot be sent"));
    QVERIFY(!topDialog(window_->widget()));
    QVERIFY(queue().empty());
  }

  // Institution details have no length rule, so a form can hold more than a payment carries:
  // refused when SEND is pressed, with the limit, before any dialog.
  void aPayloadAboveTheLargestIsRefusedWithTheLimit() {
    addAccount("Treasury account");
    for (const char* bic : {"DBTRGB2L", "CDTRDEFF"}) {
      pellar::institutionDetails::storeInstitutionDetails(
          std::make_shared<records::InstitutionDetails>(bic, std::string(6000, 'N'), std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt));
    }
    SendPage* p = page(SendPage::Page::bank);
    test::fill(p->form(), test::validBankValues("DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE"));
    test::click(p->form()->sendButton());
    QVERIFY(test::waitFor([&] {
      return test::snackText(window_->widget()).startsWith("The payment cannot be sent: ");
    }));
    const QString told = test::snackText(window_->widget());
    QVERIFY2(told.contains("a payment carries at most 10920 bytes"), qPrintable(told));
    QVERIFY(!topDialog(window_->widget()));
    QVERIFY(queue().empty());
  }

  // A payment whose send was cut short by the last run is finished once the password is
  // given: the start-up's resume, over the main window.
  void anUnfinishedSendIsResumedOnceThePasswordIsGiven() {
    const Account payer = addAccount("Treasury account");
    chain_->devnet().fund(payer.address.toStdString(), 20);
    const std::string payee = addAccount("Resumed payee").address.toStdString();
    sendPage::Json data = sendPage::Json::object();
    data["CdtTrfTxInf.Dbtr.Nm"] = "Alice Trading";
    data["CdtTrfTxInf.RmtInf.Ustrd"] = std::string(300, 'r');  // a data drop
    sendPage::Json request = sendPage::Json::object();
    request["address"] = payee;
    request["amount"] = "4";
    request["data"] = data;
    request["type"] = "USER";
    const auto record =
        ops::makeQueuedTransaction(request, wallet_->store().entries().at(payer.key).toStdString());
    ops::storeQueuedTransaction(record);

    QWidget* main = window_->widget();
    resumeUnfinishedSends(QPointer<QWidget>(main));
    QCOMPARE(test::snackText(main),
             QString("A payment was cut short: enter your password to finish sending"));
    test::answerPassword(main, kPw);
    QVERIFY(test::waitFor([&] { return queue().front()->dataDropOutputTx.has_value(); }, 20000));
    chain_->devnet().mine();
    QVERIFY(test::waitFor([&] { return queue().empty(); }, 40000));
    const auto onChain = runTask(paymentsOf(chain_->devnet().details(), payee));
    QCOMPARE(onChain.size(), size_t(1));
    QCOMPARE(onChain.front()->data.dottedData().at("CdtTrfTxInf.Dbtr.Nm").get<std::string>(),
             std::string("Alice Trading"));
  }

  void anAnswerlessDialogEndsTheSend_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("account dialog dismissed") << "dismiss account";
    QTest::newRow("Proceed without an account") << "no account";
    QTest::newRow("password dialog dismissed") << "dismiss password";
  }
  void anAnswerlessDialogEndsTheSend() {
    QFETCH(QString, how);
    const Account payer = addAccount("Treasury account");
    const Account payee = addAccount("Receiving account");
    SendPage* p = page(SendPage::Page::bank);
    test::fill(p->form(), test::validBankValues(payee.address));
    test::click(p->form()->sendButton());
    auto* choice = test::waitForDialog<WalletChoice>(window_->widget());
    QVERIFY(choice);
    if (how == "dismiss account") {
      choice->dismiss();
    } else if (how == "no account") {
      QVERIFY(test::waitFor([&] { return choice->dropDown()->isLoaded(); }));
      test::click(choice->proceedButton()->button());
    } else {
      QVERIFY(test::waitFor([&] { return choice->dropDown()->isLoaded(); }));
      QVERIFY(choice->dropDown()->choose(payer.key));
      test::click(choice->proceedButton()->button());
      auto* password = test::waitForDialog<PasswordDialog>(window_->widget());
      QVERIFY(password);
      QTest::keyClick(password, Qt::Key_Escape);
    }
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    QTest::qWait(100);
    QVERIFY(queue().empty());
    QCOMPARE(test::snackText(window_->widget()), QString());
    QCOMPARE(test::textOf(p->form(), Fields::creditor), QString("CDTRDEFF"));
    QCOMPARE(test::textOf(p->form(), Fields::address), payee.address);
  }

  void aBankPaymentGoesOutInOneTransaction() {
    const Account payer = addAccount("Treasury account");
    const Account payee = addAccount("Receiving account");
    chain_->devnet().fund(payer.address.toStdString(), 50);
    SendPage* p = page(SendPage::Page::bank);
    // The required fields alone make a payload short enough for an OP_RETURN output.
    test::fill(p->form(), {{Fields::debitor, "DBTRGB2L"},
                           {Fields::creditor, "CDTRDEFF"},
                           {Fields::amount, "3"},
                           {Fields::address, payee.address}});
    const sendPage::Json isoData = sendPage::formDataToJson(p->form()->formKey());
    send(p, payer);

    QVERIFY(test::waitFor([&] { return !queue().empty(); }));
    QCOMPARE(test::snackText(window_->widget()), QString("Transaction Submitted to Queue"));
    QVERIFY(test::snackCoversNoControl(window_->widget()));
    const auto records = queue();
    QCOMPARE(records.size(), size_t(1));
    const auto& record = *records.front();
    QCOMPARE(record.failed, std::optional<bool>(false));
    QCOMPARE(record.dataDropOutputTx, std::nullopt);
    sendPage::Json request = sendPage::Json::object();
    request["address"] = payee.address.toStdString();
    request["amount"] = "3";
    request["data"] = isoData;
    request["type"] = "BANK";
    QCOMPARE(QString::fromStdString(record.data.dump()), QString::fromStdString(request.dump()));
    QCOMPARE(QString::fromStdString(record.encryptedKey), wallet_->store().entries().at(payer.key));
    QCOMPARE(record.id.substr(0, 64),
             pellar::data::hash(QString::fromStdString(pellar::ops::requestText(request)))
                 .toStdString());
    // The form is empty again at once; the send runs on by itself.
    QCOMPARE(p->form()->form()->value("creditor"), std::nullopt);
    QCOMPARE(test::textOf(p->form(), Fields::address), QString());

    QVERIFY(test::waitFor([&] { return queue().empty(); }, 30000));
    const auto onChain =
        runTask(paymentsOf(chain_->devnet().details(), payee.address.toStdString()));
    QCOMPARE(onChain.size(), size_t(1));
    const auto& payment = *onChain.front();
    QCOMPARE(payment.data.pacsType, 9);
    QVERIFY(payment.receiver);
    QCOMPARE(payment.data.dottedData().at("CdtTrfTxInf.Cdtr.FinInstnId.BICFI").get<std::string>(),
             std::string("CDTRDEFF"));
    QCOMPARE(payment.data.dottedData().at("CdtTrfTxInf.Dbtr.FinInstnId.BICFI").get<std::string>(),
             std::string("DBTRGB2L"));
    QCOMPARE(payment.data.dottedData().at("CdtTrfTxInf.IntrBkSttlmAmt").dump(), std::string("3"));
    QVERIFY(payment.data.rawData.size() < 80);

    // The transactions screen lists it for both accounts of the wallet: sent and received.
    window_ = std::make_unique<test::Window>();
    auto* screen = window_->show<Transaction>();
    QVERIFY(test::waitFor([&] { return screen->data().has_value(); }, 20000));
    QStringList types;
    for (QWidget* row : screen->table()->rows())
      types << row->findChild<ElidedLabel*>("cell1")->fullText();
    types.sort();
    QCOMPARE(types, (QStringList{"Bank(R)", "Bank(S)"}));
    QVERIFY(screen->queueList()->lines().empty());
  }

  // The key text opened for a SEND is wiped once the key pair is made: while the send goes on
  // and after the payment has gone out, no copy of it is left in the program's memory (as
  // UTF-8 or as UTF-16).
  void noCopyOfTheKeyTextStaysAfterASend() {
    if (!pellar::test::kMemorySearchable) QSKIP("the memory search does not run under ASan");
    std::unique_ptr<pellar::test::SecretNeedle> key;
    const Account payer = addHiddenAccount("Treasury account", key);
    const Account payee = addAccount("Receiving account");
    // Made without a copy to begin with, else the test would show nothing.
    const pellar::test::MemoryHits before = pellar::test::findInMemory(*key);
    QCOMPARE(before.total(), 0);
    chain_->devnet().fund(payer.address.toStdString(), 50);
    SendPage* p = page(SendPage::Page::bank);
    test::fill(p->form(), {{Fields::debitor, "DBTRGB2L"},
                           {Fields::creditor, "CDTRDEFF"},
                           {Fields::amount, "3"},
                           {Fields::address, payee.address}});
    // Looked for while SEND is still running, as "Transaction Submitted to Queue" shows: the
    // key pair is made by then.
    std::optional<pellar::test::MemoryHits> whileSending;
    WhenShown watch(overlayHost(p), [&](QWidget* shown) {
      auto* bar = qobject_cast<SnackBar*>(shown);
      if (bar && bar->text() == "Transaction Submitted to Queue" && !whileSending)
        whileSending = pellar::test::findInMemory(*key);
    });
    send(p, payer);
    QVERIFY(test::waitFor([&] { return !queue().empty(); }));
    QVERIFY(whileSending);
    QCOMPARE(whileSending->utf8, 0);
    QCOMPARE(whileSending->utf16, 0);
    QVERIFY(test::waitFor([&] { return queue().empty(); }, 30000));
    QVERIFY(test::waitFor([] { return ops::SendMonitor::instance().underWayCount() == 0; }));
    const auto onChain =
        runTask(paymentsOf(chain_->devnet().details(), payee.address.toStdString()));
    QCOMPARE(onChain.size(), size_t(1));
    const pellar::test::MemoryHits after = pellar::test::findInMemory(*key);
    QCOMPARE(after.utf8, 0);
    QCOMPARE(after.utf16, 0);
  }

  void aLongUserPaymentIsCommittedThenRevealed() {
    const Account payer = addAccount("Treasury account");
    chain_->devnet().fund(payer.address.toStdString(), 50);
    // Stored details of both agents make the payload long.
    for (const char* bic : {"BUKBGB22", "COBADEFF"}) {
      pellar::institutionDetails::storeInstitutionDetails(
          std::make_shared<records::InstitutionDetails>(
              bic, std::string("A bank with a long enough name"), std::string("1 Long Street Name"),
              std::string("AB1 2CD"), std::string("Somewhere"), std::string("GB")));
    }
    const std::string payee = "DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE";
    SendPage* p = page(SendPage::Page::user);
    auto values = test::validUserValues(QString::fromStdString(payee));
    values[Fields::remmitanceInformation] = "Invoice 2024-117 for goods delivered in March";
    values[Fields::message] = "Please credit the account today";
    test::fill(p->form(), values);
    send(p, payer);
    QVERIFY(test::waitFor([&] { return !queue().empty(); }));

    // While the commitment waits for its block, the status list says so.
    window_ = std::make_unique<test::Window>();
    auto* screen = window_->show<Transaction>();
    QVERIFY(test::waitFor(
        [&] { return queueStates(screen->queueList()).contains("Waiting for confirmation"); },
        20000));
    const auto line = screen->queueList()->lines().front();
    QCOMPARE(line->findChild<ElidedLabel*>("queueReceiver")->fullText(),
             QString::fromStdString(payee));
    QCOMPARE(line->findChild<QLabel*>("queueAmount")->text(), QString("2 QTB"));
    QCOMPARE(line->findChild<QLabel*>("queueType")->text(), QString("USER"));
    QVERIFY(test::waitFor([&] { return queue().empty(); }, 40000));
    QVERIFY(test::waitFor([&] { return screen->queueList()->lines().empty(); }));

    const auto onChain = runTask(paymentsOf(chain_->devnet().details(), payee));
    QCOMPARE(onChain.size(), size_t(1));
    const auto& payment = *onChain.front();
    QCOMPARE(payment.data.pacsType, 8);
    QVERIFY(payment.data.rawData.size() >= 80);
    QCOMPARE(payment.data.dottedData().at("CdtTrfTxInf.CdtrAgt.FinInstnId.Nm").get<std::string>(),
             std::string("A bank with a long enough name"));
    QCOMPARE(payment.data.dottedData().at("CdtTrfTxInf.Dbtr.Nm").get<std::string>(),
             std::string("Alice Trading"));
  }

  void aSendWithoutFundsIsMarkedFailed() {
    QVERIFY(sendFromAnEmptyAccount());
    QCOMPARE(queue().size(), size_t(1));
    QVERIFY(test::waitFor([] { return ops::SendMonitor::instance().underWayCount() == 0; }));
    window_ = std::make_unique<test::Window>();
    auto* screen = window_->show<Transaction>();
    QCOMPARE(queueStates(screen->queueList()), (QStringList{"Failed"}));
    QCOMPARE(screen->queueList()->lines().front()->findChild<QLabel*>("queueType")->text(),
             QString("BANK"));
  }

  // A key that does not open (its stored ciphertext damaged) is told in the window, and
  // nothing is queued.
  void aKeyThatCannotBeOpenedIsTold() {
    const Account payer = addAccount("Treasury account");
    wallet_->store().entries()[payer.key] = QString(64, QLatin1Char('A'));
    SendPage* p = page(SendPage::Page::bank);
    test::fill(p->form(), test::validBankValues("DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE"));
    send(p, payer);
    QVERIFY(test::waitFor([&] {
      return test::snackText(window_->widget())
          .startsWith("The key of \"Treasury account\" could not be opened");
    }));
    QVERIFY(queue().empty());
  }

  // The queue view: a failed payment says why and offers Retry and Remove; once funded, Retry
  // sends it and it shows in the table without leaving the screen.
  void aFailedPaymentIsRetriedIntoTheTable() {
    const Account payer = addAccount("Empty account");
    const Account payee = addAccount("Receiving account");
    SendPage* p = page(SendPage::Page::bank);
    test::fill(p->form(), {{Fields::debitor, "DBTRGB2L"},
                           {Fields::creditor, "CDTRDEFF"},
                           {Fields::amount, "2"},
                           {Fields::address, payee.address}});
    send(p, payer);
    QVERIFY(
        test::waitFor([&] { return !queue().empty() && queue().front()->failed == true; }, 30000));
    QVERIFY(test::waitFor([] { return ops::SendMonitor::instance().underWayCount() == 0; }));
    const std::string reason = queue().front()->reason.value_or("");
    QVERIFY(!reason.empty());

    window_ = std::make_unique<test::Window>();
    auto* screen = window_->show<Transaction>();
    QVERIFY(test::waitFor([&] { return screen->data().has_value(); }, 20000));
    QVERIFY(screen->data()->empty());
    QCOMPARE(screen->queueList()->lines().size(), size_t(1));
    QWidget* line = screen->queueList()->lines().front();
    QCOMPARE(line->findChild<QLabel*>("queueReason")->text(), QString::fromStdString(reason));
    QVERIFY(line->findChild<QPushButton*>("removeButton"));
    auto* retry = line->findChild<QPushButton*>("retryButton");
    QVERIFY(retry);

    chain_->devnet().fund(payer.address.toStdString(), 20);
    test::click(retry);
    test::answerPassword(window_->widget(), kPw);
    QVERIFY(test::waitFor([&] { return queue().empty(); }, 30000));
    QVERIFY(test::waitFor([&] { return screen->queueList()->lines().empty(); }));
    // The payment is in the table at once: the screen read the histories again.
    QVERIFY(test::waitFor(
        [&] {
          return screen->data() && screen->data()->size() == 2 && !screen->table()->rows().empty();
        },
        20000));
    for (const auto& payment : *screen->data()) {
      QCOMPARE(
          payment->data.dottedData().at("CdtTrfTxInf.Cdtr.FinInstnId.BICFI").get<std::string>(),
          std::string("CDTRDEFF"));
    }
  }

  void aFailedPaymentIsRemovedAfterTheConfirmation() {
    QVERIFY(sendFromAnEmptyAccount());
    QVERIFY(test::waitFor([] { return ops::SendMonitor::instance().underWayCount() == 0; }));
    window_ = std::make_unique<test::Window>();
    auto* screen = window_->show<Transaction>();
    QCOMPARE(screen->queueList()->lines().size(), size_t(1));
    auto* remove = screen->queueList()->lines().front()->findChild<QPushButton*>("removeButton");
    QVERIFY(remove);
    // Cancelled: the record stays.
    test::click(remove);
    auto* confirm = test::waitForDialog<ConfirmDialog>(window_->widget());
    QVERIFY(confirm);
    test::click(confirm->cancelButton());
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    QCOMPARE(queue().size(), size_t(1));
    remove = screen->queueList()->lines().front()->findChild<QPushButton*>("removeButton");
    test::click(remove);
    confirm = test::waitForDialog<ConfirmDialog>(window_->widget());
    QVERIFY(confirm);
    test::click(confirm->yesButton());
    QVERIFY(test::waitFor([&] { return queue().empty(); }));
    QVERIFY(test::waitFor([&] { return screen->queueList()->lines().empty(); }));
    QVERIFY(!screen->queueList()->isVisible());
  }

  void aSendEndedByAnErrorKeepsItsRecordFailedWithTheReason() {
    const Account payer = addAccount("Treasury account");
    // No server where the settings point: the operation ends with an error.
    quint16 closedPort = 0;
    {
      QTcpServer probe;
      QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
      closedPort = probe.serverPort();
    }
    chain_->useServer(
        {"--electrum-host", "127.0.0.1", "--electrum-port", QString::number(closedPort)});
    SendPage* p = page(SendPage::Page::bank);
    test::fill(p->form(), test::validBankValues("DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE"));
    send(p, payer);
    QVERIFY(test::waitFor([&] { return !queue().empty(); }));
    QVERIFY(test::waitFor([] { return ops::SendMonitor::instance().underWayCount() == 0; }, 30000));
    chain_->useDevnet();
    QCOMPARE(queue().size(), size_t(1));
    // Failed, with the connection's error as the reason the user is shown.
    QCOMPARE(queue().front()->failed, std::optional<bool>(true));
    QVERIFY(queue().front()->reason.has_value());
    QVERIFY2(!queue().front()->reason->empty(), queue().front()->reason->c_str());
    QCOMPARE(ops::stateOf(*queue().front()), QString("Failed"));
  }
};

QTEST_MAIN(SendTest)
#include "send_test.moc"
