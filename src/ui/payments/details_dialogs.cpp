#include "ui/payments/details_dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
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

SaveFileChooser& chooser() {
  static SaveFileChooser current = [](QWidget* parent, const QString& suggestedName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export ISO 20022 document"),
                                        QDir(folder).filePath(suggestedName),
                                        QStringLiteral("XML files (*.xml)"));
  };
  return current;
}

constexpr int kMinHeight = 640;
constexpr int kTallWindow = 800;

}  // namespace

void setSaveFileChooser(SaveFileChooser next) {
  chooser() = std::move(next);
}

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
  QPointer<ExportButton> self(this);
  QString path;
  try {
    path = chooser()(this, ops::exportFileName(payment_->txid));
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "the save dialog failed: %s", e.what());
    return false;
  }
  if (path.isEmpty() || !self) return false;
  try {
    ops::exportDocument(*payment_, path);
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "%s", e.what());
    if (isVisible()) SnackBar::show(this, QString::fromUtf8(e.what()), std::chrono::seconds(4));
    return false;
  }
  if (isVisible()) {
    SnackBar::show(this, QString::fromLatin1(kFileSaved), std::chrono::seconds(1));
  }
  return true;
}

QUrl explorerUrl(const std::string& txid) {
  QString base = settings::explorerBaseUrl().trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (base.isEmpty()) return {};
  return QUrl(base + QStringLiteral("/tx/") + QString::fromStdString(txid));
}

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

PaymentDetailsDialog::PaymentDetailsDialog(QWidget* context,
                                           std::shared_ptr<const records::IsoDataRecord> payment,
                                           const std::vector<Fields>& parties,
                                           const std::vector<Entry>& left,
                                           const std::vector<Entry>& right)
    : ModalDialog(context), payment_(std::move(payment)) {
  setObjectName(QStringLiteral("PaymentDetailsDialog"));
  const QSize window = windowSizeOf(context);
  const int width = static_cast<int>(window.width() / 1.4);
  const int height =
      window.height() >= kTallWindow ? static_cast<int>(window.height() / 1.4) : window.height();
  card()->setFixedSize(width, height);
  auto* layout = new QVBoxLayout(card());
  if (window.height() < kMinHeight) {
    auto* text = textLabel(QString::fromLatin1(kNotSupportedScreenSize), 20, card());
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return;
  }
  layout->setContentsMargins(28, 20, 28, 20);
  layout->setSpacing(12);
  layout->addWidget(titleLabel(translate("Details"), 24, card()));

  const sendPage::Json& dotted = payment_->data.dottedData;
  const auto institutions = sendPage::getInstit(parties, dotted);
  const auto valueOf = [&dotted](Fields field) {
    const std::optional<QString> path = constants::pathOf(constants::fieldMap(), field);
    if (!path || !dotted.is_object()) return QString();
    const auto it = dotted.find(path->toStdString());
    return it == dotted.end() ? QString() : sendPage::jsonText(*it);
  };

  auto* scroll = new QScrollArea(card());
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("detailsContent"));
  content->setStyleSheet(QStringLiteral("QWidget#detailsContent { background: white; }"));
  scroll->setWidget(content);
  auto* columns = new QHBoxLayout(content);
  columns->setContentsMargins(0, 0, 8, 0);
  columns->setSpacing(40);
  const int tall = window.height() / 10;
  for (const auto* side : {&left, &right}) {
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    for (const Entry& entry : *side) {
      std::shared_ptr<const records::InstitutionDetails> details;
      if (entry.institution) {
        if (auto it = institutions.find(entry.field); it != institutions.end())
          details = it->second;
      }
      const bool multiLine =
          entry.field == Fields::remmitanceInformation || entry.field == Fields::message;
      column->addWidget(new TextFieldWithHeader(entry.field, valueOf(entry.field), details,
                                                multiLine ? std::optional<int>(tall) : std::nullopt,
                                                content));
    }
    column->addStretch();
    columns->addLayout(column, 1);
  }
  layout->addWidget(scroll, 1);
  export_ = new ExportButton(payment_, card());
  layout->addWidget(export_);
}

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
