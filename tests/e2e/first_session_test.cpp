// A new user's first session, as it happens on a desk: the application's own start-up in this
// process, the real screens driven by keyboard and mouse on the offscreen platform, the real
// box files in a temporary Documents folder, the real Secret Service (the launcher's private
// one), and a real local chain over TLS. The user creates a password and an account, receives
// coins, sends a USER and a BANK payment, finds both on the transactions screen, exports their
// documents and reads both back from the local HTTP API.
//
// The steps run in order and share the session; a step after a failed one is skipped, since
// it would only report the first failure again.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "core/crypto/hex.h"
#include "core/iso/payload.h"
#include "devnet.h"
#include "schema.h"
#include "support/test_data.h"
#include "ui/accounts/account_drop_down.h"
#include "ui/accounts/create_account.h"
#include "ui/accounts/login_screen.h"
#include "ui/accounts/password_dialog.h"
#include "ui/app/api_listener.h"
#include "ui/app/startup.h"
#include "ui/forms/fields.h"
#include "ui/payments/details_dialogs.h"
#include "ui/payments/drafts_widget.h"
#include "ui/payments/institution_popup.h"
#include "ui/payments/send_dialogs.h"
#include "ui/payments/send_forms.h"
#include "ui/payments/send_page.h"
#include "ui/payments/transaction_screen.h"
#include "ui/shell/main_page.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fatal.h"
#include "ui/widgets/modal_dialog.h"
#include "ui/widgets/snack_bar.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/ops/send.h"
#include "wallet/ops/send_tracker.h"
#include "wallet/records/boxes.h"
#include "wallet/security/password.h"
#include "wallet/security/secure_store.h"
#include "wallet/security/vault.h"

using namespace pellar::ui;
namespace e2e = pellar::e2e;
namespace records = pellar::records;
namespace ops = pellar::ops;
namespace security = pellar::security;
using Json = nlohmann::json;

namespace {

// The user's password and first account. The password is never printed, not even by a failing
// comparison: checks on it use QVERIFY.
const QString kPassword = QStringLiteral("Lantern river 7 quay");
const QString kAccountName = QStringLiteral("Operating account");
constexpr int kFundedCoins = 40;  // paid twice, so that two payments each have a coin of their own
constexpr int64_t kUnitsPerCoin = 1'000'000;
constexpr int64_t kFee = 300'000;
constexpr int64_t kDataDropValue = 10'000;
constexpr size_t kOpReturnLimit = 80;  // payloads from here on go by commitment and reveal

bool waitFor(const std::function<bool()>& condition, int ms = 15000) {
  return QTest::qWaitFor(condition, ms);
}

template <class Screen>
Screen* waitForTop(Navigator* navigator, int ms = 15000) {
  Screen* found = nullptr;
  waitFor([&] { return (found = qobject_cast<Screen*>(navigator->top())) != nullptr; }, ms);
  return found;
}

template <class Dialog>
Dialog* waitForDialog(QWidget* context, int ms = 15000) {
  Dialog* found = nullptr;
  waitFor([&] { return (found = qobject_cast<Dialog*>(topDialog(context))) != nullptr; }, ms);
  return found;
}

// Brings a widget inside a scrolled form into view, as the user scrolls to it.
void scrollTo(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
      scroll->ensureWidgetVisible(widget);
      return;
    }
  }
}

