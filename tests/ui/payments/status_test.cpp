// Balances, the connection and the server's certificate on the screens, against a
// pellar-devnet of the test's own over TLS: the send page's paying account with its figures,
// the SEND dialog's summary and balances, the application bar's indicator, the screens' word
// when the server cannot be reached, and the Server tab's trust on first use with a changed
// certificate.

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "core/common/diagnostics.h"
#include "payments_fixture.h"
#include "ui/accounts/server_settings.h"
#include "ui/accounts/settings_screen.h"
#include "ui/payments/balance_panel.h"
#include "ui/payments/send_page.h"
#include "ui/payments/transaction_screen.h"
#include "ui/shell/connection_indicator.h"
#include "ui/shell/main_page.h"
#include "ui/widgets/progress_indicator.h"
#include "wallet/electrum/connect.h"
#include "wallet/ops/send_tracker.h"
#include "wallet/records/boxes.h"
#include "wallet/security/vault.h"

using namespace pellar::ui;
using namespace std::chrono_literals;
namespace status = pellar::status;
namespace settings = pellar::settings;
namespace privatekey = pellar::privatekey;
using State = status::ConnectionStatus::State;

namespace {

// A port nobody listens on.
quint16 closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

}  // namespace

class StatusTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ChainSettings> chain_;
  std::unique_ptr<test::WalletFixture> wallet_;
  std::unique_ptr<test::Window> window_;

  // The settings: the devnet with its certificate pinned, or `overrides` in its place.
  void useServer(const QStringList& overrides = {}) {
    if (overrides.isEmpty()) {
      chain_->useDevnet();
    } else {
      chain_->useServer(overrides);
    }
  }
  QStringList unpinned(quint16 port) const { return chain_->unpinned(port); }
  QString fingerprint() const { return chain_->devnet().details().certificate; }

 private slots:
  void initTestCase() { chain_ = std::make_unique<test::ChainSettings>(); }
  void cleanupTestCase() { chain_.reset(); }
  void init() {
    chain_->clearSettings();
    useServer();
    wallet_ = std::make_unique<test::WalletFixture>();
    wallet_->setPassword();
    window_ = std::make_unique<test::Window>(QSize(1280, 720));
  }
  void cleanup() { test::closeWindowThenWallet(window_, wallet_); }

  // The paying account's figures on the page, and what the SEND dialog says the payment takes:
  // one transaction for a short payload, both fees and the data-drop output for a long one.
  void sendShowsBalancesAndWhatThePaymentTakes_data() {
    QTest::addColumn<QString>("remittance");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("one transaction")
        << QString()
        << QStringList{"Receiver", "Amount=3 QTB", "Fee=0.3 QTB", "Total from the account=3.3 QTB",
                       "Sent as=One transaction, payload of "};
    QTest::newRow("commitment and reveal")
        << QString(60, 'r')
        << QStringList{"Receiver",
                       "Amount=3 QTB",
                       "Commitment fee=0.3 QTB",
                       "Data-drop output=0.01 QTB",
                       "Reveal fee=0.3 QTB",
                       "Total from the account=3.61 QTB",
                       "Sent as=Commitment and reveal, payload of "};
  }
  void sendShowsBalancesAndWhatThePaymentTakes() {
    QFETCH(QString, remittance);
    QFETCH(QStringList, rows);
    const QString wif = wallet_->addAccount("Treasury account");
    const QString key = privatekey::getKeyFromPrivateKey(wif);
    const std::string address = privatekey::addressFromPrivateKey(wif).toStdString();
    chain_->devnet().fund(address, 20);
    wallet_->addAccount("Second account");

    auto* page = window_->show<SendPage>();
    BalancePanel* panel = page->balancePanel();
    // The first account in box order comes chosen; the treasury is chosen here.
    QVERIFY(panel->chosenKey().has_value());
    QVERIFY(panel->dropDown()->choose(key));
    QVERIFY2(test::waitFor([&] { return panel->figures()->text().startsWith("Confirmed 20 QTB"); }),
             qPrintable(panel->figures()->text()));
    QVERIFY(panel->figures()->text().contains("Unconfirmed 0 QTB"));
    QVERIFY(!panel->progress()->isVisible());

    // The required fields alone make a short payload; a long remittance a long one.
    std::map<Fields, QString> values;
    for (Fields f : {Fields::debitor, Fields::creditor, Fields::amount})
      values[f] = test::validBankValues(QString())[f];
    values[Fields::address] = QString::fromStdString(address);
    if (!remittance.isEmpty()) values[Fields::remmitanceInformation] = remittance;
    test::fill(page->form(), values);
    test::click(page->form()->sendButton());
    auto* dialog = test::waitForDialog<WalletChoice>(window_->widget());
    QVERIFY(dialog);
    QStringList shown;
    for (const auto& [label, value] : dialog->summaryRows()) shown << label + "=" + value;
    QCOMPARE(shown.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
      QVERIFY2(shown[i].startsWith(rows[i]), qPrintable(shown[i]));
    QCOMPARE(shown[0], "Receiver=" + QString::fromStdString(address));
    // The page's account comes chosen, with every account's balance beside its name.
    QVERIFY(test::waitFor([&] { return dialog->dropDown()->chosenKey() == key; }));
    QVERIFY(test::waitFor([&] { return dialog->dropDown()->balanceOf(key).has_value(); }));
    QCOMPARE(dialog->dropDown()->balanceOf(key)->confirmed, 20'000'000);
    QVERIFY(dialog->fundsLine()->text().startsWith("Confirmed balance 20 QTB"));
    QCOMPARE(dialog->dropDown()->faceBalance()->text(), QString("20 QTB"));
    dialog->dropDown()->openList();
    QCOMPARE(dialog->dropDown()->list()->count(), 2);
    std::map<QString, QString> beside;  // storage key -> the balance beside its name
    for (int i = 0; i < dialog->dropDown()->list()->count(); ++i) {
      const auto* item = dialog->dropDown()->list()->item(i);
      beside[item->data(Qt::UserRole).toString()] = item->data(Qt::UserRole + 1).toString();
    }
    QCOMPARE(beside[key], QString("20 QTB"));
    beside.erase(key);
    QCOMPARE(beside.size(), size_t(1));
    QCOMPARE(beside.begin()->second, QString("0 QTB"));
    // The other account cannot pay the total: said beside it.
    const QString other = beside.begin()->first;
    QVERIFY(dialog->dropDown()->choose(other));
    QVERIFY(dialog->fundsLine()->text().startsWith("The confirmed balance, 0 QTB, does not cover"));
    dialog->dismiss();
    QTest::qWait(50);
    QVERIFY(pellar::records::queuedTransactionBox().values().empty());
  }

  // A block moves the figures without the user doing anything.
  void theBalanceFollowsANewBlock() {
    const QString wif = wallet_->addAccount("Treasury account");
    const std::string address = privatekey::addressFromPrivateKey(wif).toStdString();
    auto* page = window_->show<SendPage>();
    BalancePanel* panel = page->balancePanel();
    QVERIFY(test::waitFor([&] { return panel->figures()->text().startsWith("Confirmed 0 QTB"); }));
    status::ConnectionMonitor::shared().retry();
    chain_->devnet().fund(address, 4);
    QVERIFY2(test::waitFor([&] { return panel->figures()->text().startsWith("Confirmed 4 QTB"); },
                           20000),
             qPrintable(panel->figures()->text()));
  }

  // Without a server the screens say so plainly and stop their progress indicators.
  void anUnreachableServerIsSaidPlainly() {
    wallet_->addAccount("Treasury account");
    const quint16 port = closedPort();
    useServer(unpinned(port));
    const QString expected =
        QString("Cannot reach the Electrum server 127.0.0.1:%1: connection refused").arg(port);
    auto* page = window_->show<SendPage>();
    BalancePanel* panel = page->balancePanel();
    QVERIFY2(test::waitFor([&] { return panel->figures()->text() == expected; }),
             qPrintable(panel->figures()->text()));
    QVERIFY(!panel->progress()->isVisible());

    window_ = std::make_unique<test::Window>(QSize(1280, 720));
    auto* screen = window_->show<Transaction>();
    auto* failure = screen->findChild<QLabel*>("loadFailure");
    QVERIFY(test::waitFor([&] { return failure->isVisible(); }));
    QVERIFY2(failure->text().contains(expected), qPrintable(failure->text()));
    for (auto* progress : screen->findChildren<ProgressIndicator*>())
      QVERIFY(!progress->isVisible());
  }

  // A screen that goes while its server keeps silent takes its connection with it at once,
  // not at the connection's time-out (5 s): the lookup's coroutine held the socket that long,
  // and for ever once the event loop had stopped.
  void aScreenThatGoesClosesItsConnection_data() {
    QTest::addColumn<bool>("transactions");
    QTest::newRow("the send page's balances") << false;
    QTest::newRow("the transactions screen's fetch") << true;
  }
  void aScreenThatGoesClosesItsConnection() {
    QFETCH(bool, transactions);
    wallet_->addAccount("Treasury account");
    QTcpServer silent;  // accepts and never says a word
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> accepted;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
      while (silent.hasPendingConnections()) accepted.push_back(silent.nextPendingConnection());
    });
    auto open = [&] {
      return std::count_if(accepted.begin(), accepted.end(), [](QTcpSocket* socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
      });
    };
    useServer(unpinned(silent.serverPort()));
    if (transactions)
      window_->show<Transaction>();
    else
      window_->show<SendPage>();
    // The screen's connection, and the connection monitor's when it is running.
    QVERIFY(test::waitFor([&] { return open() >= 1; }));
    QTest::qWait(100);
    const auto before = open();
    window_.reset();
    QVERIFY2(test::waitFor([&] { return open() < before; }, 2000),
             qPrintable(QString("%1 of %2 still open").arg(open()).arg(before)));
  }

  // The application bar's indicator follows the monitor: connected at the tip, not connected
  // with the reason and Retry, a refused certificate with Review.
  void theIndicatorSaysWhereItIsConnected() {
    pellar::electrum::ClientDetails target = chain_->devnet().details();
    status::ConnectionMonitor::Options options;
    options.poll = 150ms;
    options.retryAfter = 200ms;
    options.connect.connectTimeout = 500ms;
    options.details = [&] { return target; };
    status::ConnectionMonitor monitor(options);
    auto* indicator = window_->show<ConnectionIndicator>(monitor);
    monitor.start();
    QVERIFY(test::waitFor([&] { return monitor.status().state == State::connected; }));
    QVERIFY(indicator->text()->text().startsWith(
        QString("Connected to 127.0.0.1:%1 at height ").arg(chain_->devnet().port())));
    QVERIFY(!indicator->retryButton()->isVisible());
    const qint64 height = monitor.status().height;
    chain_->devnet().mine();
    QVERIFY(test::waitFor([&] {
      return indicator->text()->text().endsWith(QString("at height %1").arg(height + 1));
    }));

    target.port = closedPort();
    test::click(indicator->retryButton());  // hidden: a click does nothing
    monitor.retry();
    QVERIFY(test::waitFor([&] { return monitor.status().state == State::notConnected; }));
    QCOMPARE(indicator->text()->text(),
             QString("Not connected to 127.0.0.1:%1: connection refused").arg(target.port));
    QVERIFY(indicator->retryButton()->isVisible());
    QVERIFY(!indicator->reviewButton()->isVisible());

    target = chain_->devnet().details();
    target.certificate.clear();
    test::click(indicator->retryButton());
    QVERIFY(test::waitFor([&] { return monitor.status().certificateRefused(); }));
    QVERIFY(indicator->reviewButton()->isVisible());
    QVERIFY(indicator->text()->text().endsWith("certificate not trusted"));
    QSignalSpy review(indicator, &ConnectionIndicator::reviewCertificate);
    test::click(indicator->reviewButton());
    QCOMPARE(review.count(), 1);
  }

  // The main page carries the indicator in its bar, and "Review certificate" opens the tab.
  void theMainPageShowsTheIndicatorAndOpensTheServerTab() {
    wallet_->addAccount("Treasury account");
    auto* page = window_->show<MainPage>();
    QVERIFY(page->connectionIndicator());
    QCOMPARE(page->connectionIndicator()->parentWidget(), page->appBar());
    emit page->connectionIndicator()->reviewCertificate();
    QTRY_COMPARE(page->sectionIndex(), 2);
    auto* settings = qobject_cast<Settings*>(page->sectionScreen());
    QVERIFY(settings);
    QCOMPARE(settings->page(), Page::Server);
  }

  // A certificate no authority vouches for is shown with its fingerprint and trusted once
  // accepted; a different one later is refused with both fingerprints until accepted.
  void theServerTabTrustsOnFirstUse() {
    useServer(unpinned(chain_->devnet().port()));
    auto* screen = window_->show<Settings>();
    test::click(screen->tabButton(Page::Server));
    ServerPage* server = screen->serverPage();
    QCOMPARE(server->hostInput()->text(), QString("127.0.0.1"));
    QCOMPARE(server->portInput()->text(), QString::number(chain_->devnet().port()));
    QSignalSpy tested(server, &ServerPage::tested);

    test::click(server->testButton());
    QVERIFY(tested.wait(10000));
    QVERIFY(server->certificateBox()->isVisible());
    const QString shown = pellar::electrum::displayFingerprint(fingerprint());
    QVERIFY2(server->fingerprintText()->text().contains(shown),
             qPrintable(server->fingerprintText()->text()));
    QCOMPARE(server->acceptButton()->text(), QString("Accept this certificate"));
    QVERIFY(server->resultText()->text().endsWith("certificate not trusted"));
    QVERIFY(settings::acceptedFingerprint("127.0.0.1", chain_->devnet().port()).isEmpty());

    test::click(server->acceptButton());
    QVERIFY(tested.wait(10000));
    QCOMPARE(settings::acceptedFingerprint("127.0.0.1", chain_->devnet().port()), fingerprint());
    QVERIFY2(server->resultText()->text().startsWith(
                 QString("Connected to 127.0.0.1:%1 at height").arg(chain_->devnet().port())),
             qPrintable(server->resultText()->text()));
    QVERIFY(!server->certificateBox()->isVisible());
    QSettings file(chain_->settingsFile(), QSettings::IniFormat);
    QCOMPARE(file.allKeys().filter("trustedServers").size(), 1);

    // Another certificate was accepted for this server before: refused, both named.
    const QString earlier = "sha256:" + QString(64, 'e');
    settings::setAcceptedFingerprint("127.0.0.1", chain_->devnet().port(), earlier);
    test::click(server->testButton());
    QVERIFY(tested.wait(10000));
    QVERIFY(server->certificateBox()->isVisible());
    QVERIFY(server->resultText()->text().endsWith("certificate changed"));
    QVERIFY(server->fingerprintText()->text().contains(shown));
    QVERIFY(
        server->fingerprintText()->text().contains(pellar::electrum::displayFingerprint(earlier)));
    QCOMPARE(server->acceptButton()->text(), QString("Accept the new certificate"));
    test::click(server->acceptButton());
    QVERIFY(tested.wait(10000));
    QCOMPARE(settings::acceptedFingerprint("127.0.0.1", chain_->devnet().port()), fingerprint());
    QVERIFY(server->resultText()->text().startsWith("Connected to"));
  }

  void theServerTabSavesHostAndPort() {
    chain_->useServer({});
    auto* screen = window_->show<Settings>();
    test::click(screen->tabButton(Page::Server));
    ServerPage* server = screen->serverPage();
    server->portInput()->setText("70000");
    test::click(server->saveButton());
    QVERIFY(server->inputError()->text().startsWith("Invalid Data"));
    server->hostInput()->setText("");
    test::click(server->saveButton());
    QVERIFY(server->inputError()->text().startsWith("Please fill this field"));
    server->hostInput()->setText("electrum.example");
    server->portInput()->setText("50010");
    test::click(server->saveButton());
    QVERIFY(server->inputError()->text().isEmpty());
    QVERIFY(server->savedNote()->text().startsWith("Saved to"));
    QSettings file(chain_->settingsFile(), QSettings::IniFormat);
    QCOMPARE(file.value("electrum/host").toString(), QString("electrum.example"));
    QCOMPARE(file.value("electrum/port").toInt(), 50010);
    QCOMPARE(settings::electrumServer().host, QString("electrum.example"));
  }
};

QTEST_MAIN(StatusTest)
#include "status_test.moc"
