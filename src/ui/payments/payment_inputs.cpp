/*
 * Builds the inputs of the send form: one-line fields, the address, the whole-coin amount, a text
 * area and the institution field with its lookup. Each is tied to one field of a form, and results
 * are written to the form's state with setValue, not into the widget. In the institution field,
 * search asks the lookup service while view and edit read stored records; search and edit put the
 * Bank Id confirmed in the popup back into the form. The widget can be destroyed during such a
 * wait, so these two test a QPointer before touching members again.
 */
#include "ui/payments/payment_inputs.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/forms/camel_to_sentence.h"
#include "ui/forms/form.h"
#include "ui/forms/rules.h"
#include "ui/language/string_translate.h"
#include "ui/payments/institution_popup.h"
#include "ui/payments/payment_style.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/field_binding.h"
#include "ui/widgets/progress_indicator.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"
#include "wallet/logging/logging.h"
#include "wallet/lookup/search_swift.h"
#include "wallet/records/boxes.h"

namespace pellar::ui {

namespace {

MainTextFieldOptions plainOptions(Fields field, std::optional<QString> value) {
  MainTextFieldOptions options;
  options.label = sendPage::camelToSentence(fieldName(field));
  options.labelAbove = true;
  options.wide = false;  // a quarter of the window
  options.value = std::move(value);
  return options;
}

MainTextFieldOptions addressOptions(std::optional<QString> value) {
  MainTextFieldOptions options;
  options.label = QStringLiteral("Address");
  options.wide = true;  // the window's width / 4.5
  options.value = std::move(value);
  // Wide enough for a whole address of 34 characters (the window's width / 4.5 is not, at
  // 1280): a typical address in the input's font, a tenth more for wider letters, and the
  // input's padding.
  const int address = QFontMetrics(theme::font(15))
                          .horizontalAdvance(QStringLiteral("DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE"));
  // In numbers: a sample that measures 300 pixels gives 300 + 30 + 32 = 362. The sample is
  // measured in font size 15, so this has to change along with the input's font.
  options.minimumWidth = address + address / 10 + 32;
  return options;
}

}  // namespace

SendField::SendField(const FormKey& form, Fields field, std::optional<QString> value,
                     QWidget* parent)
    : MainTextField(form, field, plainOptions(field, std::move(value)), parent) {
  setObjectName(QStringLiteral("SendField:") + fieldName(field));
}

SendAddressField::SendAddressField(const FormKey& form, std::optional<QString> value,
                                   QWidget* parent)
    : MainTextField(form, Fields::address, addressOptions(std::move(value)), parent) {
  setObjectName(QStringLiteral("SendAddressField"));
}

SendAmountField::SendAmountField(const FormKey& form, std::optional<QString> value, QWidget* parent)
    : FormInput(form, Fields::amount, std::move(value), parent) {
  setObjectName(QStringLiteral("SendAmountField"));
  box_ = paymentStyle::inputBox(QStringLiteral("amountBox"), this);
  box_->setFixedHeight(theme::kInputHeight);
  auto* boxLayout = new QHBoxLayout(box_);
  boxLayout->setContentsMargins(2, 0, 2, 0);
  boxLayout->addWidget(edit_);
  edit_->setMinimumHeight(theme::kInputHeight - 4);
  // Whole coins only, but what is typed stays as typed: a character other than a digit is
  // refused under the input at once (and again by SEND), never dropped, so that "1.5" can
  // never turn into 15 coins unseen.
  edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // textEdited fires for the user's typing but not for setText, so a value set by the program does
  // not pass through this check.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    Form* state = form_.currentState();
    if (!state) return;
    const QString name = fieldName(Fields::amount);
    const QString refused = QString::fromLatin1(rules::kWholeCoinsOnly);
    // The form takes the text first (a changed value takes the old message away), so that
    // the message set here is about this text and stays.
    state->setValue(name, text);
    // Typing 1, a point and 5 brings the refusal at the point and again at 1.5; deleting back to 1
    // leaves no refusal. The comparison avoids setting an error that is already shown.
    if (!rules::isWholeCoins(text)) {
      if (state->errorText(name) != refused) state->setError(name, refused);
    } else if (state->errorText(name) == refused) {
      // Only this check's own message is cleared; a different message found here is left alone.
      state->clearError(name);
    }
  });

  auto* label = paymentStyle::inputLabel(QStringLiteral("Amount"), this);
  // Centred on the box, whatever the lines under the box hold.
  label->setFixedHeight(theme::kInputHeight);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  unit_ = new QPushButton(translate("QTB"), this);
  unit_->setObjectName(QStringLiteral("unitButton"));
  unit_->setFont(theme::font(15, 700));
  unit_->setFocusPolicy(Qt::NoFocus);
  unit_->setFixedHeight(theme::kInputHeight);
  unit_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                      "border: none; padding: 0 4px; }")
                           .arg(theme::css(theme::primary)));

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(box_);
  column->addSpacing(theme::kErrorLineGap);
  column->addWidget(error_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(label, 0, Qt::AlignTop);
  layout->addSpacing(20);
  layout->addLayout(column);
  layout->addSpacing(8);
  layout->addWidget(unit_, 0, Qt::AlignTop);
  layout->addStretch();
  bindFrame(box_, 6, true);

  // A sixth of the window, 213 pixels at 1280, for both box and error line, so that the message is
  // no wider than the box.
  onWindowSize(this, [this](QSize window) {
    const int width = window.width() / 6;
    box_->setFixedWidth(width);
    error_->setFixedWidth(width);
  });
}

