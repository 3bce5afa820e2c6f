#pragma once

#include <QString>

namespace pellar::ui::sendPage {

// The label of a field name: a space before every upper-case A to Z that is not the first
// character, then the first character in upper case ("debitorPartyName" -> "Debitor Party
// Name").
QString camelToSentence(const QString& text);

}  // namespace pellar::ui::sendPage
