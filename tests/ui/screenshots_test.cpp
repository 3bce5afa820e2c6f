// Pictures of every screen for a person to look at, taken on a real X server (run under
// Xvfb): the login screen, the onboarding, the main page, both settings tabs and the dialogs.
// They go to the build folder's "screenshots" folder.

#include <QDir>
#include <QResizeEvent>
#include <QScreen>
#include <QTest>

#include "ui/accounts/account_dialogs.h"
#include "ui/accounts/account_drop_down.h"
#include "ui/accounts/create_account.h"
#include "ui/accounts/login_screen.h"
#include "ui/accounts/password_dialog.h"
#include "ui/accounts/settings_screen.h"
#include "ui/accounts/success_account_popup.h"
#include "ui/app/startup.h"
#include "ui/forms/form.h"
#include "ui/shell/main_page.h"
#include "ui/shell/my_app.h"
#include "ui/shell/splash_screen.h"
#include "ui/widgets/buttons.h"
#include "wallet_fixture.h"

#include <fstream>
#include <iterator>

using namespace pellar::ui;
namespace records = pellar::records;

namespace {

// The program's window: the application's view is its child and always covers it.
class ProgramWindow : public QWidget {
 public:
  // The view is a child of this widget, so Qt deletes it, with the application's widgets inside
  // it, when the window is destroyed.
  ProgramWindow() : view(new QWidget(this)) {}
  QWidget* view;

 protected:
  // There is no layout: the view takes the new size straight from the event, so a plain
  // window_->resize() in a test is enough to lay the application out again.
  void resizeEvent(QResizeEvent* event) override {
    view->setGeometry(QRect({0, 0}, event->size()));
  }
};

}  // namespace

