// The account screens as a user goes through them, on real box files and the credential
// store in memory: the first run, the routing of the splash screen, the login and
// onboarding rules, the password dialog, and every action of the settings.

#include <map>

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionFrame>
#include <QTest>

#include "core/common/error.h"
#include "ui/accounts/account_dialogs.h"
#include "ui/accounts/account_drop_down.h"
#include "ui/accounts/create_account.h"
#include "ui/accounts/login_screen.h"
#include "ui/accounts/password_dialog.h"
#include "ui/accounts/settings_screen.h"
#include "ui/accounts/success_account_popup.h"
#include "ui/shell/main_page.h"
#include "ui/shell/my_app.h"
#include "ui/shell/splash_screen.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/clipboard.h"
#include "ui/widgets/snack_bar.h"
#include "wallet_fixture.h"

using namespace pellar::ui;
namespace data = pellar::data;
namespace privatekey = pellar::privatekey;
namespace records = pellar::records;
namespace security = pellar::security;
using test::click;
using test::errorUnder;
using test::typeInto;

namespace {

// The rule line under a field's error line: its text while shown, else empty.
QString ruleUnder(QWidget* scope, Fields field) {
  // Finds the input by its object name and climbs to the FormInput around it, because the rule
  // label is a child of that and not of the line edit. A missing widget gives a marker text, so
  // the caller's comparison fails with a readable value.
  auto* edit = scope->findChild<QLineEdit*>(fieldName(field));
  if (!edit) return QStringLiteral("<no input>");
  for (QWidget* w = edit->parentWidget(); w; w = w->parentWidget()) {
    if (auto* input = qobject_cast<FormInput*>(w)) {
      auto* rule = input->findChild<QLabel*>(QStringLiteral("ruleText"));
      if (!rule) return QStringLiteral("<no rule line>");
      // isVisibleTo asks whether the label would show once the FormInput does, so the result does
      // not depend on the window. A hidden line counts as empty whatever text it still holds.
      return rule->isVisibleTo(input) ? rule->text() : QString();
    }
  }
  return QStringLiteral("<no rule line>");
}

constexpr char kFill[] = "Please fill this field";
// Tests that call setPassword() without an argument log in with this text afterwards, so the
// fixture has to store the same password.
const QString kPw = QString::fromLatin1(test::kPassword);
}  // namespace