// This class is not a FormInput: it builds its own multi-line edit_ and its error_, and ties both
// to the form through FieldBinding.
SendTextArea::SendTextArea(const FormKey& form, Fields field, std::optional<QString> value,
                           QWidget* parent)
    : QWidget(parent), form_(form), field_(field) {
  setObjectName(QStringLiteral("SendTextArea:") + fieldName(field));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(paymentStyle::inputLabel(sendPage::camelToSentence(fieldName(field)), this));
  layout->addSpacing(8);
  box_ = paymentStyle::inputBox(QStringLiteral("textAreaBox"), this);
  auto* boxLayout = new QHBoxLayout(box_);
  boxLayout->setContentsMargins(2, 2, 2, 2);
  edit_ = new QPlainTextEdit(box_);
  edit_->setPlaceholderText(QStringLiteral("Type Here..."));
  edit_->setFont(theme::font(15));
  edit_->setFrameShape(QFrame::NoFrame);
  edit_->setTabChangesFocus(true);
  edit_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: transparent; padding: 4px 8px; }"));
  boxLayout->addWidget(edit_);
  layout->addWidget(box_);
  layout->addSpacing(theme::kErrorLineGap);
  error_ = theme::errorLine(this);
  layout->addWidget(error_);

  auto* binding = new FieldBinding(form_, field_, edit_, error_, std::move(value));
  connect(binding, &FieldBinding::errorShown, this,
          [this](bool shown) { paymentStyle::styleInputBox(box_, shown); });
  // errorShown is connected after the binding is built, so an error put up during its construction
  // would be missed; the frame is therefore set once from the error text.
  paymentStyle::styleInputBox(box_, !error_->text().isEmpty());

  onWindowSize(this, [this](QSize window) {
    // At 1280 by 800 the box is 384 wide and 120 high; in a low window its height stops shrinking
    // at kInputHeight.
    const int width = static_cast<int>(window.width() * 0.30);
    box_->setFixedSize(width, qMax(theme::kInputHeight, static_cast<int>(window.height() * 0.15)));
    error_->setFixedWidth(width);
  });
}

