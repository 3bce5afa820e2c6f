/*
 * Turns field names into labels; each capital is split off by itself, so "bankBIC" becomes "Bank B
 * I C".
 */
#include "ui/forms/camel_to_sentence.h"

namespace pellar::ui::sendPage {

QString camelToSentence(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (i > 0 && c >= QLatin1Char('A') && c <= QLatin1Char('Z')) out.append(QLatin1Char(' '));
    out.append(c);
  }
  if (!out.isEmpty()) out[0] = out.at(0).toUpper();
  return out;
}

}  // namespace pellar::ui::sendPage
