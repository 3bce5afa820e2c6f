#include "ui/widgets/secret_text.h"

#include "ui/forms/form.h"

namespace pellar::ui::secret {

void wipe(QString& text) {
  if (text.isEmpty()) return;
  // In the shared buffer itself: detaching first (data()) would wipe a fresh copy only.
  if (text.data_ptr().d_ptr()) {
    volatile char16_t* p =
        const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.constData()));
    for (qsizetype i = 0; i < text.size(); ++i) p[i] = 0;
  }
  text.clear();
}

void wipe(std::optional<QString>& text) {
  if (text) wipe(*text);
  text.reset();
}

void wipe(QStringList& texts) {
  for (qsizetype i = 0; i < texts.size(); ++i) {
    QString shared = texts.at(i);
    wipe(shared);
  }
  texts.clear();
}

void wipeField(const FormKey& form, Fields field, QLineEdit* input) {
  if (input) {
    QString shown = input->text();
    wipe(shown);
    // setText, unlike clear, also drops the undo history.
    input->setText(QString());
  }
  if (Form* state = form.currentState()) {
    const QString name = fieldName(field);
    std::optional<QString> value = state->value(name);
    wipe(value);
    if (state->hasField(name)) state->setValue(name, QString());
  }
}

}  // namespace pellar::ui::secret
