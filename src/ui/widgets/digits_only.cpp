/*
 * Filters an edit in place instead of refusing it, so even text without a digit is Acceptable, as
 * an empty string.
 */
#include "ui/widgets/digits_only.h"

namespace pellar::ui {

QValidator::State DigitsOnlyValidator::validate(QString& input, int& pos) const {
  QString kept;
  kept.reserve(input.size());
  int newPos = 0;
  for (int i = 0; i < input.size(); ++i) {
    const QChar c = input.at(i);
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      kept.append(c);
      // Only kept digits before the cursor count: "1.5" with the cursor at 2 gives "15" and 1.
      if (i < pos) ++newPos;
    }
  }
  input = kept;
  pos = newPos;
  return Acceptable;
}

}  // namespace pellar::ui
