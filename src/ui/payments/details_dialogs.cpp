/*
 * Turns a decoded payment into a two-column dialog of labelled values, writes its document to a
 * file and opens its explorer page. The subclasses at the end only choose which fields stand on
 * which side; the base class keeps those lists and lays them out later, when the window is first
 * tall enough. Every window size then goes through one function that resizes the card and switches
 * between the values and the not-supported text. Export runs separately, from its button through a
 * replaceable file chooser to the writer, and reports the outcome as a boolean, a log line on
 * failure and, while visible, a snack bar.
 */
#include "ui/payments/details_dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "ui/forms/constants.h"
#include "ui/language/string_translate.h"
#include "ui/payments/form_data.h"
#include "ui/payments/institution_popup.h"
#include "ui/payments/payment_style.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"
#include "wallet/logging/logging.h"
#include "wallet/ops/export.h"
#include "wallet/settings/settings.h"

namespace pellar::ui {

namespace {

// Holds the one chooser of the process. It is returned by reference so that setSaveFileChooser can
// assign over it; the platform dialog is only its initial value.
SaveFileChooser& chooser() {
  static SaveFileChooser current = [](QWidget* parent, const QString& suggestedName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export ISO 20022 document"),
                                        QDir(folder).filePath(suggestedName),
                                        QStringLiteral("XML files (*.xml)"));
  };
  return current;
}

// Inclusive limit: a window 640 high shows the values, one 639 high only the text.
constexpr int kMinHeight = 640;
// From this height on the card takes a part of the window: 800 gives 571, while 799 gives the full
// 799.
constexpr int kTallWindow = 800;

}  // namespace

// Takes effect for every later export, including those of dialogs already open, because the
// chooser is looked up at each click.
void setSaveFileChooser(SaveFileChooser next) {
  chooser() = std::move(next);
}

// Hands out a copy, so a caller can keep it and put it back after a replacement.
SaveFileChooser saveFileChooser() {
  return chooser();
}

ExportButton::ExportButton(std::shared_ptr<const records::IsoDataRecord> payment, QWidget* parent)
    : QWidget(parent), payment_(std::move(payment)) {
  setObjectName(QStringLiteral("ExportButton"));
  button_ = paymentStyle::filledButton(
      translate("EXPORT"), [this] { exportDocument(); }, this);
  button_->setFixedWidth(160);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  layout->addWidget(button_);
}

bool ExportButton::exportDocument() {
  if (!payment_) return false;
  // The chooser may run its own event loop, during which this button can be destroyed with its
  // dialog. The guarded pointer notices that, and it must be tested before any member is touched
  // again.
  QPointer<ExportButton> self(this);
  QString path;
  try {
    path = chooser()(this, ops::exportFileName(payment_->txid));
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "the save dialog failed: %s", e.what());
    return false;
  }
  // An empty path means the user cancelled, which is no error: nothing is logged or shown.
  if (path.isEmpty() || !self) return false;
  try {
    ops::exportDocument(*payment_, path);
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "%s", e.what());
    if (isVisible()) SnackBar::show(this, QString::fromUtf8(e.what()), std::chrono::seconds(4));
    return false;
  }
  // Visibility decides only whether the message appears; the file is written by now, so the result
  // is true either way.
  if (isVisible()) {
    SnackBar::show(this, QString::fromLatin1(kFileSaved), std::chrono::seconds(1));
  }
  return true;
}

// Trims spaces and trailing slashes first, so a base ending in "//" still gives a single slash
// before "tx". A base of nothing but spaces or slashes ends up empty and counts as not configured.
QUrl explorerUrl(const std::string& txid) {
  QString base = settings::explorerBaseUrl().trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (base.isEmpty()) return {};
  return QUrl(base + QStringLiteral("/tx/") + QString::fromStdString(txid));
}

// Has no widget to show a message over, so a failure reaches only the log and the return value.
bool launchPellarExplorer(const std::string& txid) {
  const QUrl url = explorerUrl(txid);
  if (!url.isValid() || url.isEmpty()) {
    qCWarning(logging::lcPayments, "no block explorer is configured (explorer/baseUrl)");
    return false;
  }
  if (!QDesktopServices::openUrl(url)) {
    qCWarning(logging::lcPayments, "the browser could not be opened on %s",
              qUtf8Printable(url.toString()));
    return false;
  }
  return true;
}

