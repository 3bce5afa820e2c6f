// Pictures, for a person to look at, of the screens that show balances, the connection and the
// server's certificate, at the usual window size and at the smallest the program allows, taken
// on a real X server (run under Xvfb) into the build folder's "screenshots" folder: the send
// page with its paying account and the bar's indicator, the SEND dialog's summary, the rule
// lines under refused inputs, the Server tab on first use and with a changed certificate, and
// the screens when the server cannot be reached.

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "core/common/diagnostics.h"
#include "payments_fixture.h"
#include "ui/accounts/server_settings.h"
#include "ui/accounts/settings_screen.h"
#include "ui/payments/balance_panel.h"
#include "ui/payments/form_data.h"
#include "ui/payments/send_page.h"
#include "ui/payments/transaction_screen.h"
#include "ui/shell/connection_indicator.h"
#include "ui/shell/main_page.h"
#include "wallet/security/vault.h"

using namespace pellar::ui;
namespace settings = pellar::settings;
namespace status = pellar::status;
using State = status::ConnectionStatus::State;

// The chain settings, with their devnet, last for the whole run, while the wallet and the window
// are made anew for each picture size. The tests wait until the wanted state is on the screen
// before they save it, as a picture taken early would show a half-loaded page. The assertions
// guard that state; the look of the pictures is left to the person.
class EverydayScreenshotsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ChainSettings> chain_;
  std::unique_ptr<test::WalletFixture> wallet_;
  std::unique_ptr<test::Window> window_;
  // The path is joined from literals at compile time, so PELLAR_BUILD_DIR has to be defined as a
  // string literal by the build.
  QDir folder_{QStringLiteral(PELLAR_BUILD_DIR "/screenshots")};
  QString key_;
  QString address_;

  // QVERIFY returns from this helper alone: a picture that cannot be saved marks the test as
  // failed, but the caller carries on with its next step.
  void save(const QString& name, QSize size) {
    QVERIFY(test::saveScreenshot(*window_, folder_, test::sizedName("everyday-" + name, size)));
  }
  // The connection monitor is shared by the whole process and outlives each test, so after a
  // change of settings it is told to try again instead of staying with the former server's state.
  void useServer(const QStringList& line) {
    chain_->useServer(line);
    status::ConnectionMonitor::shared().retry();
  }
  QStringList unpinned(quint16 port) const { return chain_->unpinned(port); }
  MainPage* mainPage(int section, QSize size) { return test::showMainPage(window_, section, size); }
  // Each _data slot calls this, so each test runs once per window size, and the size becomes part
  // of the picture's name.
  static void sizes() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1050x640") << QSize(1050, 640);
  }
  bool connected() {
    return test::waitFor(
        [] { return status::ConnectionMonitor::shared().status().state == State::connected; });
  }

 private slots:
  void initTestCase() {
    QVERIFY(folder_.mkpath("."));
    chain_ = std::make_unique<test::ChainSettings>();
  }
  void cleanupTestCase() { chain_.reset(); }
  // Settings are cleared and the server set back first, because some tests leave an accepted
  // certificate or another port behind. The paying account then gets its coins; fund() mines the
  // block itself, so they count as confirmed without a further call to mine().
  void init() {
    chain_->clearSettings();
    useServer(chain_->devnet().commandLine());
    wallet_ = std::make_unique<test::WalletFixture>();
    wallet_->setPassword();
    const QString wif = wallet_->addAccount("Treasury account");
    // Both values come from the one private key: key_ picks the account in the drop-down lists,
    // address_ receives the funding and serves as the payment's address.
    key_ = pellar::privatekey::getKeyFromPrivateKey(wif);
    address_ = pellar::privatekey::addressFromPrivateKey(wif);
    wallet_->addAccount("Operations account");
    chain_->devnet().fund(address_.toStdString(), 125);
  }
  void cleanup() { test::closeWindowThenWallet(window_, wallet_); }

  void sendPage_data() { sizes(); }
  void sendPage() {
    QFETCH(QSize, size);
    auto* page = qobject_cast<SendPage*>(mainPage(0, size)->sectionScreen());
    QVERIFY(page);
    QVERIFY(page->balancePanel()->dropDown()->choose(key_));
    QVERIFY(connected());
    // The figures arrive after the account is chosen, so the picture waits for the funded 125
    // coins to be shown.
    QVERIFY(test::waitFor(
        [&] { return page->balancePanel()->figures()->text().startsWith("Confirmed 125"); }));
    save("send-page", size);
  }

  void sendSummary_data() { sizes(); }
  void sendSummary() {
    QFETCH(QSize, size);
    auto* page = qobject_cast<SendPage*>(mainPage(0, size)->sectionScreen());
    QVERIFY(page->balancePanel()->dropDown()->choose(key_));
    test::fill(page->form(), {{Fields::instructingAgent, "INGAGB2L"},
                              {Fields::debitor, "DBTRGB2L"},
                              {Fields::creditor, "CDTRDEFF"},
                              {Fields::remmitanceInformation, "Invoice 2024-117, March deliveries"},
                              {Fields::amount, "25"},
                              {Fields::address, address_}});
    test::click(page->form()->sendButton());
    auto* dialog = test::waitForDialog<WalletChoice>(window_->widget());
    QVERIFY(dialog);
    // The dialog opens before its balance is known; the picture is taken once the funds line has
    // its figures.
    QVERIFY(test::waitFor([&] { return dialog->fundsLine()->text().startsWith("Confirmed"); }));
    save("send-summary", size);
    dialog->dropDown()->openList();
    save("send-summary-accounts", size);
    // The open list is closed again before the dialog is dismissed, so no popup is left over the
    // window. Dismissing ends the test without a payment.
    dialog->dropDown()->closeList();
    dialog->dismiss();
  }

  void ruleLines_data() { sizes(); }
  // Two inputs break a rule from the start: the amount "1.5" and the agent in small letters. Once
  // the amount is mended to 15 the form is still refused because of the agent, which gives the
  // second picture a different rule line.
  void ruleLines() {
    QFETCH(QSize, size);
    auto* page = qobject_cast<SendPage*>(mainPage(0, size)->sectionScreen());
    test::fill(page->form(), {{Fields::debitor, "DBTRGB2L"},
                              {Fields::creditor, "CDTRDEFF"},
                              {Fields::instructingAgent, "ingagb2l"},
                              {Fields::amount, "1.5"},
                              {Fields::address, address_}});
    QVERIFY(!sendPage::formValidator(page->form()->formKey(), "BANK"));
    save("whole-coins-only", size);
    QVERIFY(test::typeText(page->form(), Fields::amount, "15"));
    QVERIFY(!sendPage::formValidator(page->form()->formKey(), "BANK"));
    save("rule-line", size);
  }

  void serverFirstUse_data() { sizes(); }
  void serverFirstUse() {
    QFETCH(QSize, size);
    useServer(unpinned(chain_->devnet().port()));
    MainPage* main = mainPage(0, size);
    // With these options the monitor refuses the devnet's certificate, and this state has to be
    // reached before the indicator can show it.
    QVERIFY(test::waitFor(
        [] { return status::ConnectionMonitor::shared().status().certificateRefused(); }));
    save("not-connected-certificate", size);
    // The indicator's signal is emitted directly in place of a click; the main page answers it by
    // switching to the settings, whose screen is read on the next line.
    emit main->connectionIndicator()->reviewCertificate();
    auto* screen = qobject_cast<Settings*>(main->sectionScreen());
    QVERIFY(screen);
    // The spy is set up before the click, so a test that finishes quickly is not missed.
    QSignalSpy tested(screen->serverPage(), &ServerPage::tested);
    test::click(screen->serverPage()->testButton());
    QVERIFY(tested.wait(10000));
    save("server-first-use", size);
    test::click(screen->serverPage()->acceptButton());
    // Accepting the certificate starts another test of the server. wait() looks for a new signal,
    // so the one already recorded does not satisfy it.
    QVERIFY(tested.wait(10000));
    save("server-accepted", size);
  }

  void serverChanged_data() { sizes(); }
  void serverChanged() {
    QFETCH(QSize, size);
    useServer(unpinned(chain_->devnet().port()));
    // Stores a fingerprint of the right length, 64 hex digits for SHA-256, under the devnet's own
    // host and port. The certificate the devnet presents differs from it, so the page shows a
    // changed certificate and not a first use.
    settings::setAcceptedFingerprint("127.0.0.1", chain_->devnet().port(),
                                     "sha256:" + QString(64, 'e'));
    window_ = std::make_unique<test::Window>(size);
    auto* screen = window_->show<Settings>();
    screen->selectPage(Page::Server);
    QSignalSpy tested(screen->serverPage(), &ServerPage::tested);
    test::click(screen->serverPage()->testButton());
    QVERIFY(tested.wait(10000));
    save("server-changed", size);
  }

  void unreachable_data() { sizes(); }
  void unreachable() {
    QFETCH(QSize, size);
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the probe leaves nothing listening there,
    // so connecting to it fails.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    useServer(unpinned(port));
    MainPage* main = mainPage(0, size);
    auto* page = qobject_cast<SendPage*>(main->sectionScreen());
    QVERIFY(test::waitFor(
        [&] { return page->balancePanel()->figures()->text().startsWith("Cannot reach"); }));
    save("send-page-unreachable", size);
    main->selectSection(1);
    auto* screen = qobject_cast<Transaction*>(main->sectionScreen());
    QVERIFY(screen);
    // The failure label becomes visible once loading has given up, which happens some time after
    // the section is selected.
    QVERIFY(test::waitFor([&] { return screen->findChild<QLabel*>("loadFailure")->isVisible(); }));
    save("transactions-unreachable", size);
  }
};

QTEST_MAIN(EverydayScreenshotsTest)
#include "everyday_screenshots_test.moc"
