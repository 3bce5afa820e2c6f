/*
 * Lets the user edit, test and save the Electrum server, and decide about a certificate that was
 * refused. Both testing and saving read the fields through typedServer(), which reports bad input
 * under them. A test runs as a coroutine guarded by testing_ and ends in showResult(), which keeps
 * the answer in last_ and opens the certificate box if the certificate was refused. Accepting
 * stores the fingerprint from last_ and tests again. Testing alone saves nothing.
 */
#include "ui/accounts/server_settings.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/widgets/buttons.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/progress_indicator.h"
#include "ui/widgets/theme.h"
#include "wallet/electrum/client_details.h"
#include "wallet/electrum/connect.h"
#include "wallet/logging/logging.h"
#include "wallet/settings/settings.h"

namespace pellar::ui {

namespace {

QLineEdit* serverInput(const QString& name, const QString& hint, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(hint);
  edit->setFont(theme::font(15));
  edit->setFixedHeight(42);
  edit->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid %1;"
                                     " border-radius: 8px; padding: 0 10px; }"
                                     "QLineEdit:focus { border: 2px solid %2; }")
                          .arg(theme::css(theme::divider), theme::css(theme::secondary)));
  return edit;
}

// Filled buttons are white on the primary colour, the others the reverse with a border. No click
// action is passed, so the caller has to connect clicked itself.
MainButton* button(const QString& text, bool filled, QWidget* parent) {
  MainButtonStyle style;
  style.background = filled ? theme::primary : QColor(Qt::white);
  style.foreground = filled ? QColor(Qt::white) : theme::primary;
  if (!filled) style.border = theme::primary;
  auto* b = new MainButton(text, nullptr, style, parent);
  b->setFixedHeight(42);
  return b;
}

QLabel* wrapped(const QString& text, int size, const QColor& colour, QWidget* parent,
                int weight = 400) {
  auto* label = textLabel(text, size, parent, weight);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(colour)));
  return label;
}

// Colour of the result line after a successful connection; a failure uses theme::error.
const QColor kSuccess{0x1E, 0x84, 0x49};

}  // namespace