// Types into the input of a field, as a user does: focus, clear, keys.
bool typeInto(QWidget* scope, Fields field, const QString& text) {
  const QString name = fieldName(field);
  if (auto* edit = scope->findChild<QLineEdit*>(name)) {
    scrollTo(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    return edit->text() == text;
  }
  if (auto* area = scope->findChild<QPlainTextEdit*>(name)) {
    scrollTo(area);
    area->setFocus();
    area->selectAll();
    QTest::keyClick(area, Qt::Key_Backspace);
    QTest::keyClicks(area, text);
    return area->toPlainText() == text;
  }
  return false;
}

// What an input of a field shows; none when there is no such input.
std::optional<QString> textOf(QWidget* scope, Fields field) {
  const QString name = fieldName(field);
  if (auto* edit = scope->findChild<QLineEdit*>(name)) return edit->text();
  if (auto* area = scope->findChild<QPlainTextEdit*>(name)) return area->toPlainText();
  return std::nullopt;
}

bool click(QAbstractButton* button) {
  if (!button || !button->isVisible() || !button->isEnabled()) return false;
  scrollTo(button);
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

// One answer of the local API.
struct HttpAnswer {
  int status = 0;
  QByteArray contentType;
  QByteArray body;
};

HttpAnswer get(quint16 port, const QString& path) {
  QNetworkAccessManager network;
  network.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
  request.setTransferTimeout(60000);
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  QSignalSpy done(reply.get(), &QNetworkReply::finished);
  if (!reply->isFinished() && !done.wait(90000)) return {};
  HttpAnswer answer;
  answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  answer.contentType = reply->rawHeader("Content-type");
  answer.body = reply->readAll();
  return answer;
}

// A payment as the user types it: the inputs in the order of the form, each with the ISO
// element it fills (the receiving address fills none).
struct Input {
  Fields field;
  const char* path;
  QString value;
};

struct Payment {
  const char* label;  // for messages
  bool bank;
  std::vector<Input> inputs;

  int pacsType() const { return bank ? 9 : 8; }
  QString value(Fields field) const {
    for (const auto& input : inputs) {
      if (input.field == field) return input.value;
    }
    return {};
  }
  // The ISO data the form is expected to send: element path -> text, in form order.
  pellar::iso::Json isoData() const {
    pellar::iso::Json data = pellar::iso::Json::object();
    for (const auto& input : inputs) {
      if (input.path) data[input.path] = input.value.toStdString();
    }
    return data;
  }
  // The payload those fields make for `receiver`.
  pellar::Bytes payload(const QString& receiver) const {
    return pellar::iso::DataMain::fromDataList(isoData(), pacsType(), receiver.toStdString())
        .rawData;
  }
};

// The short one: a BANK payment with a few fields, whose payload rides in an OP_RETURN output.
Payment bankPayment(const QString& receiver) {
  return {"BANK",
          true,
          {{Fields::instructingAgent, "CdtTrfTxInf.InstgAgt.FinInstnId.BICFI", "INGBNL2A"},
           {Fields::remmitanceInformation, "CdtTrfTxInf.RmtInf.Ustrd", "Cover 17"},
           {Fields::amount, "CdtTrfTxInf.IntrBkSttlmAmt", "5"},
           {Fields::debitor, "CdtTrfTxInf.Dbtr.FinInstnId.BICFI", "DEUTDEFF"},
           {Fields::creditor, "CdtTrfTxInf.Cdtr.FinInstnId.BICFI", "NWBKGB2LXXX"},
           {Fields::address, nullptr, receiver}}};
}

// The long one: a USER payment with every input filled, committed to and then revealed.
Payment userPayment(const QString& receiver) {
  return {"USER",
          false,
          {{Fields::debitorPartyName, "CdtTrfTxInf.Dbtr.Nm", "Alice Example"},
           {Fields::debitorAccount, "CdtTrfTxInf.DbtrAcct.Id.IBAN", "DE89370400440532013000"},
           {Fields::debitorAgent, "CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI", "COBADEFF"},
           {Fields::instructingAgent, "CdtTrfTxInf.InstgAgt.FinInstnId.BICFI", "INGBNL2A"},
           {Fields::remmitanceInformation, "CdtTrfTxInf.RmtInf.Ustrd",
            "Invoice 2024-117 for goods delivered in May"},
           {Fields::amount, "CdtTrfTxInf.IntrBkSttlmAmt", "3"},
           {Fields::creditorPartyName, "CdtTrfTxInf.Cdtr.Nm", "Bob Sample"},
           {Fields::creditorAccount, "CdtTrfTxInf.CdtrAcct.Id.IBAN", "GB29NWBK60161331926819"},
           {Fields::creditorAgent, "CdtTrfTxInf.CdtrAgt.FinInstnId.BICFI", "NWBKGB2L"},
           {Fields::instructedAgent, "CdtTrfTxInf.InstdAgt.FinInstnId.BICFI", "BARCGB22"},
           {Fields::message, "CdtTrfTxInf.InstrForNxtAgt.InstrInf", "Pay within 30 days"},
           {Fields::address, nullptr, receiver}}};
}

// A receiving address of the network that is not the user's: the first key of the known
// answers.
QString receiverAddress() {
  return QString::fromStdString(
      pellar::test::readJson("vectors/wif_points.json")["wif"][0]["address"].get<std::string>());
}

// The value at a dotted path of a nested element map, as text (numbers in their text form).
std::optional<QString> nestedValue(const Json& nested, const std::string& path) {
  const Json* node = &nested;
  size_t from = 0;
  while (true) {
    const size_t dot = path.find('.', from);
    const std::string key = path.substr(from, dot == std::string::npos ? dot : dot - from);
    if (!node->is_object() || !node->contains(key)) return std::nullopt;
    node = &(*node)[key];
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (node->is_string()) return QString::fromStdString(node->get<std::string>());
  if (node->is_number()) return QString::fromStdString(node->dump());
  return std::nullopt;
}

// The cell texts of a row of the transactions table, in column order.
QStringList cellsOf(QWidget* row) {
  QStringList cells;
  for (int i = 0; i < 7; ++i) {
    auto* label = row->findChild<ElidedLabel*>(QStringLiteral("cell%1").arg(i));
    cells << (label ? label->fullText() : QStringLiteral("<no cell %1>").arg(i));
  }
  return cells;
}

// Today's date as the table writes dates; the day before too, for a run across midnight.
QStringList recentDates() {
  const QDate today = QDate::currentDate();
  return {QLocale::c().toString(today, QStringLiteral("dd MMM yyyy")),
          QLocale::c().toString(today.addDays(-1), QStringLiteral("dd MMM yyyy"))};
}

// Answers the save dialog that the next action opens: records the file name it suggests, puts
// `path` in its place and presses Enter. A dialog that never comes is reported, and one that
// stays open is closed after a while, so that the session cannot hang in it.
class SaveDialogAnswer {
 public:
  explicit SaveDialogAnswer(QString path) : path_(std::move(path)) {
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    elapsed_.start();
    timer_.start();
  }
  bool answered() const { return answered_; }
  const QString& suggested() const { return suggested_; }

 private:
  void poll() {
    QFileDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (d && d->isVisible()) dialog = d;
    }
    if (dialog && !answered_) {
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        suggested_ = name->text();
        name->setFocus();
        // Pasted rather than typed: typing a path opens the completer's list over the dialog.
        name->setText(path_);
        answered_ = true;
        QTest::keyClick(name, Qt::Key_Return);
        return;
      }
    }
    if (elapsed_.elapsed() > 20000) {
      timer_.stop();
      if (dialog) dialog->reject();
    }
  }

  QString path_;
  QTimer timer_;
  QElapsedTimer elapsed_;
  QString suggested_;
  bool answered_ = false;
};

}  // namespace

