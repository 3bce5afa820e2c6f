#pragma once

// The translation table of the screens' fixed texts and the lookup that shows them. The
// table holds one locale key, "en_Uk"; every screen label goes through translate().

#include <optional>

#include <QMap>
#include <QString>

namespace pellar::ui {

struct AppLocale {
  QString language;
  QString country;
};

class StringTranslate {
 public:
  // Locale key ("en_Uk") to the table of that locale: text to displayed text.
  const QMap<QString, QMap<QString, QString>>& keys() const;
};

// The lookup rule: the entry of "<language>_<country>" when it holds the text, else the
// first locale key whose language part equals the locale's language and holds the text,
// else the text itself (also with no locale).
using TranslationKeys = QMap<QString, QMap<QString, QString>>;
QString lookupTranslation(const TranslationKeys& keys, const std::optional<AppLocale>& locale,
                          const QString& text);
QString lookupTranslation(const StringTranslate& table, const std::optional<AppLocale>& locale,
                          const QString& text);

// The application's current table and locale (set by MyApp); translate() uses them.
void setCurrentTranslation(StringTranslate table, std::optional<AppLocale> locale);
QString translate(const QString& text);
inline QString translate(const char* text) {
  return translate(QString::fromUtf8(text));
}

}  // namespace pellar::ui
