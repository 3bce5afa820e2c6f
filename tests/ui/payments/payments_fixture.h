#pragma once

// What the payment screens' tests share: the chain and settings of a test program, the wallet
// fixture of the screens (real box files in a temporary folder, the credential store in
// memory), a window of a given size to show a screen in, and the steps a user takes through
// the forms and dialogs.

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include "core/common/diagnostics.h"
#include "support/devnet.h"
#include "support/run_task.h"
#include "ui/accounts/account_drop_down.h"
#include "ui/accounts/password_dialog.h"
#include "ui/language/string_translate.h"
#include "ui/payments/payment_inputs.h"
#include "ui/payments/send_dialogs.h"
#include "ui/shell/main_page.h"
#include "ui/shell/my_app.h"
#include "ui/wallet_fixture.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"
#include "wallet/settings/settings.h"

namespace pellar::ui::test {

using pellar::test::runTask;

// The chain and the settings of a test program, made in initTestCase and dropped in
// cleanupTestCase: a pellar-devnet run as a user's local chain runs (a block one second after
// a transaction arrives), and the wallet's settings in a file of their own (never the user's)
// pointing at it with its certificate pinned. The core's diagnostic lines are silenced.
class ChainSettings {
 public:
  ChainSettings() : devnet_({.blockInterval = 1, .lifetimeSeconds = 300}) {
    pellar::diagnostics::setSink({});
    useDevnet();
  }
  ~ChainSettings() { pellar::settings::applyCommandLine({}); }
  ChainSettings(const ChainSettings&) = delete;
  ChainSettings& operator=(const ChainSettings&) = delete;

  const pellar::test::DevnetProcess& devnet() const { return devnet_; }
  const QString& settingsFile() const { return file_; }

  // The settings: the devnet, then `extra` options.
  void useDevnet(const QStringList& extra = {}) const { useServer(devnet_.commandLine() + extra); }
  // The settings: `options` in place of the devnet's.
  void useServer(const QStringList& options) const {
    pellar::settings::applyCommandLine(QStringList{"pellarx", "--settings", file_} + options);
  }
  // The options of a server on 127.0.0.1:`port` with no certificate pinned (a file that does
  // not exist).
  QStringList unpinned(quint16 port) const {
    return {"--electrum-host", "127.0.0.1",
            "--electrum-port", QString::number(port),
            "--electrum-cert", QString::fromStdString((folder_.path() / "none.pem").string())};
  }
  // Empties the settings file: what an earlier case stored there (accepted certificates) goes.
  void clearSettings() const { std::ofstream(file_.toStdString()) << ""; }