class FirstSessionTest : public QObject {
  Q_OBJECT

  pellar::test::TempDir root_;
  QString documents_;
  QString exports_;
  std::unique_ptr<pellar::test::DevnetProcess> devnet_;
  std::unique_ptr<QWidget> window_;
  QStringList console_;
  StartupResult started_;
  std::optional<int> exitCode_;
  bool failed_ = false;

  // What the session has made so far.
  QString address_;
  const QString receiver_ = receiverAddress();
  std::optional<std::string> commitment_;  // of the long payment, seen in its queue record
  std::map<bool, std::string> txids_;      // bank? -> the payment's transaction id
  std::map<bool, QByteArray> exported_;    // bank? -> the exported file's bytes

  // The application's own widget: dialogs and snack bars are shown over it.
  QWidget* app() const { return started_.app; }
  Navigator* navigator() const { return started_.app ? started_.app->navigator() : nullptr; }
  MainPage* mainPage() const {
    return navigator() ? qobject_cast<MainPage*>(navigator()->top()) : nullptr;
  }
  quint16 apiPort() const { return started_.listener ? started_.listener->port() : 0; }
  const Payment& payment(bool bank) const {
    static const Payment b = bankPayment(receiverAddress());
    static const Payment u = userPayment(receiverAddress());
    return bank ? b : u;
  }

  // Opens a section from the side panel.
  template <class Screen>
  Screen* openSection(const char* icon) {
    MainPage* page = mainPage();
    if (!page) return nullptr;
    if (!click(page->findChild<QPushButton*>(QStringLiteral("side:") + QLatin1String(icon))))
      return nullptr;
    Screen* screen = nullptr;
    waitFor([&] { return (screen = qobject_cast<Screen*>(page->sectionScreen())) != nullptr; });
    return screen;
  }