// Each test gets a new WalletFixture and drives real widgets on top of it: the whole program
// through start(), the settings alone through openSettings(), or a single screen or dialog on a
// local Navigator or QWidget. The tests then compare what the screen says with what the box files
// and the credential store hold. Much of the work runs on the event loop, so a result that comes
// later is awaited with test::waitFor or a QTRY_ macro, not read right after the click.
class AccountsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::WalletFixture> wallet_;
  // Held as members so that cleanup() can destroy the widgets before the wallet, also when a test
  // returns early from a failed check.
  std::unique_ptr<MyApp> app_;
  std::unique_ptr<Settings> settings_;

  // The new MyApp is constructed before the assignment destroys an old one, so a test that starts
  // twice has to reset app_ first, as useFolder does below. The returned pointer is owned by app_
  // and dies with it.
  MyApp* start() {
    app_ = std::make_unique<MyApp>();
    app_->resize(1280, 720);
    app_->show();
    return app_.get();
  }
  Settings* openSettings() {
    // No MyApp is made here, so the translation is set directly, and before the constructor of
    // Settings builds its texts.
    setCurrentTranslation(StringTranslate{}, MyApp::locale());
    settings_ = std::make_unique<Settings>();
    settings_->resize(1280, 720);
    settings_->show();
    return settings_.get();
  }
  // Wait with this before choosing an account or reading the list, which is filled after the
  // widget is shown. A load that fails counts as loaded too: the test of the locked store waits
  // here and then reads failure().
  static bool loaded(AccountDropDown* dropDown) {
    return test::waitFor([&] { return dropDown->isLoaded(); });
  }
  // The password dialog that an action opened, answered with `password`.
  void answerPasswordDialog(QWidget* context, const QString& password) {
    // A failed QVERIFY returns from this helper only. The test is marked as failed, but its own
    // function runs on and stops at its next check.
    auto* dialog = test::waitForDialog<PasswordDialog>(context);
    QVERIFY(dialog);
    QVERIFY(typeInto(dialog, Fields::password, password));
    click(dialog->confirmButton());
  }

 private slots:
  // Qt Test calls init() and cleanup() around each test function and around each of its data rows,
  // so no row sees the accounts or passwords of another.
  void init() { wallet_ = std::make_unique<test::WalletFixture>(); }
  void cleanup() {
    // The order matters: the widgets go first, then the wait lets events still pending run while
    // the stores exist, and only then the wallet goes.
    settings_.reset();
    app_.reset();
    QTest::qWait(0);
    wallet_.reset();
  }

  void firstRun() {
    MyApp* app = start();
    // The splash is still on top right after show(), because its routing needs the event loop. The
    // wait below lets it run.
    QVERIFY(qobject_cast<SplashScreen*>(app->navigator()->top()));
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(login);
    // The user can type the password at once.
    QCOMPARE(app->focusWidget(), login->findChild<QLineEdit*>("password"));
    QVERIFY(typeInto(login, Fields::password, kPw));
    QVERIFY(typeInto(login, Fields::confirmPassword, kPw));
    click(login->proceedButton());

    auto* choice = test::waitForTop<CreateAccount>(app->navigator());
    QVERIFY(choice);
    // The password is stored (its verifier, not the text) with a new salt.
    QVERIFY(wallet_->store().entries().count("password"));
    QVERIFY(wallet_->store().entries().count("salt"));
    QVERIFY(wallet_->store().entries().at("password") != kPw);
    click(choice->findChild<QPushButton*>("Create new account"));

    auto* create = test::waitForTop<CreateNewAccount>(app->navigator());
    QVERIFY(create);
    QCOMPARE(app->focusWidget(), create->findChild<QLineEdit*>("accountName"));
    // "Savings" has seven characters, the shortest name this screen takes; newAccountNameLimits()
    // checks both sides of that limit.
    QVERIFY(typeInto(create, Fields::accountName, "Savings"));
    click(create->proceedButton());
    auto* main = test::waitForTop<MainPage>(app->navigator());
    QVERIFY(main);
    QCOMPARE(main->sectionIndex(), 0);
    const auto accounts = wallet_->accounts();
    QCOMPARE(accounts.size(), size_t(1));
    QCOMPARE(QString::fromStdString(accounts[0]->name), QString("Savings"));
    // The order of the stack: splash replaced by login, then the onboarding, then the page.
    QCOMPARE(app->navigator()->depth(), 4);
  }

  // This is the state of a user who set a password and stopped at the onboarding. The splash has
  // to notice the stored verifier and open the login in its enterPassword mode.
  void passwordWithoutAccountLeadsToLogin() {
    wallet_->setPassword();
    MyApp* app = start();
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(login);
    // A depth of one means that the login took the place of the splash and does not lie on top of
    // it.
    QCOMPARE(app->navigator()->depth(), 1);
    // The stored password is asked for (one field), not replaced by a new one.
    QCOMPARE(login->mode(), LoginScreen::Mode::enterPassword);
    QVERIFY(!login->findChild<QLineEdit*>("confirmPassword"));
    QCOMPARE(app->focusWidget(), login->findChild<QLineEdit*>("password"));
  }

  // One row for each kind of answer: "under" is the message expected below the field, and
  // "proceeds" says whether the onboarding choice opens.
  void aStoredPasswordIsAskedForNotReplaced_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("under");
    QTest::addColumn<bool>("proceeds");
    QTest::newRow("empty") << "" << kFill << false;
    QTest::newRow("another password") << "Another pass 42"
                                      << "Password Incorrect" << false;
    QTest::newRow("the stored one") << kPw << "" << true;
  }
  void aStoredPasswordIsAskedForNotReplaced() {
    QFETCH(QString, typed);
    QFETCH(QString, under);
    QFETCH(bool, proceeds);
    wallet_->setPassword();
    // A copy taken before the program starts, so a write by the splash or by the login would show
    // in the comparison at the end. That comparison holds for an accepted password as well as for
    // a refused one.
    const auto before = wallet_->store().entries();
    MyApp* app = start();
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(login);
    // The empty row leaves the field untouched, as a user does who presses the button straight
    // away.
    if (!typed.isEmpty()) QVERIFY(typeInto(login, Fields::password, typed));
    click(login->proceedButton());
    if (proceeds) {
      QVERIFY(test::waitForTop<CreateAccount>(app->navigator()));
    } else {
      // Waited for, since the answer about a wrong password may come only after the click has
      // returned.
      QVERIFY(test::waitFor([&] { return errorUnder(login, Fields::password) == under; }));
      QCOMPARE(app->navigator()->top(), login);
    }
    QCOMPARE(wallet_->store().entries(), before);  // neither verifier nor salt replaced
  }

  // Two home folders on one credential store: the password set in the first is the one the
  // second asks for, and every key of both stays readable under it. Whichever folder gets
  // its account first, the other is routed to the stored password.
  void twoHomeFoldersShareOnePassword_data() {
    QTest::addColumn<bool>("firstFolderFinished");
    QTest::newRow("first folder has its account") << true;
    QTest::newRow("first folder left at the onboarding") << false;
  }
  void twoHomeFoldersShareOnePassword() {
    QFETCH(bool, firstFolderFinished);
    pellar::test::TempDir second;
    const std::filesystem::path first = wallet_->home();
    // The program must be gone and its pending events handled before the box store under it is
    // closed. Only the records change folder here: the credential store belongs to wallet_ and
    // keeps its password and salt, which is what makes the two folders share them.
    auto useFolder = [&](const std::filesystem::path& home) {
      app_.reset();
      QTest::qWait(0);
      records::closeBoxStore();
      records::initialiseBoxStore(home, [](std::string_view) {});
    };
    // Starts at the onboarding choice, so the login must have been passed already. It ends when
    // the main page is on top, and by then the account is in the boxes of the current folder.
    auto addAccountThroughOnboarding = [&](MyApp* app, const QString& name) {
      auto* choice = test::waitForTop<CreateAccount>(app->navigator());
      QVERIFY(choice);
      click(choice->findChild<QPushButton*>("Create new account"));
      auto* create = test::waitForTop<CreateNewAccount>(app->navigator());
      QVERIFY(create);
      QVERIFY(typeInto(create, Fields::accountName, name));
      click(create->proceedButton());
      QVERIFY(test::waitForTop<MainPage>(app->navigator()));
    };
    auto enterStoredPassword = [&](MyApp* app) {
      auto* login = test::waitForTop<LoginScreen>(app->navigator());
      QVERIFY(login);
      // Fails when this folder is taken for a first run, for then the login would be in
      // createPassword mode.
      QCOMPARE(login->mode(), LoginScreen::Mode::enterPassword);
      QVERIFY(typeInto(login, Fields::password, kPw));
      click(login->proceedButton());
    };

    // The first folder: a first run.
    MyApp* app = start();
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(login);
    QCOMPARE(login->mode(), LoginScreen::Mode::createPassword);
    QVERIFY(typeInto(login, Fields::password, kPw));
    QVERIFY(typeInto(login, Fields::confirmPassword, kPw));
    click(login->proceedButton());
    if (firstFolderFinished) {
      addAccountThroughOnboarding(app, "First folder account");
    } else {
      QVERIFY(test::waitForTop<CreateAccount>(app->navigator()));
    }
    const auto stored = wallet_->store().entries();
    // Both values are kept for the comparison near the end. A verifier written again from the same
    // password could still let the login pass, so the login alone would not reveal a replacement.
    const QString verifier = stored.at("password");
    const QString salt = stored.at("salt");

    // The second folder asks for that password, then onboards.
    useFolder(second.path());
    app = start();
    enterStoredPassword(app);
    addAccountThroughOnboarding(app, "Second folder account");

    // Back in the first folder: straight to the main page, or the stored password again.
    useFolder(first);
    app = start();
    // A folder that has its account goes from the splash to the main page without asking for the
    // password. One left at the onboarding has no account yet, so the login and the onboarding
    // both come again.
    if (firstFolderFinished) {
      QVERIFY(test::waitForTop<MainPage>(app->navigator()));
    } else {
      enterStoredPassword(app);
      addAccountThroughOnboarding(app, "First folder account");
    }
    QCOMPARE(wallet_->store().entries().at("password"), verifier);
    QCOMPARE(wallet_->store().entries().at("salt"), salt);

    // Every key of both folders opens under the one password.
    for (const auto& home : {first, second.path()}) {
      useFolder(home);
      // getPrivateKeys() leaves out the keys that do not open under the given password, so a size
      // of one shows that this folder's key did. The validity check then shows that the decrypted
      // text is a real key.
      const auto opened = QCoro::waitFor(data::getPrivateKeys(kPw));
      QCOMPARE(opened.size(), size_t(1));
      QVERIFY(data::isValidPKey(QString::fromStdString(*opened[0]->decryptedKey)));
      QCOMPARE(wallet_->accounts().size(), size_t(1));
    }
    // Puts the box store back on the wallet's own folder before the second one is removed at the
    // end of this function; cleanup() then finds the fixture as init() made it.
    useFolder(first);
  }

  void setUpCompleteGoesStraightToTheMainPage() {
    wallet_->setPassword();
    wallet_->addAccount("Current account");
    MyApp* app = start();
    auto* main = test::waitForTop<MainPage>(app->navigator());
    QVERIFY(main);
    QCOMPARE(main->sectionIndex(), 0);
    // The main page has replaced the splash, so there is no screen under it to go back to.
    QCOMPARE(app->navigator()->depth(), 1);
  }

  void anUnusableCredentialStoreIsToldNotTakenForAFirstRun_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");
    QTest::newRow("locked") << int(security::MemoryStore::State::locked)
                            << QString::fromLatin1(security::kStoreLocked);
    QTest::newRow("missing") << int(security::MemoryStore::State::missing)
                             << QString::fromLatin1(security::kStoreUnavailable);
  }
  void anUnusableCredentialStoreIsToldNotTakenForAFirstRun() {
    QFETCH(int, state);
    QFETCH(QString, message);
    // Set before start(), because the splash asks the store as soon as the event loop runs. A
    // store that cannot be read says nothing about whether a password exists; taking that for "no
    // password" would lead to the form that creates one.
    wallet_->store().setState(static_cast<security::MemoryStore::State>(state));
    MyApp* app = start();
    auto* splash = qobject_cast<SplashScreen*>(app->navigator()->top());
    QVERIFY(splash);
    QVERIFY(test::waitFor([&] { return !splash->failure().isEmpty(); }));
    QCOMPARE(splash->failure(), message);
    QCOMPARE(app->navigator()->top(), splash);
    // Every line of the message is shown whole.
    auto* label = splash->findChild<QLabel*>("splashFailure");
    // Tried repeatedly, because the layout settles some time after the text is set. heightForWidth
    // gives the height that the wrapped text needs at the label's present width.
    QTRY_VERIFY(label->height() >= label->heightForWidth(label->width()));
    // Either the message fits on one line, or the label is taller than one line because the text
    // has wrapped. A label that is both too narrow and one line high would cut the message off.
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(message) ||
            label->height() > label->fontMetrics().height());
  }

  // The last two columns hold the message expected under each field, where an empty text means
  // that no message may show.
  void loginErrors_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("underPassword");
    QTest::addColumn<QString>("underConfirmation");
    QTest::newRow("both empty") << ""
                                << "" << kFill << kFill;
    QTest::newRow("confirmation empty") << kPw << ""
                                        << "" << kFill;
    // "abcdef1" has a letter and a digit and is one character short of eight, so its length alone
    // makes it weak. The confirmation differs too, but that is not reported while the password
    // itself is refused.
    QTest::newRow("seven characters") << "abcdef1"
                                      << "other"
                                      << "Weak Password"
                                      << "";
    // Ten letters, typed alike in both fields: the length and the confirmation are right, and only
    // the digit is wanting.
    QTest::newRow("no digit") << "abcdefghij"
                              << "abcdefghij"
                              << "Weak Password"
                              << "";
    // Only the first character is changed, so the password passes the strength rule and the
    // comparison of the two fields is what fails.
    QTest::newRow("one character differs") << kPw << QString(kPw).replace(0, 1, "X") << ""
                                           << "Password not match";
  }
  void loginErrors() {
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, underPassword);
    QFETCH(QString, underConfirmation);
    MyApp* app = start();
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(login);
    if (!password.isEmpty()) QVERIFY(typeInto(login, Fields::password, password));
    if (!confirmation.isEmpty()) QVERIFY(typeInto(login, Fields::confirmPassword, confirmation));
    click(login->proceedButton());
    // A fixed wait, as there is no single event to wait for: a form accepted by mistake gets the
    // time to open the next screen before the checks below.
    QTest::qWait(50);
    QCOMPARE(errorUnder(login, Fields::password), underPassword);
    QCOMPARE(errorUnder(login, Fields::confirmPassword), underConfirmation);
    // The rule each message checks, on the line under it.
    const std::map<QString, QString> rules = {
        {QString(), QString()},
        {QString(kFill), "Required"},
        {"Weak Password", "At least 8 characters, with a letter and a digit"},
        {"Password not match", "Type the same password in both fields"}};
    // The map's first entry pairs no message with no rule, so a field without an error must not
    // show a rule line either. at() throws for a message that is not in the map, so a new row with
    // a new message needs an entry there.
    QCOMPARE(ruleUnder(login, Fields::password), rules.at(underPassword));
    QCOMPARE(ruleUnder(login, Fields::confirmPassword), rules.at(underConfirmation));
    QCOMPARE(app->navigator()->top(), login);
    // A refused form leaves no trace: neither verifier nor salt may be written before both fields
    // have passed.
    QVERIFY(wallet_->store().entries().empty());
  }

  void backFromTheChoiceKeepsTheLoginForm() {
    MyApp* app = start();
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(typeInto(login, Fields::password, kPw));
    QVERIFY(typeInto(login, Fields::confirmPassword, kPw));
    click(login->proceedButton());
    auto* choice = test::waitForTop<CreateAccount>(app->navigator());
    QVERIFY(choice);
    click(choice->backButton());
    // Comparing the pointers shows that going back uncovered the same screen object. A new login
    // screen would have the right type but an empty form.
    QCOMPARE(app->navigator()->top(), login);
    QCOMPARE(login->findChild<QLineEdit*>("password")->text(), kPw);
  }

  // The two rows lie on both sides of the limit: six characters are refused, seven are taken. The
  // import screen has a lower limit of six, which importRules() checks.
  void newAccountNameLimits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << "" << kFill;
    QTest::newRow("6 characters") << "Saving"
                                  << "Account name too short";
    QTest::newRow("7 characters") << "Savings"
                                  << "";
  }
  void newAccountNameLimits() {
    QFETCH(QString, name);
    QFETCH(QString, error);
    wallet_->setPassword();
    // A bare navigator lets the test begin at this screen, with the password given to the
    // constructor and no login before it. As a local it is destroyed with its screens when the
    // function returns, before cleanup() takes the wallet away.
    Navigator navigator;
    navigator.resize(1280, 720);
    auto* screen = new CreateNewAccount(kPw, &navigator);
    navigator.push(screen);
    navigator.show();
    if (!name.isEmpty()) QVERIFY(typeInto(screen, Fields::accountName, name));
    click(screen->proceedButton());
    if (error.isEmpty()) {
      QVERIFY(test::waitForTop<MainPage>(&navigator));
      QCOMPARE(wallet_->accounts().size(), size_t(1));
    } else {
      QTest::qWait(50);
      QCOMPARE(errorUnder(screen, Fields::accountName), error);
      QCOMPARE(navigator.top(), screen);
      QVERIFY(wallet_->accounts().empty());
    }
  }

  void newAccountWithoutSaltStaysOpen() {
    // A password verifier without the salt (a store that failed half-way).
    wallet_->setPassword();
    wallet_->store().entries().erase("salt");
    Navigator navigator;
    navigator.resize(1280, 720);
    auto* screen = new CreateNewAccount(kPw, &navigator);
    navigator.push(screen);
    navigator.show();
    QVERIFY(typeInto(screen, Fields::accountName, "Savings"));
    click(screen->proceedButton());
    // The button is busy while the account is being made, so a free button shows that the failure
    // was handled and did not leave the screen stuck. The further 50 ms would catch a change of
    // screen that comes late.
    QVERIFY(test::waitFor([&] { return !screen->proceedButton()->isBusy(); }));
    QTest::qWait(50);
    QCOMPARE(navigator.top(), screen);
    // Without the salt no account may be written, not even an incomplete one.
    QVERIFY(wallet_->accounts().empty());
  }

  // An import takes a name of six characters, one fewer than a new account needs: "Trade" is
  // refused and "Trades" passes. The key rows use the good name, so a message can only come from
  // the key.
  void importRules_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("underName");
    QTest::addColumn<QString>("underKey");
    QTest::newRow("both empty") << ""
                                << "" << kFill << kFill;
    QTest::newRow("5 characters") << "Trade" << test::validWif() << "Account name too short"
                                  << "";
    QTest::newRow("6 characters") << "Trades" << test::validWif() << ""
                                  << "";
    QTest::newRow("not a key") << "Trades"
                               << "not a key at all"
                               << ""
                               << "Invalid Private Key";
    // A key of another network gets the same message as a text that is no key at all.
    QTest::newRow("another network") << "Trades" << test::otherNetworkWif() << ""
                                     << "Invalid Private Key";
    // Replacing the last character keeps the length and the look of the key, so only its checksum
    // can give the mistake away.
    QTest::newRow("one character changed") << "Trades" << (test::validWif().chopped(1) + "2") << ""
                                           << "Invalid Private Key";
  }
  void importRules() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, underName);
    QFETCH(QString, underKey);
    wallet_->setPassword();
    Navigator navigator;
    navigator.resize(1280, 720);
    auto* screen = new ImportAccount(kPw, &navigator);
    navigator.push(screen);
    navigator.show();
    if (!name.isEmpty()) QVERIFY(typeInto(screen, Fields::accountName, name));
    if (!key.isEmpty()) QVERIFY(typeInto(screen, Fields::privateKey, key));
    // The key is shown as typed.
    QCOMPARE(screen->findChild<QLineEdit*>("privateKey")->echoMode(), QLineEdit::Normal);
    click(screen->proceedButton());
    if (underName.isEmpty() && underKey.isEmpty()) {
      QVERIFY(test::waitForTop<MainPage>(&navigator));
      const auto accounts = wallet_->accounts();
      QCOMPARE(accounts.size(), size_t(1));
      // The address follows from the private key, so this match shows that the typed key was
      // stored and not a newly made one.
      QCOMPARE(QString::fromStdString(accounts[0]->address), test::validWifAddress());
      QCOMPARE(QString::fromStdString(accounts[0]->name), name);
    } else {
      QTest::qWait(50);
      QCOMPARE(errorUnder(screen, Fields::accountName), underName);
      QCOMPARE(errorUnder(screen, Fields::privateKey), underKey);
      QVERIFY(wallet_->accounts().empty());
    }
  }

  // passwordDialog() returns a task that ends when its dialog closes: with the password once a
  // right one is confirmed, with nullopt when the user leaves. The test therefore starts the task,
  // works the open dialog while the task is pending, and waits for the result last.
  void passwordDialog() {
    wallet_->setPassword();
    QWidget window;
    window.resize(1280, 720);
    window.show();
    // Wrong, then right: the dialog stays open after a wrong one.
    auto task = pellar::ui::passwordDialog(&window);
    auto* dialog = test::waitForDialog<PasswordDialog>(&window);
    QVERIFY(dialog);
    click(dialog->confirmButton());
    QCOMPARE(errorUnder(dialog, Fields::password), QString(kFill));
    QVERIFY(typeInto(dialog, Fields::password, "Wrong password 1"));
    click(dialog->confirmButton());
    QVERIFY(test::waitFor(
        [&] { return errorUnder(dialog, Fields::password) == "Password Incorrect"; }));
    // The task has not ended either, so the same dialog can take the second try.
    QVERIFY(!dialog->isFinished());
    QVERIFY(typeInto(dialog, Fields::password, kPw));
    // Return in the field does what the confirm button does; the earlier tries used the button.
    QTest::keyClick(dialog->findChild<QLineEdit*>("password"), Qt::Key_Return);
    QCOMPARE(QCoro::waitFor(task), std::optional<QString>(kPw));

    // Escape, and a click outside: none.
    auto escaped = pellar::ui::passwordDialog(&window);
    dialog = test::waitForDialog<PasswordDialog>(&window);
    QTest::keyClick(dialog->findChild<QLineEdit*>("password"), Qt::Key_Escape);
    QCOMPARE(QCoro::waitFor(escaped), std::nullopt);
    auto outside = pellar::ui::passwordDialog(&window);
    dialog = test::waitForDialog<PasswordDialog>(&window);
    // The click goes to the dialog widget itself, near its corner. That widget reaches beyond the
    // visible panel and so receives the clicks made outside it.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(QCoro::waitFor(outside), std::nullopt);
  }

  void copyAndEditNeedAChosenAccount() {
    wallet_->setPassword();
    wallet_->addAccount("Current account");
    Settings* settings = openSettings();
    AccountName* row = settings->accountName();
    QVERIFY(loaded(row->dropDown()));
    // A known text is put on the clipboard first, so an unwanted copy would show as a change. The
    // short wait after the clicks gives a dialog or snack bar that should not come the time to
    // appear.
    QGuiApplication::clipboard()->setText("before");
    click(row->copyButton());
    click(row->editButton());
    QTest::qWait(20);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    QVERIFY(!topDialog(settings));
    QVERIFY(!SnackBar::current(settings));
  }

  void copyAndRename() {
    wallet_->setPassword();
    wallet_->addAccount("Current account");
    const auto account = wallet_->accounts().at(0);
    Settings* settings = openSettings();
    AccountName* row = settings->accountName();
    QVERIFY(loaded(row->dropDown()));
    // choose() takes the storage key of the account, not its name or its address.
    QVERIFY(row->dropDown()->choose(QString::fromStdString(account->key)));
    // The face shows the name with the first eight characters of the address and three dots in
    // brackets.
    QCOMPARE(
        row->dropDown()->faceText(),
        QString("Current account (%1...)").arg(QString::fromStdString(account->address).left(8)));

    click(row->copyButton());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(account->address));
    QCOMPARE(SnackBar::current(settings)->text(), QString("Copied to Clipboard!"));
    QCOMPARE(SnackBar::current(settings)->duration(), std::chrono::milliseconds(500));

    click(row->editButton());
    auto* edit = test::waitForDialog<EditAccountDialog>(settings);
    QVERIFY(edit);
    QCOMPARE(edit->findChild<QLineEdit*>("accountName")->text(), QString("Current account"));
    QVERIFY(typeInto(edit, Fields::accountName, "Spends"));
    click(edit->confirmButton());
    // Renaming needs seven characters, as creating does, so "Spends" with six is refused. The
    // wording differs from the "Account name too short" of the onboarding screens, and the tests
    // rely on the exact text of each.
    QCOMPARE(errorUnder(edit, Fields::accountName), QString("Account Name too small"));
    QCOMPARE(ruleUnder(edit, Fields::accountName), QString("At least 7 characters"));
    QVERIFY(typeInto(edit, Fields::accountName, "Spending"));
    click(edit->confirmButton());
    QVERIFY(test::waitFor([&] { return !topDialog(settings); }));
    QCOMPARE(SnackBar::current(settings)->text(), QString("Account Details Updated"));
    QCOMPARE(SnackBar::current(settings)->duration(), std::chrono::milliseconds(2000));
    // The view shows the new name by itself: on the face, and in the list.
    const QString renamed =
        QString("Spending (%1...)").arg(QString::fromStdString(account->address).left(8));
    // Nothing reloads the drop-down here; the test waits until the change of the record has
    // reached it.
    QVERIFY(test::waitFor([&] { return row->dropDown()->faceText() == renamed; }));
    row->dropDown()->openList();
    QCOMPARE(row->dropDown()->list()->item(0)->text(), renamed);
    row->dropDown()->closeList();
    // Saved again under the same storage key, in the box files.
    records::closeBoxStore();
    records::initialiseBoxStore(wallet_->home(), [](std::string_view) {});
    // Reopening the store makes the name come from the files and not from memory. The key was read
    // before the renaming, so finding the new name under it, with still one account in all, shows
    // that the record was overwritten and not added a second time.
    const auto reread = privatekey::getPrivateKeyStorageFromKey(account->key);
    QVERIFY(reread);
    QCOMPARE(QString::fromStdString(reread->name), QString("Spending"));
    QCOMPARE(wallet_->accounts().size(), size_t(1));
  }

  // The drop-down says that the store is locked instead of listing no accounts.
  void aLockedStoreIsToldByTheDropDown() {
    wallet_->setPassword();
    wallet_->addAccount("Current account");
    // Locked only after the account is in place, so that an empty list would be a wrong answer and
    // the failure the right one.
    wallet_->store().setState(security::MemoryStore::State::locked);
    Settings* settings = openSettings();
    AccountDropDown* dropDown = settings->accountName()->dropDown();
    QVERIFY(loaded(dropDown));
    QCOMPARE(dropDown->failure(), QString::fromLatin1(security::kStoreLocked));
    QCOMPARE(dropDown->faceText(), QString::fromLatin1(security::kStoreLocked));
  }

  // A name longer than the drop-down's face is cut with an ellipsis, within the face.
  void aLongAccountNameFitsTheFace() {
    wallet_->setPassword();
    const QString name = "Settlement account of the correspondent banking desk, Zurich branch";
    wallet_->addAccount(name);
    Settings* settings = openSettings();
    AccountDropDown* dropDown = settings->accountName()->dropDown();
    QVERIFY(loaded(dropDown));
    QVERIFY(dropDown->choose(QString::fromStdString(wallet_->accounts().at(0)->key)));
    // faceText() is the whole text, while the label inside the face holds what is drawn and may be
    // cut. The checks below need both.
    QVERIFY(dropDown->faceText().startsWith(name));
    QLabel* label = dropDown->faceLabel();
    // The cut depends on the width that the layout gives the label, so it may come a little after
    // the choice.
    QTRY_VERIFY(label->text().endsWith(QChar(0x2026)));
    // Without the ellipsis, the rest has to be the beginning of the name: the cut is made at the
    // end, and nothing of the address is left.
    QVERIFY(name.startsWith(label->text().chopped(1)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    QVERIFY(dropDown->face()->geometry().contains(label->geometry()));
    // The drop-down may take the width of the settings divided by 2.25, with one pixel for
    // rounding. At 1280 pixels that is about 568.9, so 569 still passes.
    QVERIFY(dropDown->width() <= settings->width() / 2.25 + 1);
  }

  void searchTheAccounts() {
    wallet_->setPassword();
    wallet_->addAccount("Alpha account");
    wallet_->addAccount("Beta account");
    Settings* settings = openSettings();
    AccountDropDown* dropDown = settings->accountName()->dropDown();
    QVERIFY(loaded(dropDown));
    dropDown->openList();
    QVERIFY(dropDown->isListOpen());
    QCOMPARE(dropDown->list()->count(), 2);
    QCOMPARE(dropDown->searchField()->placeholderText(), QString("Search For Account Name"));
    // "pha" lies in the middle of "Alpha", so this shows that the search finds a part of the name
    // and not only its beginning.
    QTest::keyClicks(dropDown->searchField(), "pha");
    QCOMPARE(dropDown->list()->count(), 1);
    QVERIFY(dropDown->list()->item(0)->text().startsWith("Alpha account ("));
    // setText replaces the whole search text, where more key clicks would only add to "pha".
    dropDown->searchField()->setText("alpha");  // case-sensitive
    QCOMPARE(dropDown->list()->count(), 0);
    dropDown->searchField()->setText("zzz");
    QCOMPARE(dropDown->list()->count(), 0);
    dropDown->closeList();
    // Closing the list also clears the search, so the next opening starts with both accounts again
    // and not with the last filter.
    QCOMPARE(dropDown->searchField()->text(), QString());
    dropDown->openList();
    QCOMPARE(dropDown->list()->count(), 2);
  }

  // The account chooser: the highlighted row is the one Enter takes, whether the list opened
  // on the chosen account, was narrowed by the search or walked with the arrows; with a
  // choice made, Enter on the face is the dialog's action, not a new opening of the list.
  void theHighlightedAccountIsTheOneEnterTakes() {
    wallet_->setPassword();
    wallet_->addAccount("Trader account");
    wallet_->addAccount("Savings account");
    std::map<std::string, QString> keyOf;
    // Maps each name to its storage key, because the drop-down chooses and reports accounts by
    // key.
    for (const auto& a : wallet_->accounts()) keyOf[a->name] = QString::fromStdString(a->key);
    // The test does not assume which of the two accounts comes first. It reads that from the
    // wallet and names the pair "first" and "other"; the list has to show them in the same order.
    const QString first = QString::fromStdString(wallet_->accounts().front()->name);
    const QString other = first == "Trader account" ? "Savings account" : "Trader account";
    Settings* settings = openSettings();
    // Moving the focus with keys needs an active window, so the test activates this one and goes
    // on only when that has happened.
    settings->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(settings));
    click(settings->options()->exportButton());
    auto* dialog = test::waitForDialog<ExportExistingAccountDialog>(settings);
    QVERIFY(dialog);
    AccountDropDown* dropDown = dialog->dropDown();
    QVERIFY(loaded(dropDown));
    // The second row chosen, the list opened again: Tab, Enter keeps it.
    QVERIFY(dropDown->choose(keyOf[other.toStdString()]));
    dropDown->openList();
    QTRY_VERIFY(dropDown->searchField()->hasFocus());
    QTest::keyClick(dropDown->searchField(), Qt::Key_Tab);
    QTRY_VERIFY(dropDown->list()->hasFocus());
    QCOMPARE(dropDown->list()->selectedItems().size(), 1);
    // Each row carries its storage key under UserRole, so this check does not depend on the text
    // the row displays.
    QCOMPARE(dropDown->list()->selectedItems().front()->data(Qt::UserRole).toString(),
             keyOf[other.toStdString()]);
    QTest::keyClick(dropDown->list(), Qt::Key_Return);
    QCOMPARE(dropDown->chosenKey(), std::optional<QString>(keyOf[other.toStdString()]));
    QVERIFY(!dropDown->isListOpen());
    // Narrowed by the search to the first account: Tab highlights it and Enter takes it.
    dropDown->openList();
    QTRY_VERIFY(dropDown->searchField()->hasFocus());
    // The first four letters are "Trad" or "Savi", and each matches one of the two names. The
    // other account is still the chosen one at this point, so Enter has to take the row left by
    // the search and not fall back on the earlier choice.
    QTest::keyClicks(dropDown->searchField(), first.left(4));
    QTest::keyClick(dropDown->searchField(), Qt::Key_Tab);
    QTRY_VERIFY(dropDown->list()->hasFocus());
    QTest::keyClick(dropDown->list(), Qt::Key_Return);
    QCOMPARE(dropDown->chosenKey(), std::optional<QString>(keyOf[first.toStdString()]));
    // Walked with the arrows: Down from the chosen first row, Enter takes the second.
    dropDown->openList();
    QTRY_VERIFY(dropDown->searchField()->hasFocus());
    // The first Down is pressed in the search field and leads into the list, the second in the
    // list itself. With two rows the highlight cannot go past the second.
    QTest::keyClick(dropDown->searchField(), Qt::Key_Down);
    QTest::keyClick(dropDown->list(), Qt::Key_Down);
    QTest::keyClick(dropDown->list(), Qt::Key_Return);
    QCOMPARE(dropDown->chosenKey(), std::optional<QString>(keyOf[other.toStdString()]));
    // Back on the face: Enter is Export.
    QTRY_VERIFY(dropDown->face()->hasFocus());
    // The spy has to be in place before the key press, because the dialog finishes during it and
    // the count is read without waiting. The signal carries the dialog's answer, here the key of
    // the chosen account.
    QSignalSpy finished(dialog, &ModalDialog::finished);
    QTest::keyClick(dropDown->face(), Qt::Key_Return);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), keyOf[other.toStdString()]);
    auto* password = test::waitForDialog<PasswordDialog>(settings);
    QVERIFY(password);
    // Ends the export at the password, so that no action is left waiting when the test returns.
    QTest::keyClick(password, Qt::Key_Escape);
  }

  // Enter in the popup of a result is Ok wherever the focus is; only the copy button copies,
  // and an exported key leaves the clipboard again unless the user has copied something else.
  void theSuccessPopupCopiesOnlyWhenAsked() {
    QWidget window;
    window.resize(1280, 720);
    window.show();
    QClipboard* board = QGuiApplication::clipboard();
    board->setText("what the user had");
    const QString key = test::validWif();
    // Both rounds expect the same: even with the focus on the copy button, Return closes the popup
    // and leaves the clipboard as it was.
    for (const char* focus : {"ok", "copy"}) {
      // The third argument marks the text as a secret, which is taken off the clipboard again
      // after a while. The address further down is shown without it.
      auto shown = successAccountPopup(&window, key, true);
      auto* popup = test::waitForDialog<SuccessAccountPopup>(&window);
      QVERIFY(popup);
      // The popup puts the focus on Ok by itself. Waiting for that first keeps it from undoing the
      // setFocus call below.
      QTRY_COMPARE(QApplication::focusWidget(), popup->okButton());
      QWidget* target = QString(focus) == "ok" ? popup->okButton() : popup->copyButton();
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      QVERIFY(popup->isFinished());
      // Lets the task end before the next round opens another popup on the same window.
      QCoro::waitFor(shown);
      QCOMPARE(board->text(), QString("what the user had"));
    }
    // Shortened so that the test can see a secret expire; the waits of 600 ms below are twice this
    // lifetime. The setting is shared by the whole program, so the last line of the test puts the
    // usual value back for the tests that follow.
    pellar::ui::clipboard::setSecretLifetime(std::chrono::milliseconds(300));
    {
      auto shown = successAccountPopup(&window, key, true);
      auto* popup = test::waitForDialog<SuccessAccountPopup>(&window);
      QVERIFY(popup);
      click(static_cast<QAbstractButton*>(popup->copyButton()));
      QCOMPARE(board->text(), key);
      QTRY_COMPARE_WITH_TIMEOUT(board->text(), QString(), 3000);
      // Copied again, then something else copied by the user: that stays.
      click(static_cast<QAbstractButton*>(popup->copyButton()));
      QCOMPARE(board->text(), key);
      board->setText("an address");
      // By now the lifetime of the second copy is over. Its removal has to notice that the
      // clipboard holds something else and leave that alone.
      QTest::qWait(600);
      QCOMPARE(board->text(), QString("an address"));
      popup->dismiss();
      QCoro::waitFor(shown);
    }
    {
      // An address is no secret: it stays.
      auto shown = successAccountPopup(&window, test::validWifAddress());
      auto* popup = test::waitForDialog<SuccessAccountPopup>(&window);
      QVERIFY(popup);
      click(static_cast<QAbstractButton*>(popup->copyButton()));
      // Long enough for a removal to have happened if the address had been treated as a secret.
      QTest::qWait(600);
      QCOMPARE(board->text(), test::validWifAddress());
      popup->dismiss();
      QCoro::waitFor(shown);
    }
    pellar::ui::clipboard::setSecretLifetime(pellar::ui::clipboard::kSecretLifetime);
  }

  // A two-field dialog: Enter in the first field goes on to the empty second one, and a
  // field's message goes as soon as the field changes.
  void theImportDialogFromTheKeyboard() {
    wallet_->setPassword();
    wallet_->addAccount("First account");
    Settings* settings = openSettings();
    click(settings->options()->importButton());
    auto* dialog = test::waitForDialog<ImportAccountDialog>(settings);
    QVERIFY(dialog);
    auto* name = dialog->findChild<QLineEdit*>("accountName");
    auto* key = dialog->findChild<QLineEdit*>("privateKey");
    QTRY_VERIFY(name->hasFocus());
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), key);
    // Return in the first field only moves on and checks nothing: the name is still empty and has
    // no message yet.
    QCOMPARE(errorUnder(dialog, Fields::accountName), QString());
    // Return in the last field submits the form, which checks both fields at once.
    QTest::keyClick(key, Qt::Key_Return);
    QCOMPARE(errorUnder(dialog, Fields::accountName), QString(kFill));
    QCOMPARE(errorUnder(dialog, Fields::privateKey), QString(kFill));
    QVERIFY(typeInto(dialog, Fields::accountName, "Imported"));
    QCOMPARE(errorUnder(dialog, Fields::accountName), QString());
    // Typing the name removed only its own message. The one under the key stays until the key
    // itself is changed.
    QCOMPARE(errorUnder(dialog, Fields::privateKey), QString(kFill));
    QVERIFY(typeInto(dialog, Fields::privateKey, test::validWif()));
    QCOMPARE(errorUnder(dialog, Fields::privateKey), QString());
    QTest::keyClick(key, Qt::Key_Return);
    auto* password = test::waitForDialog<PasswordDialog>(settings);
    QVERIFY(password);
    QTest::keyClick(password, Qt::Key_Escape);
  }

  void createAnAccount() {
    wallet_->setPassword();
    wallet_->addAccount("First account");
    Settings* settings = openSettings();
    // Counts the end of the whole action, which runs through three dialogs: the name, the password
    // and the result.
    QSignalSpy finished(settings->options(), &AccountOptions::actionFinished);
    click(settings->options()->createButton());
    auto* popup = test::waitForDialog<NewAccountDialog>(settings);
    QVERIFY(popup);
    QVERIFY(typeInto(popup, Fields::accountName, "Second"));
    click(popup->nextButton());
    QCOMPARE(errorUnder(popup, Fields::accountName), QString("Account Name too small"));
    QVERIFY(typeInto(popup, Fields::accountName, "Second account"));
    click(popup->nextButton());

    auto* password = test::waitForDialog<PasswordDialog>(settings);
    QVERIFY(password);
    QVERIFY(typeInto(password, Fields::password, "not the password 1"));
    click(password->confirmButton());
    QVERIFY(test::waitFor(
        [&] { return errorUnder(password, Fields::password) == "Password Incorrect"; }));
    // A wrong password does not end the action, and the same dialog stays open for another try.
    QCOMPARE(topDialog(settings), password);
    QVERIFY(typeInto(password, Fields::password, kPw));
    click(password->confirmButton());

    auto* success = test::waitForDialog<SuccessAccountPopup>(settings);
    QVERIFY(success);
    const auto accounts = wallet_->accounts();
    QCOMPARE(accounts.size(), size_t(2));
    // The new account is found by its name, so the test does not depend on the order in which the
    // accounts are listed.
    std::string address;
    for (const auto& a : accounts)
      if (a->name == "Second account") address = a->address;
    QCOMPARE(success->text(), QString::fromStdString(address));
    success->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(address));
    // The action is over only when its last popup has closed, so the signal is counted after this
    // key.
    QTest::keyClick(success, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
  }

  // "action" is an index into the buttons array of the test: 0 creates, 1 imports, 2 exports.
  // "atPassword" says whether the user leaves at the first dialog or fills it in and leaves at the
  // second.
  void closingADialogEndsTheAction_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("atPassword");
    QTest::newRow("create, first dialog") << 0 << false;
    QTest::newRow("create, password dialog") << 0 << true;
    QTest::newRow("import, first dialog") << 1 << false;
    QTest::newRow("import, password dialog") << 1 << true;
    QTest::newRow("export, first dialog") << 2 << false;
    QTest::newRow("export, password dialog") << 2 << true;
  }
  void closingADialogEndsTheAction() {
    QFETCH(int, action);
    QFETCH(bool, atPassword);
    wallet_->setPassword();
    wallet_->addAccount("First account");
    // Compared at the end to show that an action left half-way has written nothing to the
    // credential store.
    const auto before = wallet_->store().entries();
    Settings* settings = openSettings();
    AccountOptions* options = settings->options();
    // Keep this order in step with the action numbers of the data rows.
    MainButton* buttons[] = {options->createButton(), options->importButton(),
                             options->exportButton()};
    click(buttons[action]);
    ModalDialog* first = nullptr;
    // The assignment inside the condition leaves the dialog in "first" once the wait succeeds. The
    // base type is enough, because the three actions open different dialogs.
    QVERIFY(test::waitFor([&] { return (first = topDialog(settings)) != nullptr; }));
    if (atPassword) {
      if (action == 0) {
        QVERIFY(typeInto(first, Fields::accountName, "Second account"));
      } else if (action == 1) {
        QVERIFY(typeInto(first, Fields::accountName, "Imported"));
        QVERIFY(typeInto(first, Fields::privateKey, test::validWif()));
      } else {
        auto* dialog = qobject_cast<ExportExistingAccountDialog*>(first);
        QVERIFY(loaded(dialog->dropDown()));
        QVERIFY(dialog->dropDown()->choose(QString::fromStdString(wallet_->accounts()[0]->key)));
      }
      // Return sent to the dialog itself works as its main button in all three cases, so the test
      // needs no separate call for each.
      QTest::keyClick(first, Qt::Key_Return);
      auto* password = test::waitForDialog<PasswordDialog>(settings);
      QVERIFY(password);
      QTest::keyClick(password, Qt::Key_Escape);
    } else {
      QTest::keyClick(first, Qt::Key_Escape);
    }
    // Gives a dialog that should not follow the time to open before the check that there is none.
    QTest::qWait(100);
    QVERIFY(!topDialog(settings));
    QCOMPARE(wallet_->store().entries(), before);
    QCOMPARE(wallet_->accounts().size(), size_t(1));
  }

  void importAnAccount() {
    wallet_->setPassword();
    // addAccount() returns the private key of the account it makes; it is used below as a key that
    // the wallet already holds.
    const QString existing = wallet_->addAccount("First account");
    Settings* settings = openSettings();
    click(settings->options()->importButton());
    auto* dialog = test::waitForDialog<ImportAccountDialog>(settings);
    QVERIFY(dialog);
    click(dialog->nextButton());
    QCOMPARE(errorUnder(dialog, Fields::accountName), QString(kFill));
    QCOMPARE(errorUnder(dialog, Fields::privateKey), QString(kFill));
    QVERIFY(typeInto(dialog, Fields::accountName, "Trade"));
    QVERIFY(typeInto(dialog, Fields::privateKey, test::validWif()));
    click(dialog->nextButton());
    QCOMPARE(errorUnder(dialog, Fields::accountName), QString("Account name too short"));
    QVERIFY(typeInto(dialog, Fields::accountName, "Trades"));
    // The key is valid but stored already. It is refused here, before the password is asked for,
    // so the user does not go through that dialog in vain.
    QVERIFY(typeInto(dialog, Fields::privateKey, existing));
    click(dialog->nextButton());
    // This message is waited for, as it needs a look at the stored accounts. The one for "garbage"
    // below is there as soon as the click returns.
    QVERIFY(test::waitFor(
        [&] { return errorUnder(dialog, Fields::privateKey) == "Private Key already stored"; }));
    QVERIFY(typeInto(dialog, Fields::privateKey, "garbage"));
    click(dialog->nextButton());
    QCOMPARE(errorUnder(dialog, Fields::privateKey), QString("Invalid Private Key"));
    QVERIFY(typeInto(dialog, Fields::privateKey, test::validWif()));
    click(dialog->nextButton());
    answerPasswordDialog(settings, kPw);
    auto* success = test::waitForDialog<SuccessAccountPopup>(settings);
    QVERIFY(success);
    QCOMPARE(success->text(), test::validWifAddress());
    // The first account and the imported one: none of the refused tries has added another.
    QCOMPARE(wallet_->accounts().size(), size_t(2));
  }

  // The key typed into the import dialog goes with it: whether the dialog is dismissed or its
  // key imported, its input and its form hold nothing as it closes.
  void theImportedKeyTextGoesWithTheDialog_data() {
    QTest::addColumn<bool>("imported");
    QTest::newRow("dismissed") << false;
    QTest::newRow("imported") << true;
  }
  void theImportedKeyTextGoesWithTheDialog() {
    QFETCH(bool, imported);
    wallet_->setPassword();
    Settings* settings = openSettings();
    click(settings->options()->importButton());
    auto* dialog = test::waitForDialog<ImportAccountDialog>(settings);
    QVERIFY(dialog);
    auto* input = dialog->findChild<QLineEdit*>(fieldName(Fields::privateKey));
    QVERIFY(input);
    QVERIFY(typeInto(dialog, Fields::accountName, "Imported"));
    QVERIFY(typeInto(dialog, Fields::privateKey, test::validWif()));
    // Kept before the dialog closes, so that the handler below can ask the form for its value.
    const FormKey form = dialog->formKey();
    // The marker tells a dialog that never closed from one that closed with an empty field. With
    // an empty start value the wait below would end at once and prove nothing.
    std::optional<QString> heldAtTheEnd = QStringLiteral("<not closed>");
    QString shownAtTheEnd = QStringLiteral("<not closed>");
    // The values are read inside the signal, while the input still exists; after the closing the
    // pointer may lead nowhere. The handler writes to locals of this function, so the function has
    // to wait for the signal before it goes on.
    connect(dialog, &ModalDialog::finished, this, [&] {
      heldAtTheEnd = form.currentState()->value(fieldName(Fields::privateKey));
      shownAtTheEnd = input->text();
    });
    if (!imported) {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      click(dialog->nextButton());
    }
    QVERIFY(test::waitFor([&] { return shownAtTheEnd != "<not closed>"; }));
    // Checked without printing what is left: the text is a key.
    QVERIFY2(shownAtTheEnd.isEmpty(), "the input still holds the key");
    // The form may report no value or an empty one; both mean that it holds nothing.
    QVERIFY2(!heldAtTheEnd || heldAtTheEnd->isEmpty(), "the form still holds the key");
    // A dismissed dialog ends the action, so no password dialog would come to be answered.
    if (!imported) return;
    answerPasswordDialog(settings, kPw);
    QVERIFY(test::waitForDialog<SuccessAccountPopup>(settings));
    // Emptying the input must not lose the key for the import itself: the action has to carry its
    // own copy through the password dialog to the stored account.
    QCOMPARE(wallet_->accounts().size(), size_t(1));
  }

  void exportAnAccount() {
    wallet_->setPassword();
    // The key in clear text, to be compared with what the export gives back after decrypting the
    // stored record.
    const QString wif = wallet_->addAccount("First account");
    Settings* settings = openSettings();
    click(settings->options()->exportButton());
    auto* dialog = test::waitForDialog<ExportExistingAccountDialog>(settings);
    QVERIFY(dialog);
    QVERIFY(loaded(dialog->dropDown()));
    click(dialog->exportButton());  // nothing chosen: stays
    QTest::qWait(20);
    // The same dialog is still on top, so without a choice the button neither closes it nor asks
    // for the password.
    QCOMPARE(topDialog(settings), dialog);
    QVERIFY(dialog->dropDown()->choose(QString::fromStdString(wallet_->accounts()[0]->key)));
    click(dialog->exportButton());
    answerPasswordDialog(settings, kPw);
    auto* success = test::waitForDialog<SuccessAccountPopup>(settings);
    QVERIFY(success);
    QCOMPARE(success->text(), wif);
    // The popup is wide enough for the whole key.
    QTRY_COMPARE(success->textLabel()->text(), wif);
    success->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), wif);
  }

  // A text wider than the popup can grow is cut with an ellipsis; the copy takes it whole.
  void successPopupCutsOnlyWhatDoesNotFit() {
    QWidget window;
    window.resize(1100, 690);
    window.show();
    // Ten digits twelve times make 120 characters, more than a popup can show in a window 1100
    // pixels wide.
    const QString text = QString("0123456789").repeated(12);
    auto shown = successAccountPopup(&window, text);
    auto* popup = test::waitForDialog<SuccessAccountPopup>(&window);
    QVERIFY(popup);
    QTRY_VERIFY(popup->textLabel()->text().endsWith(QChar(0x2026)));
    const QString label = popup->textLabel()->text();
    // Without the ellipsis the label has to match the beginning of the text, so nothing is left
    // out in the middle.
    QVERIFY(text.startsWith(label.chopped(1)));
    QVERIFY(popup->textLabel()->fontMetrics().horizontalAdvance(label) <=
            popup->textLabel()->contentsRect().width());
    popup->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // The popup is closed and its task waited for while the local window still exists, since the
    // task works on a child of it.
    popup->dismiss();
    QCoro::waitFor(shown);
  }

  // In the program the application is a child of the window: dialogs and snack bars are
  // drawn over the application and look like its screens.
  void dialogsTakeTheApplicationsLook() {
    QWidget window;
    window.resize(1280, 720);
    // Owned by the window through its parent here, not by app_, so it is destroyed with the window
    // at the end of the test.
    auto* app = new MyApp(&window);
    app->resize(window.size());
    window.show();
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(login);
    auto answer = pellar::ui::passwordDialog(login);
    auto* dialog = test::waitForDialog<PasswordDialog>(login);
    QVERIFY(dialog);
    QVERIFY(app->isAncestorOf(dialog));
    // Gives the x position at which the text of an input begins. It asks the input's own style for
    // the contents rectangle, so a style or padding that reaches only one of the two inputs shows
    // as a different number.
    auto textStart = [](QLineEdit* edit) {
      // Filled by hand, because the method of QLineEdit that does this is protected.
      QStyleOptionFrame option;
      option.initFrom(edit);
      option.rect = edit->rect();
      option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
      return edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).left();
    };
    // The login is a screen of the application and serves as the measure: the dialog's input must
    // start its text at the same place and use the same colour.
    QCOMPARE(textStart(dialog->findChild<QLineEdit*>("password")),
             textStart(login->findChild<QLineEdit*>("password")));
    QCOMPARE(dialog->findChild<QLineEdit*>("password")->palette().color(QPalette::Text),
             login->findChild<QLineEdit*>("password")->palette().color(QPalette::Text));
    SnackBar::show(login, "Shown", std::chrono::seconds(1));
    QVERIFY(app->isAncestorOf(SnackBar::current(login)));
    dialog->dismiss();
    QCOMPARE(QCoro::waitFor(answer), std::nullopt);
  }

  // "field" names the input under which the message is expected, as a number that the test casts
  // back to Fields. Each row checks that one input and says nothing about the others.
  void passwordChangeRules_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("error");
    QTest::newRow("all empty") << ""
                               << ""
                               << "" << int(Fields::confirmPassword) << kFill;
    // The new password is strong and confirmed, so the current one is the only thing that can be
    // refused.
    QTest::newRow("wrong current")
        << "Wrong one 123"
        << "New password 9"
        << "New password 9" << int(Fields::oldPassword) << "Wrong Password";
    // "short1" has a letter and a digit but only six characters, so it fails on length while the
    // current password and the confirmation are right.
    QTest::newRow("weak new") << kPw << "short1"
                              << "short1" << int(Fields::password) << "Weak Password";
    QTest::newRow("confirmation differs")
        << kPw << "New password 9"
        << "New password 8" << int(Fields::confirmPassword) << "Password not match";
  }
  void passwordChangeRules() {
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirmation);
    QFETCH(int, field);
    QFETCH(QString, error);
    wallet_->setPassword();
    wallet_->addAccount("First account");
    const auto before = wallet_->store().entries();
    Settings* settings = openSettings();
    settings->selectPage(Page::Security);
    // The inputs are looked up inside this page, so one of the same name elsewhere in the settings
    // cannot be found by mistake.
    QWidget* page = settings->findChild<QWidget*>("SecurityPage");
    if (!current.isEmpty()) QVERIFY(typeInto(page, Fields::oldPassword, current));
    if (!next.isEmpty()) QVERIFY(typeInto(page, Fields::password, next));
    if (!confirmation.isEmpty()) QVERIFY(typeInto(page, Fields::confirmPassword, confirmation));
    click(settings->securityConfirmButton());
    // The button is busy while the form is being checked, so the message is read only after that
    // has ended.
    QVERIFY(test::waitFor([&] { return !settings->securityConfirmButton()->isBusy(); }));
    QCOMPARE(errorUnder(page, static_cast<Fields>(field)), error);
    // A refused change leaves the stored verifier and salt as they were.
    QCOMPARE(wallet_->store().entries(), before);
  }

  void passwordChangeKeepsEveryAccountReadable() {
    wallet_->setPassword();
    const QString first = wallet_->addAccount("First account");
    const QString second = wallet_->addAccount("Second account");
    // Kept to show that the change replaces the password but not the salt.
    const QString salt = wallet_->store().entries().at("salt");
    Settings* settings = openSettings();
    QSignalSpy changed(settings, &Settings::passwordChanged);
    settings->selectPage(Page::Security);
    QWidget* page = settings->findChild<QWidget*>("SecurityPage");
    const QString next = "A new password 77";
    QVERIFY(typeInto(page, Fields::oldPassword, kPw));
    QVERIFY(typeInto(page, Fields::password, next));
    QVERIFY(typeInto(page, Fields::confirmPassword, next));
    QTest::keyClick(page->findChild<QLineEdit*>("confirmPassword"), Qt::Key_Return);
    // Ten seconds leave room for the change, which has to make each stored key readable under the
    // new password before it reports success.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
    QCOMPARE(SnackBar::current(settings)->text(), QString("Password Successfully Changed"));
    QCOMPARE(SnackBar::current(settings)->duration(), std::chrono::milliseconds(3000));
    for (Fields f : {Fields::oldPassword, Fields::password, Fields::confirmPassword}) {
      QCOMPARE(page->findChild<QLineEdit*>(fieldName(f))->text(), QString());
    }
    QVERIFY(QCoro::waitFor(data::passwordCorrect(next)));
    QVERIFY(!QCoro::waitFor(data::passwordCorrect(kPw)));
    QCOMPARE(wallet_->store().entries().at("salt"), salt);
    const auto readable = QCoro::waitFor(data::getPrivateKeys(next));
    // A set, because the order of the accounts does not matter. Comparing the keys themselves
    // shows more than their number would: both must come back unaltered.
    QSet<QString> keys;
    for (const auto& a : readable) keys.insert(QString::fromStdString(*a->decryptedKey));
    QCOMPARE(keys, (QSet<QString>{first, second}));
    // The old password opens nothing any more. The result is then an empty list and not an error.
    QVERIFY(QCoro::waitFor(data::getPrivateKeys(kPw)).empty());
  }

  // Tab walks the inputs in form order, then to the button.
  void tabOrderFollowsTheForm() {
    MyApp* app = start();
    // Tab moves the focus only in an active window, so the test makes this one active and waits
    // for it.
    QApplication::setActiveWindow(app);
    QVERIFY(QTest::qWaitForWindowActive(app));
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(login);
    QLineEdit* password = login->findChild<QLineEdit*>("password");
    password->setFocus();
    QTest::keyClick(password, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), login->findChild<QLineEdit*>("confirmPassword"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), login->proceedButton());

    // The program's window goes first, so that it cannot hold on to the focus when the settings
    // window is activated.
    app_.reset();
    Settings* settings = openSettings();
    QApplication::setActiveWindow(settings);
    QVERIFY(QTest::qWaitForWindowActive(settings));
    settings->selectPage(Page::Security);
    QWidget* page = settings->findChild<QWidget*>("SecurityPage");
    page->findChild<QLineEdit*>("oldPassword")->setFocus();
    QStringList order;
    // Starting from oldPassword, three Tabs pass the two other inputs and end on the button, whose
    // object name is CONFIRM.
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{"password", "confirmPassword", "CONFIRM"}));
    // The form holds the fields in the same order.
    QCOMPARE(settings->securityForm().currentState()->fieldNames(),
             (QStringList{"oldPassword", "password", "confirmPassword"}));
  }

  void settingsOpensOnTheAccountsTab() {
    Settings* settings = openSettings();
    QCOMPARE(settings->page(), Page::Account);
    // The open tab has the larger text, 39 pixels against 22. The sizes are compared again after
    // the click to show that they follow the page.
    QCOMPARE(settings->tabButton(Page::Account)->font().pixelSize(), 39);
    QCOMPARE(settings->tabButton(Page::Security)->font().pixelSize(), 22);
    click(settings->tabButton(Page::Security));
    QCOMPARE(settings->page(), Page::Security);
    QCOMPARE(settings->tabButton(Page::Security)->font().pixelSize(), 39);
  }
};

// Makes a main() with the QApplication that widgets need. The moc file included below it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(AccountsTest)
#include "accounts_test.moc"