// Puts the code input and the search button in one row, the error line under it, and VIEW and EDIT
// below. title() can already be called here because the base class has set field_.
SendInstitutionField::SendInstitutionField(const FormKey& form, Fields field,
                                           std::optional<QString> value, QWidget* parent)
    : FormInput(form, field, std::move(value), parent) {
  setObjectName(QStringLiteral("SendInstitutionField:") + fieldName(field));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(paymentStyle::inputLabel(title(), this));
  layout->addSpacing(8);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  box_ = paymentStyle::inputBox(QStringLiteral("institutionBox"), this);
  box_->setFixedHeight(theme::kInputHeight);
  auto* boxLayout = new QHBoxLayout(box_);
  boxLayout->setContentsMargins(2, 0, 2, 0);
  boxLayout->addWidget(edit_);
  edit_->setMinimumHeight(theme::kInputHeight - 4);
  edit_->setPlaceholderText(QStringLiteral("BIC"));
  row->addWidget(box_, 1);

  search_ = new QPushButton(this);
  search_->setObjectName(QStringLiteral("searchButton"));
  search_->setCursor(Qt::PointingHandCursor);
  search_->setToolTip(QStringLiteral("Look up ") + title());
  search_->setAccessibleName(search_->toolTip());
  search_->setFixedSize(theme::kInputHeight, theme::kInputHeight);
  search_->setIcon(theme::tintedIcon(QStringLiteral("search"), Qt::white, QSize(22, 22)));
  search_->setIconSize(QSize(22, 22));
  search_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px; }"
                     "QPushButton:hover { background: %2; }"
                     "QPushButton:focus { outline: none; border: 2px solid %3; }")
          .arg(theme::css(theme::primary), theme::css(theme::primary.darker(112)),
               theme::css(theme::secondary)));
  // The spinner is a child of the button and is centred by hand, (kInputHeight - 22) / 2 from the
  // top and the left. It starts hidden; setRunning shows it when a lookup begins.
  progress_ = new ProgressIndicator(Qt::white, search_);
  progress_->setFixedSize(22, 22);
  progress_->move((theme::kInputHeight - 22) / 2, (theme::kInputHeight - 22) / 2);
  progress_->hide();
  // search() is a coroutine whose task is dropped here; it carries on by itself after the click
  // handler has returned.
  connect(search_, &QPushButton::clicked, this, [this] { search(); });
  row->addWidget(search_);
  layout->addLayout(row);
  layout->addSpacing(theme::kErrorLineGap);
  layout->addWidget(error_);
  layout->addSpacing(6);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(10);
  view_ = paymentStyle::filledButton(
      translate("VIEW"), [this] { view(); }, this);
  edit_button_ = paymentStyle::outlinedButton(
      translate("EDIT"), [this] { edit(); }, this);
  for (MainButton* b : {view_, edit_button_}) {
    b->setFixedSize(96, 32);
    b->setFont(theme::font(13, 600));
    actions->addWidget(b);
  }
  actions->addStretch();
  layout->addLayout(actions);
  layout->addSpacing(6);
  bindFrame(box_, 6, true);

  onWindowSize(this, [this](QSize window) { setFixedWidth(window.width() / 4); });
}

QString SendInstitutionField::title() const {
  return sendPage::camelToSentence(fieldName(field_));
}

// Counts running lookups, since the button stays usable during one. Two quick clicks take running_
// from 0 to 2; the first to finish leaves 1 and the spinner goes on, the second brings 0 and the
// search icon back. Each +1 needs its -1, or the spinner never stops.
void SendInstitutionField::setRunning(int delta) {
  running_ = qMax(0, running_ + delta);
  const bool running = running_ > 0;
  search_->setIcon(running ? QIcon()
                           : theme::tintedIcon(QStringLiteral("search"), Qt::white, QSize(22, 22)));
  progress_->setVisible(running);
  if (running) {
    progress_->raise();
    progress_->start();
  } else {
    progress_->stop();
  }
}