  // Fills the form of the payment's tab, presses SEND, chooses the account, gives the password,
  // and waits until the send has gone out.
  void sendThroughTheForm(const Payment& p) {
    auto* send = openSection<SendPage>("send");
    QVERIFY2(send, "no send page in the Send section");
    QVERIFY(click(p.bank ? send->bankTab() : send->userTab()));
    SendFormWidget* form = nullptr;
    QVERIFY(waitFor([&] {
      form = send->form();
      return form && (p.bank ? qobject_cast<SendBankWidget*>(form) != nullptr
                             : qobject_cast<SendUserWidget*>(form) != nullptr);
    }));
    for (const auto& input : p.inputs) {
      QVERIFY2(typeInto(form, input.field, input.value), qPrintable(fieldName(input.field)));
    }
    QVERIFY(click(form->sendButton()));

    auto* choice = waitForDialog<WalletChoice>(app());
    if (!choice) {
      QStringList errors;
      for (const QString& name : form->form()->fieldNames()) {
        if (auto error = form->form()->errorText(name)) errors << name + ": " + *error;
      }
      QFAIL(qPrintable("SEND did not ask for the paying account; the form shows: " +
                       errors.join("; ")));
    }
    AccountDropDown* accounts = choice->dropDown();
    QVERIFY(waitFor([&] { return accounts->isLoaded(); }));
    QVERIFY(click(accounts->face()));
    QVERIFY(waitFor([&] { return accounts->isListOpen(); }));
    QListWidget* list = accounts->list();
    QListWidgetItem* entry = nullptr;
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text().startsWith(kAccountName)) entry = list->item(i);
    }
    QVERIFY2(entry, "the account is not in the drop-down");
    list->scrollToItem(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(entry).center());
    QVERIFY(waitFor([&] { return accounts->chosenKey() == address_.left(12); }));
    QVERIFY(click(choice->proceedButton()->button()));

    auto* password = waitForDialog<PasswordDialog>(app());
    QVERIFY2(password, "the account choice did not lead to the password");
    QVERIFY(typeInto(password, Fields::password, kPassword));
    QVERIFY(click(password->confirmButton()));

    QVERIFY(waitFor([&] {
      SnackBar* bar = SnackBar::current(app());
      return bar && bar->text() == QLatin1String(sendPage::kSubmittedToQueue);
    }));
    // The form is empty again once the payment is queued.
    QVERIFY(waitFor([&] { return textOf(form, Fields::amount) == QString(); }));
    for (const auto& input : p.inputs) {
      QCOMPARE(textOf(form, input.field), std::optional<QString>(QString()));
    }

    // The queue record lives until the send has gone out; a long payload's record names its
    // commitment meanwhile. A send that ends with an error leaves its record behind.
    bool failed = false;
    bool ended = false;
    const bool sent = waitFor(
        [&] {
          const auto queued = records::queuedTransactionBox().values();
          for (const auto& record : queued) {
            if (record->failed.value_or(false)) failed = true;
            if (record->dataDropOutputTx) commitment_ = record->dataDropOutputTx;
          }
          ended = ops::SendMonitor::instance().underWayCount() == 0;
          return failed || queued.empty() || ended;
        },
        120000);
    QVERIFY2(!failed, "the send was marked failed in the queue");
    QVERIFY2(sent, "the send did not end");
    QVERIFY2(records::queuedTransactionBox().length() == 0,
             "the send ended with an error: its queue record stayed");
  }

  // Shows the details of the payment's row, checks what they show, and exports its document
  // through the save dialog into the exports folder.
  void exportFromTheDetails(Transaction* screen, bool bank) {
    const Payment& p = payment(bank);
    QWidget* row = nullptr;
    for (QWidget* r : screen->table()->rows()) {
      if (r->property("txid").toString().toStdString() == txids_[bank]) row = r;
    }
    QVERIFY(row);
    QVERIFY(click(row->findChild<QPushButton*>(QStringLiteral("detailsButton"))));
    PaymentDetailsDialog* dialog = nullptr;
    if (bank) {
      dialog = waitForDialog<PopupViewInstitution>(app());
    } else {
      dialog = waitForDialog<PopupViewUser>(app());
    }
    QVERIFY2(dialog, p.label);
    // Every value typed is shown under its field; the inputs left alone show nothing.
    std::map<Fields, QString> shown;
    for (auto* value : dialog->findChildren<TextFieldWithHeader*>())
      shown[value->field()] = value->value();
    for (const auto& input : p.inputs) {
      if (!input.path) continue;
      QCOMPARE(shown[input.field], input.value);
    }
    for (const auto& [field, text] : shown) {
      if (p.value(field).isEmpty()) QCOMPARE(text, QString());
    }

    QVERIFY(dialog->exportButton());
    const QString expectedName =
        QStringLiteral("iso20022-") + QString::fromStdString(txids_[bank]).left(10) + ".xml";
    const QString target = QDir(exports_).filePath(expectedName);
    {
      SaveDialogAnswer answer(target);
      QVERIFY(click(dialog->exportButton()->button()));
      QVERIFY2(answer.answered(), "no save dialog that could be answered came up");
      QCOMPARE(answer.suggested(), expectedName);
    }
    QVERIFY(waitFor([&] {
      SnackBar* bar = SnackBar::current(app());
      return bar && bar->text() == QLatin1String(kFileSaved);
    }));
    QFile file(target);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(target));
    exported_[bank] = file.readAll();
    // The file holds the payment's document as the cache keeps it, and the document is valid.
    const auto cached = records::isoDataBox().get(txids_[bank]);
    QVERIFY(cached);
    QVERIFY(!cached->xmlData.empty());
    QCOMPARE(exported_[bank], QByteArray::fromStdString(cached->xmlData));
    QCOMPARE(QString::fromStdString(e2e::joined(e2e::schemaErrors(cached->xmlData))), QString());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(waitFor([&] { return topDialog(app()) == nullptr; }));
  }

  // The JSON answer for `address`: both payments, each with every field sent.
  void checkJsonAnswer(const QString& address, bool asReceiver) {
    const HttpAnswer answer = get(apiPort(), QStringLiteral("/api/json/") + address);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.contentType, QByteArray("application/json"));
    const Json body = Json::parse(answer.body.toStdString(), nullptr, false);
    QVERIFY2(body.is_object(), answer.body.constData());
    QCOMPARE(body.value("success", false), true);
    QVERIFY(body["data"].is_array());
    QCOMPARE(body["data"].size(), size_t(2));
    std::set<std::string> txids;
    for (const Json& entry : body["data"]) {
      const std::string txid = entry.value("txid", "");
      txids.insert(txid);
      const bool bank = txid == txids_[true];
      QVERIFY2(bank || txid == txids_[false], txid.c_str());
      const Payment& p = payment(bank);
      QCOMPARE(entry.value("pacsType", 0), p.pacsType());
      QCOMPARE(entry.value("receiver", !asReceiver), asReceiver);
      QCOMPARE(QString::fromStdString(entry.value("receiverTy", "")), receiver_.left(6));
      for (const auto& input : p.inputs) {
        if (!input.path) continue;
        QCOMPARE(nestedValue(entry["iso"], input.path), std::optional<QString>(input.value));
      }
    }
    QCOMPARE(txids, (std::set<std::string>{txids_[true], txids_[false]}));
  }

 private slots:
  void initTestCase() {
    documents_ = QString::fromStdString((root_.path() / "Documents").string());
    exports_ = QString::fromStdString((root_.path() / "Exports").string());
    QVERIFY(QDir().mkpath(documents_));
    QVERIFY(QDir().mkpath(exports_));
    const auto chainFolder = root_.path() / "devnet";
    QVERIFY(QDir().mkpath(QString::fromStdString(chainFolder.string())));
    // A block one second after a transaction enters the mempool, as a user's local chain.
    devnet_ = std::make_unique<pellar::test::DevnetProcess>(pellar::test::DevnetOptions{
        .blockInterval = 1, .lifetimeSeconds = 600, .folder = chainFolder});
    QVERIFY(devnet_->port() != 0);

    setExitHandler([this](int code) { exitCode_ = code; });
    window_ = std::make_unique<QWidget>();
    window_->resize(1400, 820);
    auto* view = new QWidget(window_.get());
    view->resize(window_->size());
    window_->show();

    StartupOptions options;
    options.arguments =
        QStringList{"--home",     documents_,
                    "--settings", QString::fromStdString((root_.path() / "settings.ini").string()),
                    "--api-port", "0"} +
        e2e::walletOptions(*devnet_);
    options.console = [this](const QString& line) { console_ << line; };
    started_ = QCoro::waitFor(startup(view, options));
    QVERIFY2(started_.listener && started_.app, "the start-up sequence stopped");
    QVERIFY(apiPort() != 0);
    QCOMPARE(console_,
             QStringList{QStringLiteral("Serving at http://localhost:%1").arg(apiPort())});
    QVERIFY(!exitCode_);
  }

  void init() {
    if (failed_) QSKIP("an earlier step of the session failed");
  }
  void cleanup() {
    if (QTest::currentTestFailed()) failed_ = true;
  }

  void cleanupTestCase() {
    window_.reset();
    QTest::qWait(0);
    setExitHandler({});
    if (records::isBoxStoreInitialised()) records::closeBoxStore();
    if (devnet_) QVERIFY(devnet_->stop());
  }

  // The first screen of a first run asks for a new password; it is kept in the credential
  // store as a verifier beside a new salt, never as the text.
  void createsThePassword() {
    auto* login = waitForTop<LoginScreen>(navigator());
    QVERIFY2(login, "the splash screen did not lead to the login screen");
    QVERIFY(typeInto(login, Fields::password, kPassword));
    QVERIFY(typeInto(login, Fields::confirmPassword, kPassword));
    QVERIFY(click(login->proceedButton()));
    QVERIFY(waitForTop<CreateAccount>(navigator()));

    auto store = security::currentStore();
    security::StoreRead verifier;
    QVERIFY(waitFor([&] {
      verifier = QCoro::waitFor(store->read(QString::fromLatin1(pellar::data::kPasswordEntry)));
      return verifier.status == security::StoreStatus::ok;
    }));
    QVERIFY(!verifier.value.isEmpty());
    QVERIFY(!verifier.value.contains(kPassword));
    const auto salt = QCoro::waitFor(store->read(QString::fromLatin1(pellar::data::kSaltEntry)));
    QVERIFY(salt.status == security::StoreStatus::ok && !salt.value.isEmpty());
    QVERIFY(QCoro::waitFor(pellar::data::passwordCorrect(kPassword)));
  }

  // "Create new account": a random key sealed in the credential store, its record in the box
  // file, and the main page on its Send section.
  void createsTheFirstAccount() {
    auto* choice = waitForTop<CreateAccount>(navigator());
    QVERIFY(choice);
    QVERIFY(click(choice->findChild<QPushButton*>(QStringLiteral("Create new account"))));
    auto* create = waitForTop<CreateNewAccount>(navigator());
    QVERIFY(create);
    QVERIFY(typeInto(create, Fields::accountName, kAccountName));
    QVERIFY(click(create->proceedButton()));
    MainPage* page = waitForTop<MainPage>(navigator());
    QVERIFY2(page, "the onboarding did not end on the main page");
    QCOMPARE(page->sectionIndex(), int(Section::send));
    QVERIFY(page->showsPage());

    const auto accounts = QCoro::waitFor(pellar::data::getEncPrivateKeys());
    QCOMPARE(accounts.size(), size_t(1));
    QCOMPARE(QString::fromStdString(accounts[0]->name), kAccountName);
    address_ = QString::fromStdString(accounts[0]->address);
    QCOMPARE(QString::fromStdString(accounts[0]->key), address_.left(12));
    // The record is in a real box file of the Documents folder; the key is not in it.
    QFile box(QDir(documents_).filePath(QStringLiteral("privatekey.cask")));
    QVERIFY2(box.open(QIODevice::ReadOnly), "no box file privatekey.cask in the home folder");
    const QByteArray stored = box.readAll();
    QVERIFY(stored.contains(kAccountName.toUtf8()));
    QVERIFY(stored.contains(address_.toUtf8()));
    // The sealed key is in the credential store under the storage key and opens with the
    // password.
    const auto sealed = QCoro::waitFor(security::currentStore()->read(address_.left(12)));
    QVERIFY(sealed.status == security::StoreStatus::ok);
    QVERIFY(!stored.contains(sealed.value.toUtf8()));
    const auto wif = QCoro::waitFor(pellar::privatekey::decryptPrivateKey(sealed.value, kPassword));
    QVERIFY(wif.has_value());
    QCOMPARE(pellar::privatekey::addressFromPrivateKey(*wif), address_);
  }

  // Coins arrive from the chain: two funding payments, each in a block of its own.
  void receivesCoins() {
    QVERIFY(!address_.isEmpty());
    for (int i = 0; i < 2; ++i) {
      const std::string txid =
          e2e::run(e2e::fund(devnet_->details(), address_.toStdString(), kFundedCoins));
      QCOMPARE(txid.size(), size_t(64));
    }
    const auto balance = e2e::run(e2e::balanceOf(devnet_->details(), address_.toStdString()));
    QCOMPARE(balance.confirmed, 2 * kFundedCoins * kUnitsPerCoin);
  }

  // Before any payment the API serves the address's empty lists.
  void apiHasNoPaymentsYet() {
    QVERIFY(!address_.isEmpty());
    const HttpAnswer json = get(apiPort(), QStringLiteral("/api/json/") + address_);
    QCOMPARE(json.status, 200);
    QCOMPARE(json.contentType, QByteArray("application/json"));
    QCOMPARE(json.body, QByteArray(R"({"success":true,"data":[]})"));
    const HttpAnswer xml = get(apiPort(), QStringLiteral("/api/xml/") + address_);
    QCOMPARE(xml.status, 200);
    QCOMPARE(xml.contentType, QByteArray("application/xml"));
    QCOMPARE(xml.body.trimmed(), QByteArray("<root/>"));
  }

  // The two payments sit on either side of the size at which a payload leaves the OP_RETURN
  // output; otherwise this session would not try both ways of sending.
  void paymentsCoverBothWaysOfSending() {
    QVERIFY(payment(true).payload(receiver_).size() < kOpReturnLimit);
    QVERIFY(payment(false).payload(receiver_).size() >= kOpReturnLimit);
  }

  void sendsTheShortBankPayment() {
    sendThroughTheForm(payment(true));
    QVERIFY2(!commitment_, "the short payment was sent by commitment");
  }

  void sendsTheLongUserPayment() {
    sendThroughTheForm(payment(false));
    QVERIFY2(commitment_, "the long payment's queue record never named a commitment");
  }

  // Once both are in blocks, the coins add up: each payment paid its amount and its fees.
  void paymentsAreSettledOnChain() {
    e2e::Balance sender;
    QVERIFY(waitFor(
        [&] {
          sender = e2e::run(e2e::balanceOf(devnet_->details(), address_.toStdString()));
          return sender.unconfirmed == 0;
        },
        60000));
    const int64_t paid = (payment(true).value(Fields::amount).toLongLong() +
                          payment(false).value(Fields::amount).toLongLong()) *
                         kUnitsPerCoin;
    QCOMPARE(sender.confirmed, 2 * kFundedCoins * kUnitsPerCoin - paid - 3 * kFee - kDataDropValue);
    const auto received = e2e::run(e2e::balanceOf(devnet_->details(), receiver_.toStdString()));
    QCOMPARE(received.confirmed, paid);
  }

  // The Transaction section lists both, newest first, with the columns of each kind.
  void transactionsScreenListsBoth() {
    auto* screen = openSection<Transaction>("transactions");
    QVERIFY2(screen, "no transactions screen in the Transaction section");
    QVERIFY(waitFor([&] { return screen->data().has_value(); }, 60000));
    QVERIFY(screen->table());
    QCOMPARE(screen->data()->size(), size_t(2));
    const auto& rows = screen->table()->rows();
    QCOMPARE(rows.size(), size_t(2));
    QVERIFY(screen->emptyLine()->isHidden());

    const Payment& user = payment(false);
    const Payment& bank = payment(true);
    const QStringList newest = cellsOf(rows[0]);
    const QStringList older = cellsOf(rows[1]);
    QVERIFY2(recentDates().contains(newest[0]), qPrintable(newest[0]));
    QVERIFY2(recentDates().contains(older[0]), qPrintable(older[0]));
    QCOMPARE(
        newest.mid(1),
        (QStringList{"User(S)", user.value(Fields::creditorAgent), user.value(Fields::debitorAgent),
                     user.value(Fields::amount) + " QTB", user.value(Fields::debitorAccount),
                     user.value(Fields::creditorAccount)}));
    QCOMPARE(older.mid(1),
             (QStringList{"Bank(S)", bank.value(Fields::creditor), bank.value(Fields::debitor),
                          bank.value(Fields::amount) + " QTB", "-", "-"}));
    txids_[false] = rows[0]->property("txid").toString().toStdString();
    txids_[true] = rows[1]->property("txid").toString().toStdString();
    QCOMPARE(txids_[false].size(), size_t(64));
    QCOMPARE(txids_[true].size(), size_t(64));
    QVERIFY(txids_[false] != txids_[true]);
    // Nothing is left in the send queue's list above the table.
    QVERIFY(screen->queueList()->lines().empty());
    // The payments found are cached in the box file of the Documents folder.
    QFile cache(QDir(documents_).filePath(QStringLiteral("isodata.cask")));
    QVERIFY2(cache.open(QIODevice::ReadOnly), "no box file isodata.cask in the home folder");
    const QByteArray cached = cache.readAll();
    for (const bool bank : {true, false})
      QVERIFY(cached.contains(QByteArray::fromStdString(txids_[bank])));
  }

  // Each payment went its own way: the short payload whole in the payment's OP_RETURN output,
  // the long one revealed by a transaction that spends the commitment and carries only the
  // marker.
  void paymentsTookTheirWays() {
    for (const bool bank : {true, false}) {
      const auto tx = e2e::run(e2e::transaction(devnet_->details(), txids_[bank]));
      const pellar::Bytes expected =
          bank ? payment(true).payload(receiver_) : pellar::iso::isoTransaction();
      std::optional<pellar::Bytes> carried;
      for (const auto& out : tx.vout) {
        if (out.scriptPubKey.asm_.rfind("OP_RETURN", 0) == 0)
          carried = pellar::iso::removeOpReturn(pellar::hex::decode(out.scriptPubKey.hex));
      }
      QVERIFY2(carried, "no OP_RETURN output");
      QVERIFY2(*carried == expected, bank ? "BANK" : "USER");
      QVERIFY(!tx.vin.empty());
      if (!bank) QCOMPARE(tx.vin[0].txid, commitment_);
      if (bank) QVERIFY(tx.vin[0].txid != commitment_);
    }
  }

  // The details of each row show what was sent; EXPORT writes its document where the user
  // chooses in the save dialog, under the suggested name.
  void exportsTheDocuments() {
    auto* screen = qobject_cast<Transaction*>(mainPage() ? mainPage()->sectionScreen() : nullptr);
    QVERIFY(screen && screen->table());
    for (const bool bank : {false, true}) {
      exportFromTheDetails(screen, bank);
      if (QTest::currentTestFailed()) return;
    }
  }

  // The local API serves both payments of the user's address, and of the receiver's.
  void apiServesBothAsJson() {
    checkJsonAnswer(address_, false);
    if (QTest::currentTestFailed()) return;
    checkJsonAnswer(receiver_, true);
  }

  // The XML answer gathers the two documents under its root; each is valid against its schema
  // and is the document that was exported.
  void apiServesBothAsXml() {
    const HttpAnswer answer = get(apiPort(), QStringLiteral("/api/xml/") + address_);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.contentType, QByteArray("application/xml"));
    e2e::Parsed parsed;
    try {
      parsed = e2e::parseXml(answer.body.toStdString());
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    QCOMPARE(QString::fromStdString(parsed.root.name), QString("root"));
    QCOMPARE(parsed.children.size(), size_t(2));
    std::set<bool> kinds;
    for (const auto& document : parsed.children) {
      QCOMPARE(QString::fromStdString(document.name), QString("Document"));
      QCOMPARE(QString::fromStdString(e2e::joined(e2e::schemaErrors(document.document))),
               QString());
      const bool bank = document.ns.find("pacs.009") != std::string::npos;
      kinds.insert(bank);
      QVERIFY(exported_.count(bank));
      QCOMPARE(QString::fromStdString(e2e::canonical(document.document)),
               QString::fromStdString(e2e::canonical(exported_[bank].toStdString())));
    }
    QCOMPARE(kinds, (std::set<bool>{true, false}));
  }
};

QTEST_MAIN(FirstSessionTest)
#include "first_session_test.moc"
