/*
 * Builds the login form and turns a typed password into an open onboarding page. The mode given at
 * construction decides which fields are shown and which coroutine proceed() awaits: one stores a
 * new password, the other checks the typed one against the credential store. While the store
 * works, running_ blocks a second run and the button shows busy. Afterwards a failure is shown at
 * the password field, and success leads to openOnboarding().
 */
#include "ui/accounts/login_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "ui/accounts/account_rules.h"
#include "ui/accounts/create_account.h"
#include "ui/forms/form.h"
#include "ui/language/string_translate.h"
#include "ui/shell/navigator.h"
#include "ui/shell/sections.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/text_inputs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"
#include "wallet/security/password.h"

namespace pellar::ui {

namespace {

constexpr char kPasswordNotStored[] =
    "The password could not be stored in the system's credential store";
constexpr char kPasswordExists[] =
    "A password is already set on this computer: start PellarX again to enter it";
// Shown when the check ran and the answer was no; a store that failed to answer gives its own
// message instead.
constexpr char kPasswordIncorrect[] = "Password Incorrect";
constexpr char kStoredPasswordNote[] =
    "A password is already set for PellarX on this computer. Enter it to add an account here.";

}  // namespace

SplashPanel::SplashPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("splashPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(imageLabel(QStringLiteral("logo-white"), QSize(160, 160), this), 0,
                    Qt::AlignCenter);
}

// The picture covers the whole panel with its proportions kept, so whatever does not fit is cut
// off. A square picture on a panel of 400 by 800, for example, is drawn at 800 by 800 and loses
// 400 of its width.
void SplashPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QSvgRenderer renderer(QStringLiteral(":/assets/splashbg.svg"));
  renderer.setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
  renderer.render(&painter, rect());
}

// One class serves both start screens; the mode passed here is the whole difference between them.
PELLAR_UI_START_SCREEN(firstRun, [](QWidget* parent) -> QWidget* {
  return new LoginScreen(LoginScreen::Mode::createPassword, parent);
});
PELLAR_UI_START_SCREEN(storedPassword, [](QWidget* parent) -> QWidget* {
  return new LoginScreen(LoginScreen::Mode::enterPassword, parent);
});

LoginScreen::LoginScreen(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  setObjectName(QStringLiteral("LoginScreen"));
  form_ = new Form(this);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new SplashPanel(this), 1);

  auto* right = new QWidget(this);
  right->setObjectName(QStringLiteral("loginForm"));
  setBackground(right, Qt::white);
  row->addWidget(right, 1);

  auto* outer = new QVBoxLayout(right);
  outer->setContentsMargins(48, 40, 48, 40);
  outer->addStretch(2);
  outer->addWidget(imageLabel(QStringLiteral("pellarx-color"), QSize(290, 0), right), 0,
                   Qt::AlignHCenter);
  outer->addSpacing(44);
  // The labels, fields and button share the fields' width, so their edges line up.
  auto* column = new FormColumn(right);
  outer->addWidget(column, 0, Qt::AlignHCenter);
  outer->addStretch(3);
  QVBoxLayout* layout = column->column();

  // Appends a label and an obscured input to the column, so the order of the calls is the order on
  // the screen. The input registers with form_ under the given field, which is how the proceed
  // coroutines find its text.
  auto addField = [&](const char* label, Fields field) {
    layout->addWidget(fieldLabel(translate(label), column));
    MainTextFieldCardOptions options;
    options.obscure = true;
    auto* input = new MainTextFieldCard(form_, field, options, column);
    layout->addWidget(input);
    return input;
  };
  // Made before the fields because both modes use it, and added to the layout after them. Qt's
  // default tab order follows creation, which would put the button first; the setTabOrder calls
  // below correct that.
  auto* proceedRow = new ProceedButton([this] { proceed(); }, column);
  proceed_ = proceedRow->button();

  if (mode_ == Mode::enterPassword) {
    auto* password = addField("Enter Your Password", Fields::password);
    QLabel* note = textLabel(translate(kStoredPasswordNote), 14, column);
    note->setObjectName(QStringLiteral("storedPasswordNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::mutedText)));
    // Apart from the field's own message lines, so it does not read as one of them.
    layout->addSpacing(10);
    layout->addWidget(note);
    layout->addSpacing(8);
    layout->addWidget(proceedRow);
    connect(password->lineEdit(), &QLineEdit::returnPressed, this, [this] { proceed(); });
    QWidget::setTabOrder(password->lineEdit(), proceed_);
    return;
  }

  auto* password = addField("Create Password", Fields::password);
  auto* confirm = addField("Confirm Password", Fields::confirmPassword);
  layout->addSpacing(8);
  layout->addWidget(proceedRow);

  // Enter walks through the form: from the first field to the second, and from there to proceed().
  connect(password->lineEdit(), &QLineEdit::returnPressed, confirm->lineEdit(),
          [confirm] { confirm->lineEdit()->setFocus(); });
  connect(confirm->lineEdit(), &QLineEdit::returnPressed, this, [this] { proceed(); });
  QWidget::setTabOrder(password->lineEdit(), confirm->lineEdit());
  QWidget::setTabOrder(confirm->lineEdit(), proceed_);
}

// The button and the Enter key both lead here, so a second press can arrive while the store is
// still working. Nothing suspends between this check and the line that sets running_, so two runs
// cannot overlap.
QCoro::Task<void> LoginScreen::proceed() {
  if (running_) co_return;
  if (mode_ == Mode::enterPassword) {
    co_await proceedWithStoredPassword();
  } else {
    co_await proceedWithNewPassword();
  }
}

// The new page is parented to the navigator, not to this screen. Without a navigator no page is
// pushed, but proceeded() is still emitted.
void LoginScreen::openOnboarding(const QString& password) {
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->push(new CreateAccount(password, navigator));
  }
  emit proceeded();
}

