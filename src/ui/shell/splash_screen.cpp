#include "ui/shell/splash_screen.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/common/error.h"
#include "ui/shell/main_page.h"
#include "ui/shell/navigator.h"
#include "ui/shell/sections.h"
#include "ui/widgets/fatal.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/progress_indicator.h"
#include "ui/widgets/theme.h"
#include "wallet/security/password.h"

namespace pellar::ui {

namespace {
constexpr int kFailureWidth = 560;
}

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SplashScreen"));
  setBackground(this, Qt::white);

  auto* layout = new QVBoxLayout(this);
  waiting_ = new ProgressIndicator(theme::primary, this);
  waiting_->setFixedSize(48, 48);
  layout->addStretch();
  layout->addWidget(waiting_, 0, Qt::AlignCenter);
  failureIcon_ = new QLabel(this);
  failureIcon_->setPixmap(
      theme::tintedAsset(QStringLiteral("lock"), QSize(56, 56), theme::primary, 2.0));
  failureIcon_->hide();
  layout->addWidget(failureIcon_, 0, Qt::AlignCenter);
  layout->addSpacing(16);
  failure_ = new QLabel(this);
  failure_->setObjectName(QStringLiteral("splashFailure"));
  failure_->setFont(theme::font(20, 500));
  failure_->setWordWrap(true);
  failure_->setAlignment(Qt::AlignCenter);
  failure_->hide();
  layout->addWidget(failure_, 0, Qt::AlignCenter);
  layout->addStretch();

  // Routing replaces this screen, so it waits until the screen is in the navigation stack.
  QTimer::singleShot(0, this, [this] { decide(); });
}

QString SplashScreen::failure() const {
  return failure_->isVisible() ? failure_->text() : QString();
}

void SplashScreen::showFailure(const QString& message) {
  waiting_->hide();
  failure_->setText(message);
  // A wrapped line gets the height of its lines at a fixed width, so that none is cut.
  const int width = qMax(200, qMin(kFailureWidth, this->width() - 48));
  failure_->setFixedSize(width, failure_->heightForWidth(width));
  failureIcon_->show();
  failure_->show();
}

QCoro::Task<void> SplashScreen::decide() {
  QPointer<SplashScreen> self(this);
  data::SetupState state = data::SetupState::noPassword;
  try {
    state = co_await data::setupState();
  } catch (const std::exception& e) {
    if (!self) co_return;
    if (reportIfFatal(this, e)) co_return;
    // The check is made once: the message stays until the user starts the program again.
    showFailure(QString::fromUtf8(e.what()));
    co_return;
  }
  if (!self) co_return;
  Navigator* navigator = Navigator::of(this);
  const bool loggedIn = state == data::SetupState::complete;
  emit decided(loggedIn);
  if (!navigator) co_return;
  if (loggedIn) {
    navigator->replace(new MainPage(navigator));
  } else {
    // A stored password is asked for, never replaced: its keys may belong to another folder.
    const StartScreen which = state == data::SetupState::passwordOnly ? StartScreen::storedPassword
                                                                      : StartScreen::firstRun;
    if (SectionScreenFactory screen = startScreen(which)) navigator->replace(screen(navigator));
  }
}

}  // namespace pellar::ui
