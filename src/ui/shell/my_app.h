#pragma once

// The root application: it fixes the title, the locale and the translation table, sets the
// look, and opens the navigation stack on the splash screen.

#include <QWidget>

#include "ui/language/string_translate.h"
#include "ui/widgets/theme.h"

namespace pellar::ui {

class Navigator;

class MyApp : public QWidget {
  Q_OBJECT

 public:
  explicit MyApp(QWidget* parent = nullptr);

  Navigator* navigator() const { return navigator_; }
  static AppLocale locale() { return {QStringLiteral("en"), QStringLiteral("UK")}; }
  static AppLocale fallbackLocale() { return {QStringLiteral("en"), QStringLiteral("US")}; }

 private:
  Navigator* navigator_;
};

}  // namespace pellar::ui