QCoro::Task<void> LoginScreen::proceedWithNewPassword() {
  QPointer<LoginScreen> self(this);
  FormKey key(form_);
  form_->validate();
  if (form::multiEmptyFieldCheck(key, {Fields::password, Fields::confirmPassword})) co_return;
  if (!newPasswordAccepted(key)) co_return;
  const QString password = form::fieldData(key, Fields::password).value_or(QString());
  running_ = true;
  proceed_->setBusy(true);
  bool stored = false;
  bool existing = false;
  try {
    stored = co_await data::storePasswordFirst(password);
    // Refused because a password was set meanwhile (another PellarX): it is never replaced.
    if (!stored) existing = co_await data::hasPassword();
  } catch (const std::exception&) {
    // An exception from either call lands here. If storing was refused and hasPassword() then
    // threw, existing is still false, so the user gets the general "could not be stored" message.
    stored = false;
  }
  // The screen may have been destroyed during the wait, so no member may be touched before this
  // test.
  if (!self) co_return;
  running_ = false;
  proceed_->setBusy(false);
  if (!stored) {
    // Onboarding needs the salt that was to be stored with the password.
    form::invalidField(key, Fields::password,
                       QString::fromLatin1(existing ? kPasswordExists : kPasswordNotStored));
    co_return;
  }
  openOnboarding(password);
}

QCoro::Task<void> LoginScreen::proceedWithStoredPassword() {
  QPointer<LoginScreen> self(this);
  FormKey key(form_);
  form_->validate();
  if (form::multiEmptyFieldCheck(key, {Fields::password})) co_return;
  const QString password = form::fieldData(key, Fields::password).value_or(QString());
  running_ = true;
  proceed_->setBusy(true);
  bool correct = false;
  QString failure;
  try {
    correct = co_await data::passwordCorrect(password);
    // A password stored by an older program that stopped before its salt was written.
    if (correct) co_await data::ensureSalt();
  } catch (const std::exception& e) {
    // Needed when passwordCorrect() said yes and ensureSalt() then threw: correct is already true
    // at that point, and leaving it so would open the onboarding without a salt.
    correct = false;
    failure = QString::fromUtf8(e.what());  // the store's fixed messages carry no secret
  }
  if (!self) co_return;
  running_ = false;
  proceed_->setBusy(false);
  if (!correct) {
    // An empty failure means the store answered and the password did not match.
    form::invalidField(key, Fields::password,
                       failure.isEmpty() ? QString::fromLatin1(kPasswordIncorrect) : failure);
    co_return;
  }
  openOnboarding(password);
}

}  // namespace pellar::ui