ServerPage::ServerPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ServerPage"));
  // The page scrolls rather than stretch a small window.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content takes the width of the viewport, so long labels wrap instead of running out of
  // sight. That is why the horizontal scroll bar can stay off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("serverContent"));
  content->setStyleSheet(QStringLiteral("QWidget#serverContent { background: white; }"));
  scroll->setWidget(content);
  outer->addWidget(scroll);
  // The widgets of the page are children of the scrolled content, not of the page itself;
  // otherwise they would not scroll with it.
  QWidget* const self = content;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 12, 0);
  layout->setSpacing(10);

  auto* heading = new QHBoxLayout;
  heading->setSpacing(12);
  auto* icon = new QLabel(self);
  icon->setPixmap(
      theme::tintedAsset(QStringLiteral("settings"), QSize(34, 34), theme::primary, 2.0));
  heading->addWidget(icon);
  heading->addWidget(titleLabel(QStringLiteral("Electrum server"), 26, self));
  heading->addStretch();
  layout->addLayout(heading);
  layout->addWidget(wrapped(QStringLiteral("PellarX reads the chain and sends payments through "
                                           "this server, over TLS."),
                            14, theme::mutedText, self));
  layout->addSpacing(6);

  // Unreadable settings must not keep the page from opening, since this is where they can be
  // entered anew. The failure is logged and the fields start with localhost and the default port.
  const auto current = [] {
    try {
      return settings::electrumServer();
    } catch (const std::exception& e) {
      qCWarning(logging::lcSettings, "reading the server settings failed: %s", e.what());
      return settings::ElectrumServer{
          QStringLiteral("localhost"), settings::kDefaultElectrumPort, {}};
    }
  }();
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  grid->addWidget(fieldLabel(QStringLiteral("Host"), self), 0, 0);
  grid->addWidget(fieldLabel(QStringLiteral("Port"), self), 0, 1);
  host_ = serverInput(QStringLiteral("serverHost"), QStringLiteral("electrum.example.com"), self);
  host_->setText(current.host);
  host_->setFixedWidth(380);
  port_ = serverInput(QStringLiteral("serverPort"), QString::number(base::kElectrumPort), self);
  port_->setText(QString::number(current.port));
  port_->setFixedWidth(120);
  grid->addWidget(host_, 1, 0);
  grid->addWidget(port_, 1, 1);
  // The empty third column takes the spare width, which keeps the two fixed-width fields together
  // at the left.
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);
  inputError_ = wrapped(QString(), 12, theme::error, self);
  inputError_->setObjectName(QStringLiteral("serverInputError"));
  // The line keeps its height even when empty, so the buttons below do not jump when a message
  // appears or goes.
  inputError_->setFixedHeight(18);
  layout->addWidget(inputError_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(16);
  test_ = button(QStringLiteral("Test connection"), false, self);
  test_->setObjectName(QStringLiteral("testConnection"));
  test_->setFixedWidth(190);
  save_ = button(QStringLiteral("Save"), true, self);
  save_->setObjectName(QStringLiteral("saveServer"));
  save_->setFixedWidth(130);
  buttons->addWidget(test_);
  buttons->addWidget(save_);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(test_, &QPushButton::clicked, this, [this] { testConnection(); });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  // Enter in either field tests the server; saving takes a click on its own button.
  connect(host_, &QLineEdit::returnPressed, this, [this] { testConnection(); });
  connect(port_, &QLineEdit::returnPressed, this, [this] { testConnection(); });

  note_ = wrapped(QString(), 13, theme::mutedText, self);
  note_->setObjectName(QStringLiteral("serverNote"));
  note_->setVisible(false);
  layout->addWidget(note_);
  // With a server given on the command line, what is saved here has no effect on the current run,
  // so the user is told before typing anything.
  if (settings::electrumServerOverridden()) {
    note_->setText(
        QStringLiteral("The command line names the server for this run; a saved "
                       "server is used from the next start."));
    note_->show();
  }

  layout->addSpacing(6);
  resultBox_ = new QFrame(self);
  resultBox_->setObjectName(QStringLiteral("serverResult"));
  resultBox_->setStyleSheet(QStringLiteral("QFrame#serverResult { background: %1; border-radius: "
                                           "10px; }")
                                .arg(theme::css(theme::container)));
  auto* resultLayout = new QHBoxLayout(resultBox_);
  resultLayout->setContentsMargins(16, 12, 16, 12);
  resultLayout->setSpacing(12);
  progress_ = new ProgressIndicator(theme::primary, resultBox_);
  progress_->setFixedSize(26, 26);
  progress_->stop();
  progress_->hide();
  resultLayout->addWidget(progress_, 0, Qt::AlignTop);
  auto* resultColumn = new QVBoxLayout;
  resultColumn->setSpacing(4);
  result_ = wrapped(QString(), 15, theme::text, resultBox_, 600);
  result_->setObjectName(QStringLiteral("serverResultText"));
  detail_ = wrapped(QString(), 13, theme::mutedText, resultBox_);
  detail_->setObjectName(QStringLiteral("serverResultDetail"));
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  resultColumn->addWidget(result_);
  resultColumn->addWidget(detail_);
  resultLayout->addLayout(resultColumn, 1);
  // Hidden until the first test has something to show.
  resultBox_->hide();
  layout->addWidget(resultBox_);

  certificate_ = new QFrame(self);
  certificate_->setObjectName(QStringLiteral("certificateBox"));
  certificate_->setStyleSheet(
      QStringLiteral("QFrame#certificateBox { background: #FFF8E1; border: 1px solid #F5B71A;"
                     " border-radius: 10px; }"));
  auto* certLayout = new QVBoxLayout(certificate_);
  certLayout->setContentsMargins(18, 14, 18, 14);
  certLayout->setSpacing(8);
  certificateTitle_ = wrapped(QString(), 16, theme::text, certificate_, 700);
  certificateTitle_->setObjectName(QStringLiteral("certificateTitle"));
  certificateText_ = wrapped(QString(), 14, theme::text, certificate_);
  certificateText_->setObjectName(QStringLiteral("certificateText"));
  fingerprints_ = new QLabel(certificate_);
  fingerprints_->setObjectName(QStringLiteral("certificateFingerprints"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(12);
  fingerprints_->setFont(mono);
  fingerprints_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fingerprints_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::text)));
  accept_ = button(QString(), true, certificate_);
  accept_->setObjectName(QStringLiteral("acceptCertificate"));
  accept_->setFixedWidth(260);
  connect(accept_, &QPushButton::clicked, this, [this] { acceptCertificate(); });
  certLayout->addWidget(certificateTitle_);
  certLayout->addWidget(fingerprints_);
  certLayout->addWidget(certificateText_);
  certLayout->addWidget(accept_, 0, Qt::AlignLeft);
  certificate_->hide();
  layout->addWidget(certificate_);
  layout->addStretch(1);
}

