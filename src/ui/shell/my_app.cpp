/*
 * Sets up the root widget in its constructor: translation, style sheet, font and palette first,
 * then a navigator that fills the window and receives the splash screen.
 */
#include "ui/shell/my_app.h"

#include <QVBoxLayout>

#include "ui/shell/navigator.h"
#include "ui/shell/splash_screen.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/theme.h"

namespace pellar::ui {

MyApp::MyApp(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MyApp"));
  // Dialogs and snack bars are drawn over this widget and so take its look.
  markOverlayHost(this);
  setWindowTitle(QString::fromLatin1(kAppTitle));
  // Set before any screen is built, because screens such as MainPage call translate() in their
  // constructors.
  setCurrentTranslation(StringTranslate{}, locale());
  setStyleSheet(theme::styleSheet());
  setFont(theme::font(15));
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Highlight, theme::primary);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, theme::primary);
  p.setColor(QPalette::WindowText, theme::text);
  p.setColor(QPalette::Text, theme::text);
  p.setColor(QPalette::ButtonText, theme::text);
  setPalette(p);
  // Without this, the widget would not fill itself with the palette's white when placed inside
  // another one.
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  navigator_ = new Navigator(this);
  layout->addWidget(navigator_);
  navigator_->push(new SplashScreen(navigator_));
}

}  // namespace pellar::ui
