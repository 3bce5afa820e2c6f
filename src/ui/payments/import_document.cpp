/*
 * Loads a payment document picked by the user and turns it into values for the send form, asking
 * for consent when the form cannot carry part of it. importDocument gets a path from the chooser
 * and passes it to importDocumentFile, which reads the document, compares it with the stored
 * institutions, shows ImportReviewDialog if leftOut has entries, and then stores the new
 * institutions. Storing comes last so that a cancelled review never reaches it. Every early exit
 * returns nullopt, and a QPointer stands in for the widget once a dialog has been open.
 */
#include "ui/payments/import_document.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "ui/payments/payment_style.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"
#include "wallet/logging/logging.h"

namespace pellar::ui {

namespace {

// A document file bigger than this is not a payment message.
constexpr qint64 kLargestDocument = 4 * 1024 * 1024;

// Holds the one chooser the whole process shares, built on first use. It returns a reference
// because setOpenFileChooser assigns through it.
OpenFileChooser& chooser() {
  static OpenFileChooser current = [](QWidget* parent) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getOpenFileName(parent, QString::fromLatin1(kImportTitle), folder,
                                        QStringLiteral("ISO 20022 documents (*.xml)"));
  };
  return current;
}

QString schemaName(const std::string& type) {
  return type == "BANK" ? QStringLiteral("BANK form (pacs.009.001.10)")
                        : QStringLiteral("USER form (pacs.008.001.10)");
}

// Shows nothing for a null or hidden context, so callers can pass guard.data() after a wait
// without a check of their own.
void say(QWidget* context, const QString& text) {
  if (context && context->isVisible()) SnackBar::show(context, text, std::chrono::seconds(3));
}

}  // namespace

void setOpenFileChooser(OpenFileChooser next) {
  chooser() = std::move(next);
}

ImportReviewDialog::ImportReviewDialog(QWidget* context, const documents::ImportedPayment& payment)
    : ModalDialog(context) {
  setObjectName(QStringLiteral("ImportReviewDialog"));
  auto* layout = new QVBoxLayout(card());
  layout->setContentsMargins(28, 24, 28, 24);
  layout->setSpacing(12);
  layout->addWidget(titleLabel(QString::fromLatin1(kImportTitle), 22, card()));
  auto* intro = textLabel(QStringLiteral("The document opens in the %1. These parts of it are "
                                         "not sent as they are:")
                              .arg(schemaName(payment.type)),
                          15, card());
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* scroll = new QScrollArea(card());
  scroll->setObjectName(QStringLiteral("importLeftOut"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  list->setObjectName(QStringLiteral("importLeftOutList"));
  setBackground(list, theme::container);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(14, 10, 14, 10);
  rows->setSpacing(8);
  for (const auto& item : payment.leftOut) {
    lines_ << QString::fromStdString(item.text());
    auto* row = new QLabel(list);
    row->setObjectName(QStringLiteral("leftOutLine"));
    row->setTextFormat(Qt::RichText);
    row->setWordWrap(true);
    // The label reads HTML, so path, value and reason are escaped: a value of A<B must show as it
    // is instead of opening a tag. The four-argument arg() fills all places in one pass, so a %1
    // inside a value is left alone.
    row->setText(QStringLiteral("<b>%1</b> &nbsp;%2<br><span style=\"color:%3\">%4</span>")
                     .arg(QString::fromStdString(item.path).toHtmlEscaped(),
                          QString::fromStdString(item.value).toHtmlEscaped(),
                          theme::css(theme::mutedText),
                          QString::fromStdString(item.reason).toHtmlEscaped()));
    row->setFont(theme::font(14, 400));
    rows->addWidget(row);
  }
  rows->addStretch();
  scroll->setWidget(list);
  layout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(16);
  buttons->addStretch();
  cancel_ = paymentStyle::outlinedButton(
      QStringLiteral("Cancel"), [this] { dismiss(); }, card());
  // This button and the confirm action below both finish with done(true); importDocumentFile tests
  // that the answer is valid, not what it holds.
  open_ = paymentStyle::filledButton(
      QStringLiteral("OPEN IN FORM"), [this] { done(true); }, card());
  cancel_->setFixedWidth(140);
  open_->setFixedWidth(170);
  open_->setObjectName(QStringLiteral("openImported"));
  buttons->addWidget(cancel_);
  buttons->addWidget(open_);
  layout->addLayout(buttons);
  setConfirmAction([this] { done(true); });
  onWindowSize(this, [this, scroll](QSize window) {
    // Half the window, within limits: a window of 1280 by 800 gives a card 640 wide and a list 800
    // / 2 - 120 = 280 high.
    card()->setFixedWidth(qBound(460, window.width() / 2, 760));
    scroll->setFixedHeight(qBound(120, window.height() / 2 - 120, 420));
  });
}

QStringList ImportReviewDialog::lines() const {
  return lines_;
}

QCoro::Task<std::optional<documents::ImportedPayment>> importDocumentFile(QWidget* context,
                                                                          QString path) {
  // The context may be destroyed while the review dialog is open, so it is used directly before
  // that wait and through guard after it.
  QPointer<QWidget> guard(context);
  std::optional<documents::ImportedPayment> payment;
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      say(context, QString::fromLatin1(kCannotImport) + file.errorString());
      co_return std::nullopt;
    }
    // Checked before readAll so that a huge file is not loaded into memory. Exactly 4 MiB, 4194304
    // bytes, still passes.
    if (file.size() > kLargestDocument) {
      say(context, QString::fromLatin1(kCannotImport) +
                       QStringLiteral("it is larger than a payment document (4 MiB)."));
      co_return std::nullopt;
    }
    const QByteArray text = file.readAll();
    payment = documents::readPaymentDocument(std::string_view(text.constData(), text.size()));
    documents::compareWithStoredInstitutions(*payment);
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "importing %s failed: %s", qUtf8Printable(path), e.what());
    say(context, QString::fromLatin1(kCannotImport) + QString::fromUtf8(e.what()));
    co_return std::nullopt;
  }
  if (!payment->leftOut.empty()) {
    if (!guard) co_return std::nullopt;
    QWidget* dialogContext = guard.data();
    const QVariant answer = co_await runDialog(new ImportReviewDialog(dialogContext, *payment));
    if (!answer.isValid() || !guard) co_return std::nullopt;
  }
  try {
    // A failure here drops the payment, so a returned payment means that storeNewInstitutions
    // finished without an exception.
    documents::storeNewInstitutions(*payment);
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "storing the imported institutions failed: %s", e.what());
    say(guard.data(), QString::fromLatin1(kCannotImport) + QString::fromUtf8(e.what()));
    co_return std::nullopt;
  }
  co_return payment;
}

QCoro::Task<std::optional<documents::ImportedPayment>> importDocument(QWidget* context) {
  QPointer<QWidget> guard(context);
  QString path;
  try {
    // The platform's file dialog runs an event loop of its own, so the context can be deleted
    // before it returns; guard is tested afterwards.
    path = chooser()(context);
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "the open dialog failed: %s", e.what());
    co_return std::nullopt;
  }
  if (path.isEmpty() || !guard) co_return std::nullopt;
  QWidget* target = guard.data();
  auto result = co_await importDocumentFile(target, path);
  co_return result;
}

}  // namespace pellar::ui