// Returns the trimmed host and port, or nothing after writing a message and moving the focus to
// the field at fault. The host is checked first, so when both are wrong only the host is reported.
// Success clears an earlier message.
std::optional<std::pair<QString, quint16>> ServerPage::typedServer() {
  const QString host = host_->text().trimmed();
  bool ok = false;
  // An empty text, "abc" and "-1" all fail to parse and leave ok false. "70000" parses well,
  // because uint is wider than a port, and is caught by the range test below.
  const uint port = port_->text().trimmed().toUInt(&ok, 10);
  if (host.isEmpty() || host.contains(QLatin1Char(' '))) {
    inputError_->setText(
        QStringLiteral("Please fill this field: a host name or address, no "
                       "blanks"));
    host_->setFocus();
    return std::nullopt;
  }
  if (!ok || port == 0 || port > 65535) {
    inputError_->setText(QStringLiteral("Invalid Data: a port is a number from 1 to 65535"));
    port_->setFocus();
    return std::nullopt;
  }
  inputError_->clear();
  // The cast loses nothing, as the port is known to lie between 1 and 65535 here.
  return std::make_pair(host, static_cast<quint16>(port));
}

// Tests the server as typed, saved or not. The flag is set before the first suspension, so Enter
// or a click during a running test returns at once.
QCoro::Task<void> ServerPage::testConnection() {
  if (testing_) co_return;
  const auto server = typedServer();
  if (!server) co_return;
  QPointer<ServerPage> self(this);
  testing_ = true;
  test_->setBusy(true);
  // A certificate box left from the previous test may concern another server, so it is taken away
  // before the new attempt.
  certificate_->hide();
  resultBox_->show();
  progress_->show();
  progress_->start();
  result_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::text)));
  result_->setText(QStringLiteral("Connecting to %1:%2…").arg(server->first).arg(server->second));
  detail_->clear();
  status::ConnectionStatus answer;
  electrum::ClientDetails details;
  try {
    // Supplies the remaining connection settings; host and port are replaced by the typed ones
    // below. If reading fails, the test still runs with default details.
    details = electrum::clientDetails();
  } catch (const std::exception& e) {
    qCWarning(logging::lcSettings, "reading the server settings failed: %s", e.what());
  }
  details.host = server->first;
  details.port = server->second;
  try {
    // The accepted fingerprint belongs to one host and port, so it is looked up for the typed pair
    // and replaces whatever clientDetails() brought along.
    details.acceptedFingerprint = settings::acceptedFingerprint(details.host, details.port);
  } catch (const std::exception&) {
    // Without this, a fingerprint loaded for the configured server could be held against a
    // different one.
    details.acceptedFingerprint.clear();
  }
  answer = co_await status::testConnection(details);
  // The page may have been closed while the connection was tried, and then neither its flag nor
  // its widgets exist.
  if (!self) co_return;
  testing_ = false;
  test_->setBusy(false);
  showResult(answer);
  emit tested();
}