 private:
  pellar::test::TempDir folder_;
  QString file_ = QString::fromStdString((folder_.path() / "pellarx.ini").string());
  pellar::test::DevnetProcess devnet_;
};

// A top-level window of `size` that holds one screen.
class Window {
 public:
  explicit Window(QSize size = {1280, 800}) {
    setCurrentTranslation(StringTranslate{}, MyApp::locale());
    host_ = std::make_unique<QWidget>();
    host_->setStyleSheet(theme::styleSheet());
    auto* layout = new QVBoxLayout(host_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    host_->resize(size);
    host_->show();
    exposed_ = QTest::qWaitForWindowExposed(host_.get());
  }
  template <class Screen, class... Args>
  Screen* show(Args&&... args) {
    auto* screen = new Screen(std::forward<Args>(args)..., host_.get());
    host_->layout()->addWidget(screen);
    screen->show();
    QTest::qWait(0);
    return screen;
  }
  QWidget* widget() const { return host_.get(); }
  bool isExposed() const { return exposed_; }

 private:
  std::unique_ptr<QWidget> host_;
  bool exposed_ = false;
};

// A main page in a new window of `size`, showing its section `section`.
inline MainPage* showMainPage(std::unique_ptr<Window>& window, int section, QSize size) {
  window = std::make_unique<Window>(size);
  auto* page = window->show<MainPage>();
  page->selectSection(section);
  return page;
}

// "name-1280x720": the name of a screenshot taken at `size`.
inline QString sizedName(const QString& name, QSize size) {
  return QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height());
}

// The window's picture, once its animations and first paint have settled, saved as
// `folder`/`name`.png; whether it was.
inline bool saveScreenshot(const Window& window, const QDir& folder, const QString& name) {
  QTest::qWait(900);
  const QPixmap picture = window.widget()->grab();
  return !picture.isNull() && picture.save(folder.filePath(name + ".png"));
}

// The end of a case: the window's widgets go (and their deferred deletes run) before the
// wallet's boxes close under them.
inline void closeWindowThenWallet(std::unique_ptr<Window>& window,
                                  std::unique_ptr<WalletFixture>& wallet) {
  window.reset();
  QTest::qWait(0);
  wallet.reset();
}

inline QString textOf(QWidget* scope, Fields field) {
  if (auto* edit = scope->findChild<QLineEdit*>(fieldName(field))) return edit->text();
  if (auto* area = scope->findChild<QPlainTextEdit*>(fieldName(field))) return area->toPlainText();
  return QStringLiteral("<no input>");
}

// Types `text` into a focused input as key presses; characters beyond ASCII go in as key
// events carrying their text (QTest::keyClicks takes Latin-1 letters only).
inline void typeKeys(QWidget* input, const QString& text) {
  for (const QChar c : text) {
    if (c == QLatin1Char('\n')) {
      QTest::keyClick(input, Qt::Key_Return);
    } else if (c.unicode() < 0x80) {
      QTest::keyClick(input, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Press, input, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, input, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

// Types into the input of a field, one-line or multi-line, replacing what it holds.
inline bool typeText(QWidget* scope, Fields field, const QString& text) {
  if (auto* edit = scope->findChild<QLineEdit*>(fieldName(field))) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeKeys(edit, text);
    return edit->text() == text;
  }
  auto* area = scope->findChild<QPlainTextEdit*>(fieldName(field));
  if (!area) return false;
  area->setFocus();
  area->selectAll();
  QTest::keyClick(area, Qt::Key_Backspace);
  typeKeys(area, text);
  return area->toPlainText() == text;
}

// The error text under the input of a field.
inline QString errorOf(QWidget* scope, Fields field) {
  if (scope->findChild<QLineEdit*>(fieldName(field))) return errorUnder(scope, field);
  for (auto* area : scope->findChildren<SendTextArea*>()) {
    if (area->field() == field) return area->errorLabel()->text();
  }
  return QStringLiteral("<no input>");
}

inline void fill(QWidget* scope, const std::map<Fields, QString>& values) {
  for (const auto& [field, value] : values)
    QVERIFY2(typeText(scope, field, value), qPrintable(fieldName(field)));
}

// The account dialog of a SEND, answered with the account of `storageKey`.
inline void chooseAccount(QWidget* context, const QString& storageKey) {
  auto* dialog = waitForDialog<WalletChoice>(context);
  QVERIFY(dialog);
  QVERIFY(waitFor([&] { return dialog->dropDown()->isLoaded(); }));
  QVERIFY(dialog->dropDown()->choose(storageKey));
  click(dialog->proceedButton()->button());
}

inline void answerPassword(QWidget* context, const QString& password) {
  auto* dialog = waitForDialog<PasswordDialog>(context);
  QVERIFY(dialog);
  QVERIFY(typeInto(dialog, Fields::password, password));
  click(dialog->confirmButton());
}

inline QString snackText(QWidget* context) {
  SnackBar* bar = SnackBar::current(context);
  return bar ? bar->text() : QString();
}

// True when the snack bar shown over `context` hides none of the window's buttons and inputs.
inline bool snackCoversNoControl(QWidget* context) {
  SnackBar* bar = SnackBar::current(context);
  if (!bar) return false;
  QCoreApplication::processEvents();  // the bar places itself again once the screen is laid out
  const QList<QRect> controls = SnackBar::controlsShown(bar->parentWidget(), bar);
  return std::none_of(controls.begin(), controls.end(),
                      [&](const QRect& control) { return control.intersects(bar->geometry()); });
}

// Valid values of a whole form.
inline std::map<Fields, QString> validBankValues(const QString& address) {
  return {{Fields::instructingAgent, "INGAGB2L"},
          {Fields::instructedAgent, "INDAGB2LXXX"},
          {Fields::debitor, "DBTRGB2L"},
          {Fields::creditor, "CDTRDEFF"},
          {Fields::remmitanceInformation, "Invoice 42"},
          {Fields::message, "Urgent"},
          {Fields::amount, "3"},
          {Fields::address, address}};
}
inline std::map<Fields, QString> validUserValues(const QString& address) {
  return {{Fields::debitorPartyName, "Alice Trading"},
          {Fields::creditorPartyName, "Bob Imports"},
          {Fields::debitorAccount, "GB33BUKB20201555555555"},
          {Fields::creditorAccount, "DE89370400440532013000"},
          {Fields::debitorAgent, "BUKBGB22"},
          {Fields::creditorAgent, "COBADEFF"},
          {Fields::amount, "2"},
          {Fields::address, address}};
}

}  // namespace pellar::ui::test
