/*
 * Shows an institution's details in a popup, for reading or editing, and shows single values as
 * labelled read-only fields that can open that popup. The rows are built from one table, filled
 * from the given record and tied to a Form owned by the popup. In an editable popup, confirm()
 * runs the checks, stores the record and closes with its Bank Id, which showPopupInstitution hands
 * to the coroutine waiting for it. TextFieldWithHeader opens the same popup read-only, on the
 * details it was given.
 */
#include "ui/payments/institution_popup.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/forms/camel_to_sentence.h"
#include "ui/forms/constants.h"
#include "ui/forms/form.h"
#include "ui/language/string_translate.h"
#include "ui/payments/form_data.h"
#include "ui/payments/payment_style.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/text_inputs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"
#include "wallet/logging/logging.h"
#include "wallet/records/boxes.h"

namespace pellar::ui {

namespace {

constexpr size_t kMaxKeyBytes = 255;
constexpr int kValueHeight = 40;

struct PopupRow {
  Fields field;
  const char* hint;
};
// Also the order of the inputs from top to bottom. confirm() lists the same six fields, so a row
// added here is not checked until it is added there too.
constexpr PopupRow kRows[] = {
    {Fields::bankId, "Bank Id"},     {Fields::name, "Bank Name"}, {Fields::bankAddress, "Address"},
    {Fields::postCode, "Post Code"}, {Fields::city, "City Name"}, {Fields::country, "Country Code"},
};

}  // namespace

PopupInstitution::PopupInstitution(QWidget* context, const QString& title,
                                   std::shared_ptr<const records::InstitutionDetails> institution,
                                   std::optional<bool> editable)
    : ModalDialog(context, !editable.value_or(true)),
      title_(title),
      editable_(editable.value_or(true)) {
  setObjectName(QStringLiteral("PopupInstitution"));
  form_ = new Form(this);
  std::map<Fields, QString> initial;
  // A null institution leaves the map empty, and each input then starts without a value.
  if (institution) initial = institutionDetails::toFieldValues(*institution);

  auto* layout = new QVBoxLayout(card());
  layout->setContentsMargins(20, 22, 20, 22);
  layout->setSpacing(8);
  auto* heading = titleLabel(title_, 26, card());
  layout->addWidget(heading);
  layout->addSpacing(10);
  for (const PopupRow& row : kRows) {
    std::optional<QString> value;
    if (auto it = initial.find(row.field); it != initial.end()) value = it->second;
    layout->addWidget(new InstituteField(form_, row.field, QString::fromLatin1(row.hint), value,
                                         editable_, card()));
  }
  // A read-only popup gets neither buttons nor a confirm action, so confirm_ and cancel_ stay
  // null.
  if (editable_) {
    layout->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch();
    cancel_ = paymentStyle::outlinedButton(
        translate("CANCEL"), [this] { dismiss(); }, card());
    confirm_ = paymentStyle::filledButton(
        translate("CONFIRM"), [this] { confirm(); }, card());
    cancel_->setFixedWidth(140);
    confirm_->setFixedWidth(140);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    setConfirmAction([this] { confirm(); });
  }
  onWindowSize(this, [this](QSize window) {
    card()->setFixedWidth(static_cast<int>(window.width() / 1.85));
  });
}

// Each failed step returns false with the popup still open, so what was typed is kept for
// correction. A call after the popup has finished is stopped by isFinished() and cannot store a
// second time.
bool PopupInstitution::confirm() {
  if (!editable_ || isFinished()) return false;
  const FormKey key(form_);
  // Marks set here stay until the popup closes: they are not cleared before checking again.
  if (form::isFieldEmpty(key, Fields::bankId)) return false;
  const std::vector<Fields> checked = {Fields::bankId,   Fields::name, Fields::bankAddress,
                                       Fields::postCode, Fields::city, Fields::country};
  if (!form::multiValidationCheck(key, checked)) return false;
  // The length is measured in UTF-8 bytes, not characters: 128 times ü makes 256 bytes and is
  // refused, while 255 ASCII letters pass.
  const QString bankId = form::fieldData(key, Fields::bankId).value_or(QString());
  // The Bank Id is the record's key in the store, which holds keys of up to 255 bytes.
  if (static_cast<size_t>(bankId.toUtf8().size()) > kMaxKeyBytes) {
    form::invalidField(key, Fields::bankId, QString::fromLatin1(kBankIdTooLong));
    return false;
  }
  try {
    const auto details = institutionDetails::fromFields(sendPage::getFullFormData(key));
    if (!details) return false;
    // Stored before done(), so that the popup closes only on a saved record; an exception from the
    // store skips done() and leaves the popup open.
    pellar::institutionDetails::storeInstitutionDetails(details);
    done(QString::fromStdString(details->bankId));
    return true;
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "storing the institution failed: %s", e.what());
    return false;
  }
}