// Fills the result box and, for a refused certificate, the box below it. A connected server shows
// the status text alone, other failures add the detail line, and a refused certificate replaces
// that line with its own box.
void ServerPage::showResult(const status::ConnectionStatus& status) {
  using State = status::ConnectionStatus::State;
  // Kept for acceptCertificate(), which needs the host, port and fingerprint of this very answer.
  last_ = status;
  progress_->stop();
  progress_->hide();
  resultBox_->show();
  const bool ok = status.state == State::connected;
  result_->setStyleSheet(
      QStringLiteral("color: %1;").arg(theme::css(ok ? kSuccess : theme::error)));
  result_->setText(status.text());
  detail_->setText(ok ? QString() : status.detail);
  detail_->setVisible(!ok);
  certificate_->setVisible(status.certificateRefused());
  if (!status.certificateRefused()) return;
  // The box says it all; the long message would only repeat it.
  detail_->hide();
  const QString presented = electrum::displayFingerprint(status.presentedFingerprint);
  // No fingerprint accepted before means a first meeting with an unvouched certificate; otherwise
  // the presented one differs from the one accepted, and both are shown for comparison.
  if (status.acceptedFingerprint.isEmpty()) {
    certificateTitle_->setText(
        QStringLiteral("No authority on this system vouches for this "
                       "server's certificate"));
    fingerprints_->setText(QStringLiteral("SHA-256\n%1").arg(presented));
    // The single arg() call fills every %1 in the text, so the server is named in both places.
    certificateText_->setText(
        QStringLiteral("Compare this fingerprint with the one the operator of %1 gives you, and "
                       "accept it only if they match. PellarX then trusts this certificate for "
                       "%1 and refuses any other.")
            .arg(status.server()));
    accept_->setText(QStringLiteral("Accept this certificate"));
  } else {
    certificateTitle_->setText(QStringLiteral("Warning: the server's certificate has changed"));
    // Both fingerprints go in through one arg() call, with the older one above the newer.
    fingerprints_->setText(
        QStringLiteral("Accepted before\n%1\nPresented now\n%2")
            .arg(electrum::displayFingerprint(status.acceptedFingerprint), presented));
    certificateText_->setText(
        QStringLiteral("The connection to %1 is refused. A changed certificate can mean that "
                       "someone stands between you and the server: accept the new one only if "
                       "the server's operator confirms its fingerprint.")
            .arg(status.server()));
    accept_->setText(QStringLiteral("Accept the new certificate"));
  }
  // On a small window the box may be below the fold: bring it, and its button, into view.
  QTimer::singleShot(0, this, [this] { scroll_->ensureWidgetVisible(accept_, 0, 24); });
}

// Saving does not require a successful test. If writing fails, the reason appears under the fields
// and the monitor is left alone.
void ServerPage::save() {
  const auto server = typedServer();
  if (!server) return;
  try {
    settings::saveElectrumServer(server->first, server->second);
  } catch (const std::exception& e) {
    inputError_->setText(QString::fromUtf8(e.what()));
    return;
  }
  // Asked again at each save, so the note tells whether the saved server applies now or from the
  // next start.
  const bool overridden = settings::electrumServerOverridden();
  note_->setText(overridden ? QStringLiteral("Saved to %1. The command line names the server for "
                                             "this run; the saved one is used from the next start.")
                                  .arg(settings::settingsFile())
                            : QStringLiteral("Saved to %1.").arg(settings::settingsFile()));
  note_->show();
  // Comes after the write, so that the shared monitor tries again with the new settings in place.
  status::ConnectionMonitor::shared().retry();
}

// Does nothing unless the latest answer was a refused certificate.
QCoro::Task<void> ServerPage::acceptCertificate() {
  if (!last_ || !last_->certificateRefused()) co_return;
  try {
    // Host and port come from the answer, not from the fields, which may have been edited since.
    // If host A was tested and the field now reads B, the fingerprint is still stored for A.
    settings::setAcceptedFingerprint(last_->host, last_->port, last_->presentedFingerprint);
  } catch (const std::exception& e) {
    inputError_->setText(QString::fromUtf8(e.what()));
    // With nothing stored, another attempt would meet the same refusal, so neither the retry nor
    // the test is started.
    co_return;
  }
  status::ConnectionMonitor::shared().retry();
  // Must follow the storing, because testConnection() reads the accepted fingerprint back from the
  // settings. It also hides the certificate box and shows the new outcome.
  co_await testConnection();
}

}  // namespace pellar::ui
