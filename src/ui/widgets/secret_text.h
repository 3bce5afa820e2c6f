#pragma once

// Plain copies of a secret (a private key's WIF text, a password) that the screens hold, wiped
// once used, as the vault wipes its own: the characters are overwritten in place before the
// buffer is released. A QString shares one buffer among its copies, so wiping one copy wipes
// the text for every holder of that buffer (the dialog's result, the form's value, the input);
// a copy taken with its own buffer has to be wiped by its holder.
//
// What stays out of reach: the single characters Qt's line edit keeps for undo while the
// text is typed, and the earlier, shorter texts each keystroke left behind.

#include <optional>

#include <QLineEdit>
#include <QString>
#include <QStringList>

#include "ui/forms/fields.h"
#include "ui/forms/form_model.h"

namespace pellar::ui::secret {

// Overwrites the text's characters in the buffer it shares and empties it. A text without a
// buffer of its own (a literal) is only emptied.
void wipe(QString& text);
void wipe(std::optional<QString>& text);
void wipe(QStringList& texts);

// Wipes what a bound input and its form field hold for `field` and empties both; the input's
// undo history goes with its text.
void wipeField(const FormKey& form, Fields field, QLineEdit* input);

// Wipes `text` when it goes out of scope (a coroutine that ends early, an exception).
class WipeOnExit {
 public:
  explicit WipeOnExit(QString& text) : text_(&text) {}
  explicit WipeOnExit(std::optional<QString>& text) : optional_(&text) {}
  ~WipeOnExit() {
    if (text_) wipe(*text_);
    if (optional_) wipe(*optional_);
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  QString* text_ = nullptr;
  std::optional<QString>* optional_ = nullptr;
};

}  // namespace pellar::ui::secret
