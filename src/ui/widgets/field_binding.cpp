#include "ui/widgets/field_binding.h"

#include <QScrollArea>

#include <QBoxLayout>
#include <QEvent>

#include "ui/forms/rules.h"
#include "ui/widgets/theme.h"

namespace pellar::ui {

namespace {

// The layout that holds `widget`, searched from `layout` down, with the widget's index in it.
std::pair<QBoxLayout*, int> boxHolding(QLayout* layout, QWidget* widget) {
  if (!layout) return {nullptr, -1};
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget) return {qobject_cast<QBoxLayout*>(layout), i};
    if (auto found = boxHolding(item->layout(), widget); found.first) return found;
  }
  return {nullptr, -1};
}

// The rule line's height for its text at its width. A word-wrapped label only asks for its
// height for a given width, which the grids of the forms do not ask: sized by its hint, a rule
// of two lines pushed the lines above it up under the input's box.
void fitRuleLine(QLabel* rule) {
  rule->setFixedHeight(rule->text().isEmpty() ? 0 : rule->heightForWidth(rule->width()));
}

// Keeps the rule line as wide as the error line above it, and as high as its text.
class SameWidth : public QObject {
 public:
  SameWidth(QLabel* source, QLabel* follower) : QObject(follower), follower_(follower) {
    source->installEventFilter(this);
    follower->setFixedWidth(source->width());
    fitRuleLine(follower);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      follower_->setFixedWidth(static_cast<QWidget*>(watched)->width());
      fitRuleLine(follower_);
    }
    return false;
  }

 private:
  QLabel* follower_;
};

// A grey line right under the error line, in the same layout; hidden while it says nothing.
QLabel* attachRuleLine(QLabel* error) {
  if (!error || !error->parentWidget()) return nullptr;
  auto [box, index] = boxHolding(error->parentWidget()->layout(), error);
  if (!box) return nullptr;
  auto* rule = new QLabel(error->parentWidget());
  rule->setObjectName(QStringLiteral("ruleText"));
  rule->setFont(theme::font(11));
  rule->setWordWrap(true);
  rule->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  rule->setStyleSheet(
      QStringLiteral("color: %1; padding-left: 4px;").arg(theme::css(theme::mutedText)));
  rule->hide();
  box->insertWidget(index + 1, rule);
  new SameWidth(error, rule);
  return rule;
}

}  // namespace

FieldBinding::FieldBinding(const FormKey& form, Fields field, QLineEdit* input, QLabel* error,
                           std::optional<QString> initialValue)
    : QObject(input), form_(form), field_(field), input_(input), error_(error) {
  text_ = [input] { return input->text(); };
  setText_ = [input](const QString& text) { input->setText(text); };
  // textEdited: the user's typing only, not the form's own setText.
  connect(input, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (Form* f = form_.currentState()) f->setTypedValue(name(), text);
  });
  bind(std::move(initialValue));
}

FieldBinding::FieldBinding(const FormKey& form, Fields field, QPlainTextEdit* input, QLabel* error,
                           std::optional<QString> initialValue)
    : QObject(input), form_(form), field_(field), input_(input), error_(error) {
  text_ = [input] { return input->toPlainText(); };
  setText_ = [input](const QString& text) { input->setPlainText(text); };
  connect(input, &QPlainTextEdit::textChanged, this, [this, input] {
    if (settingText_) return;
    if (Form* f = form_.currentState()) f->setTypedValue(name(), input->toPlainText());
  });
  bind(std::move(initialValue));
}

void FieldBinding::bind(std::optional<QString> initialValue) {
  input_->setObjectName(fieldName(field_));
  rule_ = attachRuleLine(error_);
  Form* state = form_.currentState();
  if (!state) return;
  state->addField(field_, initialValue);
  showValue();
  showError();
  connect(state, &Form::valueChanged, this, [this](const QString& changed) {
    if (changed == name()) showValue();
  });
  connect(state, &Form::errorChanged, this, [this](const QString& changed) {
    if (changed == name()) showError();
  });
  connect(state, &Form::focusRequested, this, [this](const QString& changed) {
    if (changed != name()) return;
    input_->setFocus(Qt::OtherFocusReason);
    // A form taller than its screen scrolls: the input and its error line come into view.
    QWidget* shown = error_ ? static_cast<QWidget*>(error_->parentWidget()) : input_;
    for (QWidget* w = input_->parentWidget(); w; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        if (scroll->widget() && scroll->widget()->isAncestorOf(shown)) {
          scroll->ensureWidgetVisible(shown, 8, 24);
        }
      }
    }
  });
}

FieldBinding::~FieldBinding() {
  if (Form* state = form_.currentState()) state->removeField(name());
}

void FieldBinding::showValue() {
  const Form* state = form_.currentState();
  if (!state) return;
  const QString text = state->value(name()).value_or(QString());
  if (text_() == text) return;
  settingText_ = true;
  setText_(text);
  settingText_ = false;
}

void FieldBinding::showError() {
  const Form* state = form_.currentState();
  if (!state) return;
  const std::optional<QString> error = state->errorText(name());
  if (error_) error_->setText(error.value_or(QString()));
  if (rule_) {
    const QString rule = error ? rules::ruleFor(field_, *error) : QString();
    rule_->setText(rule);
    fitRuleLine(rule_);
    rule_->setVisible(!rule.isEmpty());
  }
  input_->setProperty("hasError", error.has_value());
  emit errorShown(error.has_value());
}

}  // namespace pellar::ui