QCoro::Task<std::optional<QString>> showPopupInstitution(
    QWidget* context, QString title, std::shared_ptr<const records::InstitutionDetails> institution,
    std::optional<bool> editable) {
  auto* popup = new PopupInstitution(context, title, std::move(institution), editable);
  const QVariant result = co_await runDialog(popup);
  // Closing without CONFIRM leaves the result invalid, which keeps a cancel apart from a stored
  // Bank Id.
  if (!result.isValid()) co_return std::nullopt;
  co_return result.toString();
}

// Builds exactly one of the two editors: area_ when height has a value, otherwise line_. value()
// and hint() rely on this, as they use area_ whenever line_ is null.
TextFieldWithHeader::TextFieldWithHeader(Fields field, const QString& value,
                                         std::shared_ptr<const records::InstitutionDetails> details,
                                         std::optional<int> height, QWidget* parent)
    : QWidget(parent), field_(field), details_(std::move(details)) {
  setObjectName(QStringLiteral("TextFieldWithHeader:") + fieldName(field));
  const QString label = sendPage::camelToSentence(fieldName(field));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  label_ = paymentStyle::inputLabel(label, this);
  layout->addWidget(label_);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* box = paymentStyle::inputBox(QStringLiteral("valueBox"), this);
  auto* boxLayout = new QHBoxLayout(box);
  boxLayout->setContentsMargins(2, 2, 2, 2);
  if (height) {
    area_ = new QPlainTextEdit(value, box);
    area_->setObjectName(fieldName(field));
    area_->setReadOnly(true);
    area_->setEnabled(false);
    area_->setPlaceholderText(label);
    area_->setFont(theme::font(15));
    area_->setFrameShape(QFrame::NoFrame);
    // Read-only, but in the text colour: these values are read, not skimmed.
    area_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; padding: 2px 8px;"
                       " color: %1; }")
            .arg(theme::css(theme::text)));
    // The height can only enlarge the box: 30 becomes 40, while 90 stays 90.
    box->setFixedHeight(qMax(kValueHeight, *height));
    boxLayout->addWidget(area_);
  } else {
    line_ = new QLineEdit(value, box);
    line_->setObjectName(fieldName(field));
    line_->setEnabled(false);
    line_->setPlaceholderText(label);
    line_->setFont(theme::font(15));
    // Shows the start of a value that is too long for the line, not its end.
    line_->setCursorPosition(0);
    line_->setStyleSheet(
        QStringLiteral("QLineEdit:disabled { color: %1; }").arg(theme::css(theme::text)));
    box->setFixedHeight(kValueHeight);
    boxLayout->addWidget(line_);
  }
  row->addWidget(box, 1);
  // A field with a path in the parent field map is a party with details to show; the others get a
  // blank space of 36 + 8 = 44 pixels.
  if (constants::pathOf(constants::parentFieldMap(), field)) {
    info_ = new QPushButton(this);
    info_->setObjectName(QStringLiteral("infoButton"));
    info_->setCursor(Qt::PointingHandCursor);
    info_->setToolTip(label + QStringLiteral(" details"));
    info_->setAccessibleName(info_->toolTip());
    info_->setIcon(theme::tintedIcon(QStringLiteral("info"), theme::primary, QSize(24, 24)));
    info_->setIconSize(QSize(24, 24));
    info_->setFixedSize(36, 36);
    info_->setStyleSheet(theme::iconButtonStyle(36));
    // details_ may be null, and the popup then opens with empty inputs. Its task is not awaited,
    // since a read-only popup has no Bank Id to give back.
    connect(info_, &QPushButton::clicked, this,
            [this, label] { showPopupInstitution(this, label, details_, false); });
    row->addWidget(info_, 0, Qt::AlignVCenter);
  } else {
    // The same room as the information button, so that the values of a column line up.
    row->addSpacing(36 + row->spacing());
  }
  layout->addLayout(row);
}

QString TextFieldWithHeader::value() const {
  return line_ ? line_->text() : area_->toPlainText();
}

QString TextFieldWithHeader::hint() const {
  return line_ ? line_->placeholderText() : area_->placeholderText();
}

}  // namespace pellar::ui
