/*
 * Builds the notice for a repaired box and opens it. showDamagedBoxNotice waits for the event
 * loop, picks the widget to cover and creates the dialog there. The constructor splits the text of
 * damagedBoxText into message and path and sizes the card by the path; elide then fits the path
 * into its label, again through eventFilter whenever that label is resized.
 */
#include "ui/app/damaged_box_notice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/accounts/account_rules.h"
#include "ui/language/string_translate.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/clipboard.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"

namespace pellar::ui {

namespace {
constexpr int kNarrowestCard = 520;
constexpr int kWidestCard = 880;
// The path box's margins, the copy button and the gap beside it.
constexpr int kAroundPath = 14 + 6 + 34 + 12;
}  // namespace

// The path must stay last in the text, since the constructor cuts it off by its length. Both
// values go into one arg call, so a "%2" inside the box name is not taken for a placeholder.
QString damagedBoxText(const store::Damage& damage) {
  return QStringLiteral(
             "PellarX found its data file \"%1\" damaged and repaired it: the entries stored "
             "before the damage are kept, the rest could not be read.\n\nThe damaged file was "
             "kept whole, unchanged, as:\n%2")
      .arg(QString::fromStdString(damage.box),
           QString::fromStdU16String(damage.keptCopy.u16string()));
}

DamagedBoxNotice::DamagedBoxNotice(QWidget* context, const store::Damage& damage)
    : ModalDialog(context, false),
      text_(damagedBoxText(damage)),
      path_(QString::fromStdU16String(damage.keptCopy.u16string())) {
  setObjectName(QStringLiteral("damagedBoxMessage"));
  auto* layout = new QVBoxLayout(card());
  layout->setContentsMargins(32, 28, 32, 24);
  layout->setSpacing(14);
  auto* mark = new QLabel(card());
  mark->setObjectName(QStringLiteral("warningMark"));
  mark->setPixmap(theme::tintedAsset(QStringLiteral("info"), QSize(44, 44), theme::pending, 2.0));
  mark->setAlignment(Qt::AlignCenter);
  layout->addWidget(mark, 0, Qt::AlignHCenter);

  // The text up to the path; the path has a box of its own.
  auto* message = new QLabel(text_.left(text_.size() - path_.size()).trimmed(), card());
  message->setObjectName(QStringLiteral("noticeText"));
  message->setWordWrap(true);
  message->setFont(theme::font(15));
  message->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::text)));
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(message);

  auto* box = new QFrame(card());
  box->setObjectName(QStringLiteral("keptPath"));
  // The selector names the box because QLabel is itself a QFrame: a bare QFrame rule would also
  // style the path label inside.
  box->setStyleSheet(QStringLiteral("QFrame#keptPath { background: %1; border-radius: 8px; }")
                         .arg(theme::css(theme::successBox)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(14, 6, 6, 6);
  pathLabel_ = new QLabel(box);
  pathLabel_->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 11));
  pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // An explicit minimum replaces the one QLabel derives from its text, so a long path cannot keep
  // the label from shrinking.
  pathLabel_->setMinimumWidth(120);
  pathLabel_->setToolTip(path_);
  row->addWidget(pathLabel_, 1);
  copy_ = iconButton(
      QStringLiteral("copy"), theme::primary, QStringLiteral("Copy"),
      [this] {
        clipboard::copy(path_);
        SnackBar::show(this, QString::fromLatin1(kCopiedToClipboard),
                       std::chrono::milliseconds(500));
      },
      box, 34);
  setEnterConfirms(copy_);
  row->addWidget(copy_);
  layout->addWidget(box);

  MainButtonStyle style;
  style.background = theme::primary;
  ok_ = new MainButton(
      translate("Ok"), [this] { dismiss(); }, style, card());
  ok_->setFixedSize(120, 40);
  layout->addWidget(ok_, 0, Qt::AlignHCenter);
  setInitialFocus(ok_);
  setConfirmAction([this] { dismiss(); });

  // Wide enough for the whole path where the window allows it.
  const int needed =
      QFontMetrics(pathLabel_->font()).horizontalAdvance(path_) + 64 + kAroundPath + 4;
  // The parent's width less 64 overrules both card limits. With a parent 1100 wide and a path of
  // 600, needed is 600 + 64 + 66 + 4 = 734, and the card takes it; with a parent 500 wide the card
  // gets 436.
  const int widest = qMin(kWidestCard, parentWidget()->width() - 64);
  card()->setFixedWidth(qMax(qMin(kNarrowestCard, widest), qMin(needed, widest)));
  elide(card()->width() - 64 - kAroundPath);
  pathLabel_->installEventFilter(this);
}

// Cuts from path_, not from the text now in the label, so a label that grows shows more of the
// path again. The room can be negative in a tiny window, hence the floor of 1.
void DamagedBoxNotice::elide(int room) {
  pathLabel_->setText(
      QFontMetrics(pathLabel_->font()).elidedText(path_, Qt::ElideMiddle, qMax(1, room)));
}

bool DamagedBoxNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pathLabel_ && event->type() == QEvent::Resize)
    elide(pathLabel_->contentsRect().width());
  return ModalDialog::eventFilter(watched, event);
}

void showDamagedBoxNotice(QWidget* context, const store::Damage& damage) {
  // The widget may be gone when the timer fires, and the caller's damage too, so one is guarded
  // and the other copied.
  QPointer<QWidget> guard(context);
  QTimer::singleShot(0, [guard, damage] {
    if (!guard) return;
    // Over the application, like every other dialog, once it is there.
    QWidget* over = guard->window()->findChild<MyApp*>();
    (new DamagedBoxNotice(over ? over : guard.data(), damage))->open();
  });
}

}  // namespace pellar::ui