// A null `context` is allowed: the failure is then logged without a snack bar.
bool openExplorer(QWidget* context, const std::string& txid) {
  const QUrl url = explorerUrl(txid);
  if (!url.isValid() || url.isEmpty()) {
    qCWarning(logging::lcPayments, "no block explorer is configured (explorer/baseUrl)");
    if (context) SnackBar::show(context, QString::fromLatin1(kNoExplorer), std::chrono::seconds(5));
    return false;
  }
  if (!QDesktopServices::openUrl(url)) {
    qCWarning(logging::lcPayments, "the browser could not be opened on %s",
              qUtf8Printable(url.toString()));
    if (context) {
      SnackBar::show(context, QString::fromLatin1(kNoBrowser).arg(url.toString()),
                     std::chrono::seconds(5));
    }
    return false;
  }
  return true;
}

// The lists are copied into members because build() reads them later, after the temporaries passed
// by the subclasses are gone.
PaymentDetailsDialog::PaymentDetailsDialog(QWidget* context,
                                           std::shared_ptr<const records::IsoDataRecord> payment,
                                           const std::vector<Fields>& parties,
                                           const std::vector<Entry>& left,
                                           const std::vector<Entry>& right)
    : ModalDialog(context),
      payment_(std::move(payment)),
      parties_(parties),
      left_(left),
      right_(right) {
  setObjectName(QStringLiteral("PaymentDetailsDialog"));
  auto* layout = new QVBoxLayout(card());
  notSupported_ = textLabel(QString::fromLatin1(kNotSupportedScreenSize), 20, card());
  notSupported_->setAlignment(Qt::AlignCenter);
  layout->addWidget(notSupported_);
  // The dialog follows the window as the screens do: its size, and the switch to the
  // not-supported text and back.
  onWindowSize(this, [this](QSize window) { fit(window); });
}

// For a window of 1280 by 800 the card is 914 by 571, fractions cut off; at 1280 by 700 it is 914
// by 700. An empty size is ignored and leaves the current state as it is.
void PaymentDetailsDialog::fit(QSize window) {
  if (window.isEmpty()) return;
  const int width = static_cast<int>(window.width() / 1.4);
  const int height =
      window.height() >= kTallWindow ? static_cast<int>(window.height() / 1.4) : window.height();
  card()->setFixedSize(width, height);
  supported_ = window.height() >= kMinHeight;
  // Built once, at the first supported size; later resizes only hide or show it. This must precede
  // the visibility switch below, and it makes export_ non-null whenever supported_ is true after
  // this call.
  if (supported_ && !content_) build(window);
  auto* layout = static_cast<QVBoxLayout*>(card()->layout());
  if (supported_) {
    layout->setContentsMargins(28, 20, 28, 20);
  } else {
    // Without margins the text has the whole of a small card.
    layout->setContentsMargins(0, 0, 0, 0);
  }
  notSupported_->setVisible(!supported_);
  if (content_) content_->setVisible(supported_);
}