QCoro::Task<void> SendInstitutionField::search() {
  if (form::isFieldEmpty(form_, field_)) co_return;
  QPointer<SendInstitutionField> self(this);
  // The code is read before the wait, so typing during the lookup does not change what is asked
  // for.
  const QString code = form::fieldData(form_, field_).value_or(QString());
  setRunning(+1);
  std::shared_ptr<records::InstitutionDetails> found;
  QString failure;
  // The failure is kept as text instead of returning from the handler, so that success and failure
  // share the steps after the wait: the self test, the -1 and searchFinished.
  try {
    found = co_await data::searchSwift(code);
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "%s", e.what());
    failure = QString::fromUtf8(e.what());
  }
  // This must come before any use of a member: the widget may have been destroyed during the
  // lookup, and even setRunning would then touch freed memory.
  if (!self) co_return;
  setRunning(-1);
  emit searchFinished();
  if (!failure.isEmpty()) {
    // Not "not found": the service could not be asked (none configured, no connection, a reply
    // it does not give). The lookup's own message says which and what to set.
    if (isVisible()) SnackBar::show(this, failure, std::chrono::seconds(5));
    co_return;
  }
  if (!found) {
    SnackBar::show(this, QStringLiteral("Not Found"), std::chrono::seconds(2));
    co_return;
  }
  // The popup opens only if the field is still on screen when the answer arrives.
  if (!isVisible()) co_return;
  // Named arguments: g++ 12 mishandles temporaries in a co_await expression.
  const QString heading = title();
  const std::shared_ptr<const records::InstitutionDetails> shown = found;
  const std::optional<bool> editable = true;
  const std::optional<QString> bic = co_await showPopupInstitution(this, heading, shown, editable);
  if (!self || !bic) co_return;
  // The Bank Id can be edited in the popup, so the form gets the confirmed one, which may differ
  // from the code that was looked up.
  if (Form* state = form_.currentState()) state->setValue(fieldName(field_), *bic);
}

// Shows the stored record read-only, without asking the lookup service. An empty field or a code
// with no record ends at the note in the snack bar. Nothing after the wait touches this widget, so
// no QPointer is kept.
QCoro::Task<void> SendInstitutionField::view() {
  const std::optional<QString> value = form::fieldData(form_, field_);
  std::shared_ptr<records::InstitutionDetails> stored;
  if (value && !value->isEmpty()) {
    try {
      stored = pellar::institutionDetails::getInstitutionDetails(value->toStdString());
    } catch (const std::exception& e) {
      qCWarning(logging::lcPayments, "reading the institution failed: %s", e.what());
      co_return;
    }
  }
  if (stored && isVisible()) {
    const QString heading = title();
    const std::shared_ptr<const records::InstitutionDetails> shown = stored;
    const std::optional<bool> editable = false;
    co_await showPopupInstitution(this, heading, shown, editable);
    co_return;
  }
  SnackBar::show(this, QStringLiteral("No Data Available to View"), std::chrono::seconds(1));
}

// An empty field opens a blank popup for a new institution, a stored code opens with its record,
// and an unknown code opens with just the Bank Id filled in.
QCoro::Task<void> SendInstitutionField::edit() {
  QPointer<SendInstitutionField> self(this);
  const std::optional<QString> value = form::fieldData(form_, field_);
  std::shared_ptr<records::InstitutionDetails> institution;
  if (value && !value->isEmpty()) {
    try {
      institution = pellar::institutionDetails::getInstitutionDetails(value->toStdString());
    } catch (const std::exception& e) {
      // Going on after a failed read would open a blank popup for a record that may exist, and
      // CONFIRM would replace that record.
      qCWarning(logging::lcPayments, "reading the institution failed: %s", e.what());
      co_return;
    }
    if (!institution) {
      institution = std::make_shared<records::InstitutionDetails>(
          value->toStdString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt);
    }
  }
  if (!isVisible()) co_return;
  const QString heading = title();
  const std::shared_ptr<const records::InstitutionDetails> shown = institution;
  const std::optional<bool> editable = true;
  const std::optional<QString> bic = co_await showPopupInstitution(this, heading, shown, editable);
  if (!self || !bic) co_return;
  if (Form* state = form_.currentState()) state->setValue(fieldName(field_), *bic);
}

}  // namespace pellar::ui
