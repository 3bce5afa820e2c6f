/*
 * Assembles each form input in two stages. The FormInput constructor creates a bare line edit and
 * error line; the derived constructor then puts them into a frame and a layout and calls
 * bindFrame, which ties them to the form field. After that the binding's errorShown signal drives
 * the frame's border, and a window-size callback drives the widths. InstituteField only wraps a
 * finished card with a label.
 */
#include "ui/widgets/text_inputs.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/forms/camel_to_sentence.h"
#include "ui/widgets/digits_only.h"
#include "ui/widgets/field_binding.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"

namespace pellar::ui {

namespace {

void addShadow(QWidget* widget, const QColor& colour, int blur, QPointF offset) {
  auto* shadow = new QGraphicsDropShadowEffect(widget);
  shadow->setColor(colour);
  shadow->setBlurRadius(blur);
  shadow->setOffset(offset);
  // A widget holds one graphics effect at a time; setting another deletes the one before.
  widget->setGraphicsEffect(shadow);
}

}  // namespace

// Nothing is laid out or bound yet: form, field and start value are kept for bindFrame, which the
// derived constructor has to call.
FormInput::FormInput(const FormKey& form, Fields field, std::optional<QString> value,
                     QWidget* parent)
    : QWidget(parent), field_(field), form_(form), value_(std::move(value)) {
  edit_ = new QLineEdit(this);
  edit_->setFont(theme::font(15));
  error_ = theme::errorLine(this);
}

// The frame needs its objectName before this call, because restyle builds its selector from that
// name.
void FormInput::bindFrame(QFrame* frame, int radius, bool blueShadow) {
  frame_ = frame;
  radius_ = radius;
  addShadow(frame, blueShadow ? theme::blueShadow : theme::cardShadow, blueShadow ? 14 : 12,
            QPointF(0, 2));
  binding_ = new FieldBinding(form_, field_, edit_, error_, value_);
  connect(binding_, &FieldBinding::errorShown, this, &FormInput::restyle);
  // The signal is connected only after the binding is built, so an error set during its
  // construction would be missed; the error line's text gives the first state.
  restyle(error_->text().size() > 0);
}

void FormInput::restyle(bool hasError) {
  if (!frame_) return;
  frame_->setStyleSheet(theme::inputFrameStyle(frame_->objectName(), radius_, hasError));
}

// The base is initialised before options_, so it copies options.value before the move. The body
// reads options_, since the parameter has been moved from.
MainTextFieldCard::MainTextFieldCard(const FormKey& form, Fields field,
                                     MainTextFieldCardOptions options, QWidget* parent)
    : FormInput(form, field, options.value, parent), options_(std::move(options)) {
  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("fieldCard"));
  card_->setFixedHeight(options_.height);
  auto* cardLayout = new QHBoxLayout(card_);
  cardLayout->setContentsMargins(2, 0, 2, 0);
  cardLayout->addWidget(edit_);
  edit_->setPlaceholderText(options_.hint);
  edit_->setEchoMode(options_.obscure ? QLineEdit::Password : QLineEdit::Normal);
  edit_->setEnabled(options_.enabled);
  // At the default height of 40 the edit is at least 36 high.
  edit_->setMinimumHeight(options_.height - 4);

  // The rule line goes right under the error line (see field_binding.h): only the gap above
  // the error line.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(card_);
  layout->addSpacing(theme::kErrorLineGap);
  layout->addWidget(error_);
  bindFrame(card_, 10, false);

  // The callback already runs inside this call, so card_ and error_ must exist by now. Fractions
  // are cut off: a window 1001 wide gives 400 when wide, 300 otherwise.
  onWindowSize(this, [this](QSize window) {
    const int width = static_cast<int>(window.width() * (options_.wide ? 0.40 : 0.30));
    card_->setFixedWidth(width);
    error_->setFixedWidth(width);
    setFixedWidth(width);
  });
}

MainTextField::MainTextField(const FormKey& form, Fields field, MainTextFieldOptions options,
                             QWidget* parent)
    : FormInput(form, field, options.value, parent), options_(std::move(options)) {
  box_ = new QFrame(this);
  box_->setObjectName(QStringLiteral("fieldBox"));
  box_->setFixedHeight(theme::kInputHeight);
  auto* boxLayout = new QHBoxLayout(box_);
  boxLayout->setContentsMargins(2, 0, 2, 0);
  boxLayout->addWidget(edit_);
  edit_->setPlaceholderText(options_.hint);
  edit_->setEchoMode(options_.obscure ? QLineEdit::Password : QLineEdit::Normal);
  edit_->setMinimumHeight(theme::kInputHeight - 4);
  // The signed and decimal types get no validator here. The edit is the validator's parent and
  // deletes it.
  if (options_.keyboardType == KeyboardType::number) {
    edit_->setValidator(new DigitsOnlyValidator(edit_));
  }

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(box_);
  column->addSpacing(theme::kErrorLineGap);
  column->addWidget(error_);

  // The casts give both branches one type, as neither layout pointer converts to the other.
  QBoxLayout* layout = options_.labelAbove ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                           : static_cast<QBoxLayout*>(new QHBoxLayout(this));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Without a label there is no gap either, and label() stays null.
  if (!options_.label.isEmpty()) {
    label_ = new QLabel(options_.label, this);
    label_->setObjectName(QStringLiteral("fieldLabel"));
    label_->setFont(theme::font(15, 600));
    layout->addWidget(label_, 0, options_.labelAbove ? Qt::AlignLeft : Qt::AlignTop);
    if (!options_.labelAbove) {
      // Beside the box, the label centres on the box, whatever the lines under the box hold.
      label_->setFixedHeight(theme::kInputHeight);
      label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    layout->addSpacing(options_.labelAbove ? 8 : 20);
  }
  layout->addLayout(column);
  // Takes the spare width of the row, so label and box stay together at the left.
  if (!options_.labelAbove) layout->addStretch();
  bindFrame(box_, 6, true);

  // The minimum also overrides a given width: width 200 with minimum 300 gives 300. Without a
  // given width, a window of 1280 gives 284 when wide, 320 otherwise.
  onWindowSize(this, [this](QSize window) {
    const int width =
        qMax(options_.minimumWidth,
             options_.width ? *options_.width
                            : static_cast<int>(window.width() / (options_.wide ? 4.5 : 4.0)));
    box_->setFixedWidth(width);
    error_->setFixedWidth(width);
  });
}

InstituteField::InstituteField(const FormKey& form, Fields field, const QString& hint,
                               std::optional<QString> value, bool enabled, QWidget* parent)
    : QWidget(parent) {
  label_ = new QLabel(sendPage::camelToSentence(fieldName(field)), this);
  label_->setFont(theme::font(15, 700));
  MainTextFieldCardOptions options;
  options.wide = true;
  options.hint = hint;
  options.value = std::move(value);
  options.enabled = enabled;
  input_ = new MainTextFieldCard(form, field, options, this);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_, 0, Qt::AlignTop);
  label_->setContentsMargins(0, 10, 0, 0);
  layout->addStretch();
  layout->addWidget(input_);
  // The card inside takes 40 % of the window, so at 1000 the row is 500, the card 400, and 100
  // remains for label and stretch.
  onWindowSize(this, [this](QSize window) { setFixedWidth(window.width() / 2); });
}

}  // namespace pellar::ui
