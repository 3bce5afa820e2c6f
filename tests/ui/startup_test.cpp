// The start-up sequence in the application's own process: the listener first with its one
// console line, then the box store, the window's size limits and the root application; and
// what the user sees when the port is taken, an option is wrong, or the boxes are held by
// another running PellarX.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "ui/accounts/login_screen.h"
#include "ui/accounts/password_dialog.h"
#include "ui/app/api_listener.h"
#include "ui/app/damaged_box_notice.h"
#include "ui/app/startup.h"
#include "ui/app/window_manager.h"
#include "ui/shell/main_page.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fatal.h"
#include "ui/widgets/snack_bar.h"
#include "wallet/ops/queue.h"
#include "wallet/security/vault.h"
#include "wallet_fixture.h"

using namespace pellar::ui;
namespace records = pellar::records;

namespace {

// Looks among the top-level windows first, then among all widgets, so that a box embedded in
// another window is found as well. Hidden boxes are passed over, and null means that none is up
// yet, which lets callers poll it with waitFor().
QMessageBox* fatalMessage() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  }
  for (QWidget* w : QApplication::allWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  }
  return nullptr;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The tests that start the program run startup() to its end with QCoro::waitFor(), then check the
// result, the console lines, the widgets and the exit code asked for. A test that needs earlier
// data opens the box store itself, fills it and closes it again before starting. A fatal message
// does not hold startup() up, so it is awaited and answered after the return.
class StartupTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::WalletFixture> wallet_;
  std::unique_ptr<QWidget> window_;
  QWidget* view_ = nullptr;
  QStringList console_;
  // Empty means that no exit has been asked for; comparing with an std::optional<int> checks both
  // that it was and with which code.
  std::optional<int> exitCode_;

  // The home and settings paths come first, keeping the run inside the temporary folder, and extra
  // is put last, so a test can end the list with an option that lacks its value.
  StartupOptions options(QStringList extra) {
    StartupOptions o;
    o.arguments =
        QStringList{"--home", QString::fromStdString(wallet_->home().string()), "--settings",
                    QString::fromStdString((wallet_->home() / "settings.ini").string())} +
        extra;
    o.console = [this](const QString& line) { console_ << line; };
    return o;
  }

 private slots:
  void init() {
    wallet_ = std::make_unique<test::WalletFixture>();
    // The sequence makes the process's store itself.
    records::closeBoxStore();
    window_ = std::make_unique<QWidget>();
    window_->resize(1280, 720);
    view_ = new QWidget(window_.get());
    view_->resize(1280, 720);
    window_->show();
    console_.clear();
    exitCode_.reset();
    setExitHandler([this](int code) { exitCode_ = code; });
  }
  // The handler goes first because it captures this. The window and the application in it go next,
  // then one turn of the event loop for what they left queued, and last the fixture, whose
  // destructor closes the box store the screens were using.
  void cleanup() {
    setExitHandler({});
    window_.reset();
    QTest::qWait(0);
    wallet_.reset();
  }

  // Port 0 lets the system choose a free port, so the number is read from the listener and then
  // expected in the one console line. At 1280x720 the window is large enough: it is given the
  // minimum but keeps its size.
  void normalStart() {
    const StartupResult result = QCoro::waitFor(startup(view_, options({"--api-port=0"})));
    QVERIFY(result.listener && result.app);
    const quint16 port = result.listener->port();
    QVERIFY(port != 0);
    QCOMPARE(console_, QStringList{QString("Serving at http://localhost:%1").arg(port)});
    QVERIFY(records::isBoxStoreInitialised());
    QCOMPARE(QString::fromStdString(records::boxStore().home().string()),
             QString::fromStdString(wallet_->home().string()));
    QCOMPARE(window_->minimumSize(), QSize(1100, 690));
    QCOMPARE(window_->size(), QSize(1280, 720));
    QVERIFY(result.app->isVisible());
    QVERIFY(test::waitForTop<LoginScreen>(result.app->navigator()));
    QVERIFY(!exitCode_);

    // The local API serves: a path it does not know is 404.
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/nothing/here").arg(port))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    delete reply;
  }

  // A payment cut short by the last run: once the main page shows, the user is told and asked
  // for the password; dismissed, the record waits, still unfinished, for the next start.
  void aPaymentCutShortIsOfferedOnceTheMainPageShows() {
    // The state of an interrupted run is laid down by hand: a password, an account, and a queued
    // record that is stored but never sent. The store is then closed, as startup() opens its own
    // on the same folder.
    records::initialiseBoxStore(wallet_->home());
    wallet_->setPassword();
    const QString wif = wallet_->addAccount("Treasury account");
    const QString key = pellar::privatekey::getKeyFromPrivateKey(wif);
    const auto record = pellar::ops::makeQueuedTransaction(
        records::Json{{"address", "DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE"},
                      {"amount", "2"},
                      {"data", records::Json::object()},
                      {"type", "USER"}},
        wallet_->store().entries().at(key).toStdString());
    pellar::ops::storeQueuedTransaction(record);
    const std::string id = record->id;
    records::closeBoxStore();

    const StartupResult result = QCoro::waitFor(startup(view_, options({"--api-port=0"})));
    QVERIFY(result.app);
    QVERIFY(test::waitForTop<MainPage>(result.app->navigator()));
    auto* dialog = test::waitForDialog<PasswordDialog>(result.app);
    QVERIFY(dialog);
    SnackBar* bar = SnackBar::current(result.app);
    QVERIFY(bar);
    QCOMPARE(bar->text(),
             QString("A payment was cut short: enter your password to finish sending"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(test::waitFor([&] { return !topDialog(result.app); }));
    const auto kept = records::queuedTransactionBox().get(id);
    QVERIFY(kept);
    // The record must say false outright; an unset optional would not pass. Together with
    // isUnderWay() this shows that Escape neither failed the payment nor started sending it.
    QCOMPARE(kept->failed, std::optional<bool>(false));
    QVERIFY(!pellar::ops::isUnderWay(id));
  }

  // The toolkit takes the user's locale from the environment; a decimal comma must not reach
  // what the program writes for machines.
  void numbersDoNotFollowTheUserLocale() {
    QTemporaryDir locales;
    QProcess make;
    // A German locale is compiled into the temporary folder, so the test does not depend on which
    // ones the machine has installed. waitForFinished() is also false when the tool cannot be
    // started, and the test is then skipped.
    make.start("localedef", {"-i", "de_DE", "-f", "UTF-8", locales.filePath("de_DE.UTF-8")});
    if (!make.waitForFinished(60000) || make.exitCode() != 0) {
      QSKIP("localedef cannot make a German locale here");
    }
    qputenv("LOCPATH", locales.path().toLocal8Bit());
    const auto formatted = [] {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
      return QString::fromLatin1(buffer);
    };
    QVERIFY(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
    // Proves that the comma is in force before the start; without this the final 1.5 would say
    // nothing about startup().
    QCOMPARE(formatted(), QString("1,5"));
    const StartupResult result = QCoro::waitFor(startup(view_, options({"--api-port=0"})));
    qunsetenv("LOCPATH");
    QVERIFY(result.app);
    QCOMPARE(QString::fromLatin1(std::setlocale(LC_NUMERIC, nullptr)), QString("C"));
    QCOMPARE(formatted(), QString("1.5"));
  }

  void aSmallWindowIsGivenTheMinimumSize() {
    window_->resize(1000, 800);
    const StartupResult result = QCoro::waitFor(startup(view_, options({"--api-port=0"})));
    QVERIFY(result.app);
    QCOMPARE(window_->minimumSize(), QSize(1100, 690));
    QVERIFY(window_->width() >= 1100);
  }

  void portTaken_data() {
    QTest::addColumn<QHostAddress>("taken");
    QTest::newRow("127.0.0.1") << QHostAddress(QHostAddress::LocalHost);
    // Clients that resolve localhost to ::1 would reach the other program.
    QTest::newRow("::1") << QHostAddress(QHostAddress::LocalHostIPv6);
  }
  // The holder takes a free port on one loopback address and startup() is told to use the same
  // number. Either address being taken must stop the start before the console line, the box store
  // and the application.
  void portTaken() {
    QFETCH(QHostAddress, taken);
    QTcpServer holder;
    if (!holder.listen(taken, 0)) QSKIP("no such loopback address on this machine");
    const quint16 port = holder.serverPort();
    auto task = startup(view_, options({"--api-port", QString::number(port)}));
    const StartupResult result = QCoro::waitFor(task);
    QVERIFY(!result.listener && !result.app);
    QVERIFY(console_.isEmpty());
    // The sequence stopped before the box store.
    QVERIFY(!records::isBoxStoreInitialised());
    QVERIFY(!view_->findChild<MyApp*>());
    QMessageBox* box = nullptr;
    QVERIFY(test::waitFor([&] { return (box = fatalMessage()) != nullptr; }));
    QVERIFY2(box->text().contains(QString("port %1").arg(port)), qPrintable(box->text()));
    QVERIFY(box->text().contains("already in use"));
    QVERIFY(!exitCode_);  // only once the user has read it
    box->button(QMessageBox::Ok)->click();
    QTRY_COMPARE(exitCode_, std::optional<int>(kExitApiPortTaken));
  }

  // The message must name the option at fault. In the last row the --home from options() has a
  // value, yet the second --home at the end of the list has none and is refused.
  void aWrongOptionIsTold_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("port not a number") << QStringList{"--api-port=abc"} << "--api-port";
    QTest::newRow("port out of range") << QStringList{"--api-port", "70000"} << "--api-port";
    QTest::newRow("port without value") << QStringList{"--api-port"} << "--api-port";
    QTest::newRow("home without value") << QStringList{"--api-port=0", "--home"} << "--home";
  }
  void aWrongOptionIsTold() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    StartupOptions o = options({});
    o.arguments << arguments;
    const StartupResult result = QCoro::waitFor(startup(view_, o));
    QVERIFY(!result.listener);
    QMessageBox* box = nullptr;
    QVERIFY(test::waitFor([&] { return (box = fatalMessage()) != nullptr; }));
    QVERIFY2(box->text().contains(message), qPrintable(box->text()));
    box->button(QMessageBox::Ok)->click();
    QTRY_COMPARE(exitCode_, std::optional<int>(kExitStartupFailed));
  }

  // Unlike a taken port, this is met only after the application exists, so result.app is set and
  // the message comes when a screen reaches the box. The lock works between two stores in one
  // process too, so no second program is needed.
  void boxesHeldByAnotherPellarX() {
    // A password and an account: the splash screen opens the accounts' box.
    records::initialiseBoxStore(wallet_->home(), [](std::string_view) {});
    wallet_->setPassword();
    wallet_->addAccount("Held account");
    records::closeBoxStore();
    // The other PellarX: its own store on the same folder, with the box open.
    pellar::store::BoxStore other(wallet_->home(), [](std::string_view) {});
    records::registerAdapters(other);
    // Opening the box is what takes hold of it; other lives to the end of the test and so holds it
    // throughout the start.
    other.openBox("privateKey");

    const StartupResult result = QCoro::waitFor(startup(view_, options({"--api-port=0"})));
    QVERIFY(result.app);
    QMessageBox* box = nullptr;
    QVERIFY(test::waitFor([&] { return (box = fatalMessage()) != nullptr; }));
    QCOMPARE(box->text(), QString::fromLatin1(kBoxLockedMessage));
    box->button(QMessageBox::Ok)->click();
    QTRY_COMPARE(exitCode_, std::optional<int>(kExitBoxLocked));
  }

  // What lies before the damaged frame is kept in use and the rest is dropped. With three
  // accounts, damage in frame 1 leaves the one account of frame 0, not two; damage in frame 0
  // leaves none.
  void aDamagedAccountsFileIsKeptAndTheUserToldWhere_data() {
    QTest::addColumn<int>("frame");  // the frame whose value gets a flipped byte
    QTest::addColumn<int>("accountsLeft");
    QTest::newRow("first frame") << 0 << 0;
    QTest::newRow("middle frame") << 1 << 1;
  }
  void aDamagedAccountsFileIsKeptAndTheUserToldWhere() {
    QFETCH(int, frame);
    QFETCH(int, accountsLeft);
    records::initialiseBoxStore(wallet_->home(), [](std::string_view) {});
    wallet_->setPassword();
    for (const char* name : {"First account", "Second account", "Third account"})
      wallet_->addAccount(QString::fromLatin1(name));
    // The order of the entries need not be that of the file, so the offsets are sorted to make
    // frame an index by position.
    std::vector<uint64_t> starts;
    for (const auto& [key, entry] : records::boxStore().openBox("privateKey").entries())
      starts.push_back(entry.offset);
    std::sort(starts.begin(), starts.end());
    records::closeBoxStore();
    const auto data = wallet_->home() / "privatekey.cask";
    auto bytes = fileBytes(data);
    const uint64_t damagedAt = starts.at(static_cast<size_t>(frame));
    bytes.at(damagedAt + 20) ^= 0x10;
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before startup() reads it.
    std::ofstream(data, std::ios::binary | std::ios::trunc) << bytes;

    const StartupResult result = QCoro::waitFor(startup(view_, options({"--api-port=0"})));
    QVERIFY(result.app);
    // Told in the program's own dialog over the application, as its other notices are.
    DamagedBoxNotice* box = nullptr;
    QVERIFY(test::waitFor([&] {
      box = qobject_cast<DamagedBoxNotice*>(topDialog(result.app));
      return box && box->isVisible();
    }));
    QVERIFY(!view_->window()->findChild<QMessageBox*>());
    QCOMPARE(box->parentWidget(), static_cast<QWidget*>(result.app));
    // The whole damaged file is beside the box, and the message says where.
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(wallet_->home()))
      if (e.path().filename().string().rfind("privatekey.cask.damaged-", 0) == 0)
        kept.push_back(e.path());
    QCOMPARE(kept.size(), size_t(1));
    // The copy holds the frames after the damage too, though the box in use is cut: its file size,
    // checked below, equals the start of the damaged frame.
    QCOMPARE(fileBytes(kept[0]), bytes);
    const QString keptPath = QString::fromStdString(kept[0].string());
    QVERIFY2(box->text().endsWith(QStringLiteral("as:\n") + keptPath), qPrintable(box->text()));
    QCOMPARE(box->keptPath(), keptPath);
    // The text above the path's box and the path are the whole text; the path copies whole.
    auto* message = box->findChild<QLabel*>(QStringLiteral("noticeText"));
    QVERIFY(message);
    QCOMPARE(message->text() + QLatin1Char('\n') + keptPath, box->text());
    test::click(box->copyButton());
    QCOMPARE(QGuiApplication::clipboard()->text(), keptPath);
    QCOMPARE(std::filesystem::file_size(data), damagedAt);
    QCOMPARE(int(wallet_->accounts().size()), accountsLeft);
    QVERIFY(!exitCode_);  // the program goes on
    // A click beside it does not close it; Ok does.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(box->isVisible());
    // Ok destroys the dialog, perhaps only after the click returns, so from here on the guard is
    // asked and not box.
    QPointer<DamagedBoxNotice> guard(box);
    test::click(box->okButton());
    QTRY_VERIFY(!guard);
    QVERIFY(!exitCode_);
  }

  // The parser is tried without a listener, so the default of 9000 can be checked without taking
  // that port. Both the separate and the joined form are read, and of --api-port=1 --api-port=2
  // the result is 2.
  void apiPortOption_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("port");
    QTest::newRow("default") << QStringList{"--home", "/x"} << 9000;
    QTest::newRow("separate value") << QStringList{"--api-port", "9123"} << 9123;
    QTest::newRow("joined value") << QStringList{"--api-port=0"} << 0;
    QTest::newRow("last wins") << QStringList{"--api-port=1", "--api-port=2"} << 2;
  }
  void apiPortOption() {
    QFETCH(QStringList, arguments);
    QFETCH(int, port);
    QCOMPARE(int(apiPortFromArguments(arguments)), port);
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