void PaymentDetailsDialog::build(QSize window) {
  auto* layout = static_cast<QVBoxLayout*>(card()->layout());
  content_ = new QWidget(card());
  content_->setObjectName(QStringLiteral("detailsBody"));
  auto* body = new QVBoxLayout(content_);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(12);
  body->addWidget(titleLabel(translate("Details"), 24, content_));

  const sendPage::Json& dotted = payment_->data.dottedData();
  // Only fields listed in parties_ can get details, so each entry flagged as an institution must
  // be listed there too.
  const auto institutions = sendPage::getInstit(parties_, dotted);
  // A field without a path or missing from the payment yields an empty text, so its label still
  // appears with an empty value.
  const auto valueOf = [&dotted](Fields field) {
    const std::optional<QString> path = constants::pathOf(constants::fieldMap(), field);
    if (!path || !dotted.is_object()) return QString();
    const auto it = dotted.find(path->toStdString());
    return it == dotted.end() ? QString() : sendPage::jsonText(*it);
  };

  auto* scroll = new QScrollArea(content_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* values = new QWidget(scroll);
  values->setObjectName(QStringLiteral("detailsContent"));
  // The selector names this one widget, which keeps the white background from spreading to the
  // values inside it.
  values->setStyleSheet(QStringLiteral("QWidget#detailsContent { background: white; }"));
  scroll->setWidget(values);
  // One grid: the two columns share their rows, so that values side by side line up and each
  // label sits right above its value.
  auto* grid = new QGridLayout(values);
  grid->setContentsMargins(0, 0, 8, 0);
  grid->setHorizontalSpacing(40);
  grid->setVerticalSpacing(10);
  // Taken from the window at build time and not updated on resize: a window 800 high gives
  // multi-line values of 80.
  const int tall = window.height() / 10;
  const std::vector<Entry>* sides[] = {&left_, &right_};
  for (int column = 0; column < 2; ++column) {
    for (size_t row = 0; row < sides[column]->size(); ++row) {
      const Entry& entry = (*sides[column])[row];
      std::shared_ptr<const records::InstitutionDetails> details;
      if (entry.institution) {
        if (auto it = institutions.find(entry.field); it != institutions.end())
          details = it->second;
      }
      const bool multiLine =
          entry.field == Fields::remmitanceInformation || entry.field == Fields::message;
      grid->addWidget(
          new TextFieldWithHeader(entry.field, valueOf(entry.field), details,
                                  multiLine ? std::optional<int>(tall) : std::nullopt, values),
          static_cast<int>(row), column, Qt::AlignTop);
    }
    grid->setColumnStretch(column, 1);
  }
  // The first row below the longer column takes the spare height, so the filled rows stay together
  // at the top. With 6 entries on the left and 5 on the right that is row 6.
  grid->setRowStretch(static_cast<int>(std::max(left_.size(), right_.size())), 1);
  body->addWidget(scroll, 1);
  // Placed outside the scroll area, so the button stays in view however far the values are
  // scrolled.
  export_ = new ExportButton(payment_, content_);
  body->addWidget(export_);
  layout->addWidget(content_, 1);
}

// Here the agents are the institutions, while debtor and creditor are plain names and accounts.
// Entries with the same position share a row, so the order of the two lists pairs each debtor
// field with its creditor counterpart.
PopupViewUser::PopupViewUser(QWidget* context,
                             std::shared_ptr<const records::IsoDataRecord> payment)
    : PaymentDetailsDialog(context, std::move(payment),
                           {Fields::instructingAgent, Fields::instructedAgent, Fields::debitorAgent,
                            Fields::creditorAgent},
                           {{Fields::debitorPartyName, false},
                            {Fields::debitorAccount, false},
                            {Fields::debitorAgent, true},
                            {Fields::instructingAgent, true},
                            {Fields::remmitanceInformation, false},
                            {Fields::amount, false}},
                           {{Fields::creditorPartyName, false},
                            {Fields::creditorAccount, false},
                            {Fields::creditorAgent, true},
                            {Fields::instructedAgent, true},
                            {Fields::message, false}}) {
  setObjectName(QStringLiteral("PopupViewUser"));
}

// Debtor and creditor are themselves institutions here, so they carry details and there are no
// separate name or account entries.
PopupViewInstitution::PopupViewInstitution(QWidget* context,
                                           std::shared_ptr<const records::IsoDataRecord> payment)
    : PaymentDetailsDialog(
          context, std::move(payment),
          {Fields::instructingAgent, Fields::instructedAgent, Fields::debitor, Fields::creditor},
          {{Fields::instructingAgent, true},
           {Fields::instructedAgent, true},
           {Fields::remmitanceInformation, false},
           {Fields::amount, false}},
          {{Fields::debitor, true}, {Fields::creditor, true}, {Fields::message, false}}) {
  setObjectName(QStringLiteral("PopupViewInstitution"));
}

}  // namespace pellar::ui