// Qt Test runs the private slots in declaration order, with init() and cleanup() around each test,
// so every test has its own wallet and window. The numbers in the picture names order the pictures
// for the viewer, not the run: 22 to 26 and then 21 are taken before 06.
class ScreenshotsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::WalletFixture> wallet_;
  // Declared after wallet_ so that it is destroyed first, the same order cleanup() keeps.
  std::unique_ptr<ProgramWindow> window_;
  QDir folder_{QStringLiteral(SCREENSHOT_DIR)};

  // grab() renders the whole top-level window that holds the widget, so passing the application is
  // enough. Other top-level windows, such as a popup list, are not in the picture; saveScreen() is
  // for those. A failed QVERIFY here returns from this helper only: the test is marked as failed,
  // but its next lines still run.
  void save(QWidget* widget, const QString& name) {
    QTest::qWait(900);  // animations and the first paint settle
    const QPixmap picture = widget->window()->grab();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(folder_.filePath(name + ".png")));
  }
  // Copies the pixels from the screen itself, so every window lying in the area is caught. The
  // area is in screen coordinates, and window id 0 means the whole screen.
  void saveScreen(const QRect& area, const QString& name) {
    QTest::qWait(900);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
        0, area.x(), area.y(), area.width(), area.height());
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(folder_.filePath(name + ".png")));
  }
  // The application as the program starts it: the start-up sequence in the view of a
  // 1280 x 720 window, on the fixture's box files and credential store.
  MyApp* start() {
    // The box store belongs to the process and not to a window, so it is closed before the
    // application starts on this test's home folder.
    records::closeBoxStore();
    // A second call in the same test deletes the previous window and all its children, so pointers
    // to the earlier application and its screens must not be used afterwards.
    window_ = std::make_unique<ProgramWindow>();
    window_->resize(1280, 720);
    // The fixed rectangles given to saveScreen() count on the window being at the screen's origin.
    window_->move(0, 0);
    window_->show();
    StartupOptions options;
    options.arguments =
        QStringList{"--api-port=0", "--home", QString::fromStdString(wallet_->home().string()),
                    "--settings", QString::fromStdString((wallet_->home() / "s.ini").string())};
    options.console = [](const QString&) {};
    // Runs the event loop until the start-up coroutine finishes. The first screen may still be on
    // its way then, which is why callers use waitForTop() or waitFor() before touching it.
    return QCoro::waitFor(startup(window_->view, std::move(options))).app;
  }

 private slots:
  void initTestCase() { QVERIFY(folder_.mkpath(".")); }
  void init() { wallet_ = std::make_unique<test::WalletFixture>(); }
  void cleanup() {
    // The application works on the fixture's files and credential store, so the window goes first,
    // pending events are then handled, and only after that is the wallet removed.
    window_.reset();
    QTest::qWait(0);
    wallet_.reset();
  }

  void onboarding() {
    MyApp* app = start();
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(login);
    save(app, "01-login");
    // The errors as the user meets them.
    QVERIFY(test::typeInto(login, Fields::password, "short"));
    test::click(login->proceedButton());
    save(app, "02-login-weak-password");

    // The weak password must have left the same login screen on top, since the pointer is used
    // again here.
    QVERIFY(test::typeInto(login, Fields::password, test::kPassword));
    QVERIFY(test::typeInto(login, Fields::confirmPassword, test::kPassword));
    test::click(login->proceedButton());
    auto* choice = test::waitForTop<CreateAccount>(app->navigator());
    QVERIFY(choice);
    save(app, "03-onboarding-choice");
    // Pushed directly instead of through the choice screen's buttons. The next line reads top()
    // without waiting, so push() has to put the screen on top at once.
    app->navigator()->push(new CreateNewAccount(test::kPassword, app->navigator()));
    auto* create = qobject_cast<CreateNewAccount*>(app->navigator()->top());
    QVERIFY(test::typeInto(create, Fields::accountName, "Saving"));
    test::click(create->proceedButton());
    save(app, "04-onboarding-new-account");
    app->navigator()->push(new ImportAccount(test::kPassword, app->navigator()));
    auto* import = qobject_cast<ImportAccount*>(app->navigator()->top());
    QVERIFY(test::typeInto(import, Fields::accountName, "Trading desk"));
    QVERIFY(test::typeInto(import, Fields::privateKey, "not a key"));
    test::click(import->proceedButton());
    save(app, "05-onboarding-import");
  }

  // A second home folder on a computer whose password is already set: the stored password is
  // asked for; and a damaged data file kept and told at start-up.
  void storedPasswordAndDamagedFile() {
    wallet_->setPassword();
    MyApp* app = start();
    auto* login = test::waitForTop<LoginScreen>(app->navigator());
    QVERIFY(login);
    save(app, "22-login-stored-password");
    QVERIFY(test::typeInto(login, Fields::password, "Not the password 1"));
    test::click(login->proceedButton());
    // The error can arrive after the click, so the picture waits until there is text under the
    // field.
    QVERIFY(test::waitFor([&] { return !test::errorUnder(login, Fields::password).isEmpty(); }));
    save(app, "23-login-stored-password-incorrect");
    window_->resize(1100, 690);
    save(app, "24-login-stored-password-smallest-window");

    wallet_->addAccount("Treasury account");
    wallet_->addAccount("Payments desk");
    // The store has to let go of the data file before the test changes it on disk.
    records::closeBoxStore();
    const auto data = wallet_->home() / "privatekey.cask";
    std::string bytes;
    {
      std::ifstream in(data, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Flips one bit and keeps the file's length: in a 200-byte file, byte 190 changes, for example
    // from 0x41 to 0x45. With fewer than 10 bytes the index wraps round and at() throws.
    bytes.at(bytes.size() - 10) ^= 0x04;
    // The temporary stream is flushed and closed at the end of this statement, so the damaged file
    // is complete before start() reads it.
    std::ofstream(data, std::ios::binary | std::ios::trunc) << bytes;
    app = start();
    QVERIFY(test::waitFor([&] {
      auto* box = window_->findChild<QWidget*>(QStringLiteral("damagedBoxMessage"));
      return box && box->isVisible();
    }));
    QTest::qWait(300);
    saveScreen(QRect(0, 0, 1280, 720), "25-damaged-file-kept");
    window_->resize(1100, 690);
    saveScreen(QRect(0, 0, 1100, 690), "26-damaged-file-kept-smallest-window");
  }

  void credentialStoreLocked() {
    // Set before start(), so that the start-up sequence meets the locked store and stays on the
    // splash screen.
    wallet_->store().setState(pellar::security::MemoryStore::State::locked);
    MyApp* app = start();
    auto* splash = qobject_cast<SplashScreen*>(app->navigator()->top());
    QVERIFY(splash);
    QVERIFY(test::waitFor([&] { return !splash->failure().isEmpty(); }));
    save(app, "21-credential-store-locked");
  }

  void mainPageAndSettings() {
    wallet_->setPassword();
    wallet_->addAccount("Treasury account");
    wallet_->addAccount("Payments desk");
    MyApp* app = start();
    auto* main = test::waitForTop<MainPage>(app->navigator());
    QVERIFY(main);
    save(app, "06-main-page");
    window_->resize(1400, 800);
    save(app, "07-main-page-wide");
    main->selectSection(2);
    auto* settings = qobject_cast<Settings*>(main->sectionScreen());
    QVERIFY(settings);
    QVERIFY(test::waitFor([&] { return settings->accountName()->dropDown()->isLoaded(); }));
    // Kept because the export dialog further down chooses the same account by its key.
    const auto first = wallet_->accounts().at(0);
    settings->accountName()->dropDown()->choose(QString::fromStdString(first->key));
    save(app, "08-settings-accounts");

    settings->accountName()->dropDown()->openList();
    QTest::keyClicks(settings->accountName()->dropDown()->searchField(), "desk");
    QWidget* popup = settings->accountName()->dropDown()->list()->window();
    // The popup is a window of its own, so the picture is taken from the screen, over the smallest
    // rectangle that holds both windows.
    saveScreen(window_->geometry().united(popup->geometry()), "09-settings-account-search");
    settings->accountName()->dropDown()->closeList();

    settings->selectPage(Page::Security);
    QWidget* page = settings->findChild<QWidget*>("SecurityPage");
    QVERIFY(test::typeInto(page, Fields::oldPassword, "wrong"));
    QVERIFY(test::typeInto(page, Fields::password, "weak"));
    test::click(settings->securityConfirmButton());
    QTest::qWait(300);
    save(app, "10-settings-security");

    settings->selectPage(Page::Account);
    test::click(settings->options()->createButton());
    auto* name = test::waitForDialog<NewAccountDialog>(settings);
    QVERIFY(name);
    save(app, "11-dialog-new-account");
    QVERIFY(test::typeInto(name, Fields::accountName, "Reserve account"));
    test::click(name->nextButton());
    auto* password = test::waitForDialog<PasswordDialog>(settings);
    QVERIFY(password);
    QVERIFY(test::typeInto(password, Fields::password, "not it 123"));
    test::click(password->confirmButton());
    QTest::qWait(300);
    save(app, "12-dialog-password-incorrect");
    // The wrong password must leave the same dialog open, as the right one is typed into it here.
    QVERIFY(test::typeInto(password, Fields::password, test::kPassword));
    test::click(password->confirmButton());
    auto* success = test::waitForDialog<SuccessAccountPopup>(settings);
    QVERIFY(success);
    save(app, "13-dialog-success");
    success->dismiss();
    // The next button is clicked only when no dialog is left open over the settings.
    QVERIFY(test::waitFor([&] { return !topDialog(settings); }));
    QTest::qWait(100);

    test::click(settings->options()->exportButton());
    auto* exporter = test::waitForDialog<ExportExistingAccountDialog>(settings);
    QVERIFY(exporter);
    QVERIFY(test::waitFor([&] { return exporter->dropDown()->isLoaded(); }));
    save(app, "14-dialog-export");
    exporter->dropDown()->choose(QString::fromStdString(first->key));
    test::click(exporter->exportButton());
    password = test::waitForDialog<PasswordDialog>(settings);
    QVERIFY(password);
    QVERIFY(test::typeInto(password, Fields::password, test::kPassword));
    test::click(password->confirmButton());
    success = test::waitForDialog<SuccessAccountPopup>(settings);
    QVERIFY(success);
    save(app, "15-dialog-exported-key");
    success->dismiss();
    QVERIFY(test::waitFor([&] { return !topDialog(settings); }));

    test::click(settings->accountName()->editButton());
    auto* rename = test::waitForDialog<EditAccountDialog>(settings);
    QVERIFY(rename);
    QVERIFY(test::typeInto(rename, Fields::accountName, "Short"));
    test::click(rename->confirmButton());
    save(app, "16-dialog-rename");
    rename->dismiss();

    test::click(settings->options()->importButton());
    auto* import = test::waitForDialog<ImportAccountDialog>(settings);
    QVERIFY(import);
    QVERIFY(test::typeInto(import, Fields::accountName, "Imported desk"));
    // Swaps the last character for "2" and keeps the length. Provided the key does not already end
    // in "2", it still looks like a key but fails its checksum.
    QVERIFY(test::typeInto(import, Fields::privateKey, test::validWif().chopped(1) + "2"));
    test::click(import->nextButton());
    save(app, "17-dialog-import");
    import->dismiss();

    // The smallest window the program allows.
    window_->resize(1100, 690);
    save(app, "18-settings-smallest-window");
    main->selectSection(0);
    save(app, "19-main-page-smallest-window");

    // A window manager may still make it smaller than the program's minimum.
    window_->setMinimumSize(0, 0);
    // resize() never goes below the minimum size, so the minimum is cleared first; with a minimum
    // of 1100 x 690 the width would stay at 1100.
    window_->resize(1000, 700);
    save(app, "20-not-supported");
  }
};

QTEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"
