#pragma once

// The first screen: it asks once whether set-up is complete (a password and at least one
// account) and puts the main page or the login screen in its own place. While it waits it
// shows a progress indicator; when the credential store is locked or missing it says so
// instead of offering a first run.

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QWidget>

namespace pellar::ui {

class SplashScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SplashScreen(QWidget* parent = nullptr);

  // The message shown when the check failed (empty while waiting or after routing).
  QString failure() const;

 signals:
  void decided(bool loggedIn);

 private:
  QCoro::Task<void> decide();
  void showFailure(const QString& message);

  QWidget* waiting_;
  QLabel* failureIcon_;
  QLabel* failure_;
};

}  // namespace pellar::ui
