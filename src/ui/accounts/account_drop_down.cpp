/*
 * Reads the stored accounts asynchronously and shows them as a closed face with a popup list, with
 * balances on request. The constructor builds a waiting page and the face in one stack and ends by
 * starting load(), which fills accounts_, brings the face forward and emits loaded(). The rows
 * come from accounts_, the search text and balanceByKey_, so a change to any of them while the
 * list is open calls for another fillList(). A click or Enter ends in choose(), which updates the
 * face and runs the callback. load() and loadBalances() can resume after the widget is gone, so
 * they test a QPointer before touching members again.
 */
#include "ui/accounts/account_drop_down.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "ui/language/string_translate.h"
#include "ui/widgets/fatal.h"
#include "ui/widgets/modal_dialog.h"
#include "ui/widgets/progress_indicator.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"
#include "wallet/electrum/client_details.h"
#include "wallet/records/boxes.h"
#include "wallet/security/vault.h"
#include "wallet/status/connection_monitor.h"

namespace pellar::ui {

QCoro::Task<AccountList> listAccounts() {
  co_return co_await data::getEncPrivateKeys();
}

// The plus sign is added here for a gain; for a loss the prefix is empty, so the minus comes with
// the formatted number. An unconfirmed amount of zero leaves the confirmed text alone.
QString balanceEntryText(const status::AccountBalance& balance) {
  QString text = status::coinsText(balance.confirmed);
  if (balance.unconfirmed != 0) {
    text += QStringLiteral(" (%1%2 pending)")
                .arg(balance.unconfirmed > 0 ? QStringLiteral("+") : QString(),
                     QString::fromStdString(status::formatCoins(balance.unconfirmed)));
  }
  return text;
}

namespace {

// One past Qt::UserRole, which fillList() uses for the storage key, so an item carries both.
constexpr int kBalanceRole = Qt::UserRole + 1;

// An entry's balance, right-aligned after its name.
class BalanceDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The base class draws the row first, so the balance lies over its background and highlight.
  // Rows without the role, or with an empty text, keep the plain look.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QString balance = index.data(kBalanceRole).toString();
    if (balance.isEmpty()) return;
    painter->save();
    QFont font = option.font;
    // A font of 14 pixels gives 12 here. QFont reports -1 for a font sized in points, and the
    // lower bound then gives 11.
    font.setPixelSize(qMax(11, font.pixelSize() - 2));
    painter->setFont(font);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(selected ? QColor(Qt::white) : theme::mutedText);
    painter->drawText(option.rect.adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter,
                      balance);
    painter->restore();
  }
};

}  // namespace

QString accountEntryText(const records::PrivateKey& account) {
  // left(8) returns a shorter address whole; the dots are added either way.
  return QString::fromStdString(account.name) + QStringLiteral(" (") +
         QString::fromStdString(account.address).left(8) + QStringLiteral("...)");
}

// The order matters at the end: a QCoro task runs at once up to its first suspension, so load()
// comes last, when the widgets it touches exist.
AccountDropDown::AccountDropDown(OnSelected onSelected, bool large, QWidget* parent)
    : QWidget(parent), onSelected_(std::move(onSelected)), large_(large) {
  setObjectName(QStringLiteral("AccountDropDown"));
  const int fontSize = large_ ? 20 : 14;
  const int height = large_ ? 50 : 40;
  setFixedHeight(height);

  auto* stack = new QStackedLayout(this);
  auto* waiting = new QWidget(this);
  auto* waitingLayout = new QHBoxLayout(waiting);
  waitingLayout->setContentsMargins(0, 0, 0, 0);
  progress_ = new ProgressIndicator(theme::primary, waiting);
  progress_->setFixedSize(height - 14, height - 14);
  waitingLayout->addWidget(progress_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  // The first page added to a QStackedLayout is the current one, so the progress indicator shows
  // until load() switches to face_.
  stack->addWidget(waiting);

  face_ = new QPushButton(this);
  face_->setObjectName(QStringLiteral("accountDropDownFace"));
  face_->setCursor(Qt::PointingHandCursor);
  face_->setAccessibleName(translate("Select Account"));
  face_->setStyleSheet(
      QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 8px; }"
                     "QPushButton:hover { border-color: %2; }"
                     "QPushButton:focus { outline: none; border: 2px solid %2; }")
          .arg(theme::css(theme::divider), theme::css(theme::secondary)));
  auto* faceLayout = new QHBoxLayout(face_);
  faceLayout->setContentsMargins(14, 0, 12, 0);
  faceText_ = new QLabel(face_);
  faceText_->setFont(theme::font(fontSize));
  // The labels lie on top of the button; letting the mouse through keeps the whole face clickable
  // and its hover style working.
  faceText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The face keeps its width; a longer text is cut with an ellipsis.
  faceText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The room for the text is known only after layout, so each resize of the label cuts the text
  // anew in eventFilter().
  faceText_->installEventFilter(this);
  setFaceText(translate("Select Account"), theme::mutedText);
  faceLayout->addWidget(faceText_, 1);
  faceBalance_ = new QLabel(face_);
  faceBalance_->setObjectName(QStringLiteral("accountBalance"));
  faceBalance_->setFont(theme::font(qMax(12, fontSize - 2), 600));
  faceBalance_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::primary)));
  faceBalance_->setAttribute(Qt::WA_TransparentForMouseEvents);
  faceBalance_->hide();
  faceLayout->addWidget(faceBalance_);
  auto* chevron = new QLabel(face_);
  chevron->setPixmap(
      theme::tintedAsset(QStringLiteral("chevron-down"), QSize(20, 20), theme::primary, 2.0));
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  faceLayout->addWidget(chevron);
  connect(face_, &QPushButton::clicked, this, &AccountDropDown::openList);
  stack->addWidget(face_);

  // A Qt::Popup window closes by itself on a click outside it, without closeList(); eventFilter()
  // therefore does the tidying on the Hide event, which covers both ways.
  popup_ = new QFrame(this, Qt::Popup);
  popup_->setObjectName(QStringLiteral("accountDropDownList"));
  popup_->setStyleSheet(
      QStringLiteral("QFrame#accountDropDownList { background: white; border: 1px solid %1; "
                     "border-radius: 8px; }"
                     "QListWidget { border: none; outline: none; }"
                     "QListWidget::item { padding: 8px 10px; border-radius: 6px; }"
                     "QListWidget::item:hover { background: %2; }"
                     "QListWidget::item:selected { background: %3; color: white; }")
          .arg(theme::css(theme::divider), theme::css(theme::container),
               theme::css(theme::primary)));
  auto* popupLayout = new QVBoxLayout(popup_);
  popupLayout->setContentsMargins(8, 8, 8, 8);
  popupLayout->setSpacing(6);
  search_ = new QLineEdit(popup_);
  search_->setObjectName(QStringLiteral("accountSearch"));
  search_->setPlaceholderText(translate("Search For Account Name"));
  search_->setFont(theme::font(14));
  search_->setFixedHeight(36);
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 6px; }")
                             .arg(theme::css(theme::container)));
  popupLayout->addWidget(search_);
  list_ = new QListWidget(popup_);
  list_->setFont(theme::font(fontSize));
  // The view does not take ownership of a delegate, so the list is given as its parent.
  list_->setItemDelegate(new BalanceDelegate(list_));
  popupLayout->addWidget(list_);
  connect(search_, &QLineEdit::textChanged, this, &AccountDropDown::fillList);
  // Enter takes the highlighted row (see eventFilter); a click takes the row clicked.
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { choose(item->data(Qt::UserRole).toString()); });
  search_->installEventFilter(this);
  list_->installEventFilter(this);
  popup_->installEventFilter(this);

  // A window 900 wide gives 400 for the large form and 257 for the small one, the fraction being
  // cut.
  onWindowSize(this, [this](QSize window) {
    setFixedWidth(static_cast<int>(window.width() / (large_ ? 2.25 : 3.5)));
  });
  load();
}

AccountDropDown::~AccountDropDown() = default;

// Serves the first reading and refresh() alike. An ordinary failure carries on with an empty list:
// accounts_ is set, the face shows the message and loaded() is still emitted. A failure that
// reportIfFatal() takes over returns early instead, leaving accounts_ as it was.
QCoro::Task<void> AccountDropDown::load() {
  QPointer<AccountDropDown> self(this);
  AccountList accounts;
  try {
    accounts = co_await listAccounts();
  } catch (const std::exception& e) {
    // Checked before the report, which takes this widget as its context.
    if (!self) co_return;
    if (reportIfFatal(this, e)) co_return;
    failure_ = QString::fromUtf8(e.what());
    setFaceText(failure_, theme::error);
  }
  if (!self) co_return;
  accounts_ = std::move(accounts);
  // The choice is matched by storage key, since the name on the face may be what has changed. If
  // the key is no longer in the list, the face is left as it is.
  if (chosen_) {
    for (const auto& account : *accounts_) {
      if (QString::fromStdString(account->key) == *chosen_)
        setFaceText(accountEntryText(*account), theme::text);
    }
  }
  if (isListOpen()) fillList();
  progress_->stop();
  static_cast<QStackedLayout*>(layout())->setCurrentWidget(face_);
  emit loaded();
  // showBalances() may have been called before there were accounts; the reading it could not start
  // begins here.
  if (balances_) loadBalances();
}

// Works in either order with load(): whichever comes second starts the first reading. The early
// return keeps a repeated call from connecting twice and doubling the lookups for each new block.
void AccountDropDown::showBalances() {
  if (balances_) return;
  balances_ = true;
  connect(&status::ConnectionMonitor::shared(), &status::ConnectionMonitor::tipChanged, this,
          [this] { loadBalances(); });
  if (accounts_) loadBalances();
}

std::optional<status::AccountBalance> AccountDropDown::balanceOf(const QString& key) const {
  const auto found = balanceByKey_.find(key);
  if (found == balanceByKey_.end()) return std::nullopt;
  return found->second;
}

// One reading runs at a time; a call made meanwhile returns without being queued.
QCoro::Task<void> AccountDropDown::loadBalances() {
  if (!accounts_ || accounts_->empty() || loadingBalances_) co_return;
  QPointer<AccountDropDown> self(this);
  loadingBalances_ = true;
  // Two parallel lists, copied before the wait because refresh() can replace accounts_ while the
  // lookup is suspended. The same index in both means the same account.
  std::vector<std::string> addresses;
  std::vector<QString> keys;
  for (const auto& account : *accounts_) {
    addresses.push_back(account->address);
    keys.push_back(QString::fromStdString(account->key));
  }
  std::vector<status::AccountBalance> balances;
  QString failure;
  electrum::ClientDetails details;
  // The lookup's connection closes when the drop-down goes (the lookup then ends on the next
  // turn of the event loop, and `self` tells it to touch nothing).
  electrum::ConnectOptions options;
  options.owner = this;
  try {
    // Inside the try so that an exception from here also becomes a balance failure; details is
    // declared outside because the handler needs it for the message.
    details = electrum::clientDetails();
    balances = co_await status::accountBalances(details, addresses, options);
  } catch (const std::exception& e) {
    failure = status::unreachableText(details, e);
  }
  if (!self) co_return;
  loadingBalances_ = false;
  // Also clears the message of an earlier failure. After a failed reading the balances already
  // known stay in place.
  balanceFailure_ = failure;
  if (failure.isEmpty()) {
    balanceByKey_.clear();
    // Results are paired with keys by position, and the shorter of the two lists sets the end.
    for (size_t i = 0; i < balances.size() && i < keys.size(); ++i)
      balanceByKey_[keys[i]] = balances[i];
  }
  if (isListOpen()) fillList();
  showChosenBalance();
  emit balancesLoaded();
}

void AccountDropDown::showChosenBalance() {
  if (!balances_ || !chosen_) {
    faceBalance_->hide();
    return;
  }
  const auto balance = balanceOf(*chosen_);
  // Three cases: a known balance is shown even while a newer one is being read, an unknown one
  // shows dots during the reading, and otherwise the text is empty and the label is hidden.
  faceBalance_->setText(balance ? balanceEntryText(*balance)
                                : (loadingBalances_ ? QStringLiteral("…") : QString()));
  faceBalance_->setVisible(!faceBalance_->text().isEmpty());
  elideFace();
}

// Rebuilds the rows from nothing, so pointers to earlier items are invalid afterwards. Runs on
// opening, on each change of the search text, and after a reading that ends with the list open.
void AccountDropDown::fillList() {
  list_->clear();
  if (!accounts_) return;
  const QString filter = search_->text();
  for (const auto& account : *accounts_) {
    const QString name = QString::fromStdString(account->name);
    if (!filter.isEmpty() && !name.contains(filter, Qt::CaseSensitive)) continue;
    // Giving the list to the item's constructor appends the item and makes the list its owner.
    auto* item = new QListWidgetItem(accountEntryText(*account), list_);
    item->setData(Qt::UserRole, QString::fromStdString(account->key));
    if (balances_) {
      const auto found = balanceByKey_.find(QString::fromStdString(account->key));
      item->setData(kBalanceRole, found != balanceByKey_.end()
                                      ? balanceEntryText(found->second)
                                      : (loadingBalances_ ? QStringLiteral("…") : QString()));
      // A row without a balance explains itself: its tooltip is the last failure, or empty if
      // there was none.
      item->setToolTip(found != balanceByKey_.end() ? QString() : balanceFailure_);
    }
    // The chosen entry is highlighted and current: the row Enter takes is the one shown.
    if (chosen_ && *chosen_ == QString::fromStdString(account->key)) list_->setCurrentItem(item);
  }
  fitList();
}

void AccountDropDown::fitList() {
  // Between one and six rows are given height; more are scrolled, and a search without a match
  // still keeps one row of space.
  const int rows = qBound(1, list_->count(), 6);
  const int rowHeight = large_ ? 44 : 36;
  popup_->setFixedWidth(width());
  // Top margin, search field, spacing, rows, then the bottom margin with some slack: 62 plus the
  // rows. Three large rows give 62 + 132 = 194, ten small ones 62 + 216 = 278. The 36 and the 6
  // must follow the search field's height and the layout's spacing.
  popup_->setFixedHeight(8 + 36 + 6 + rows * rowHeight + 12);
}

// Does nothing until the accounts are there. The list is filled before it is shown, because
// filling also sets the popup's size.
void AccountDropDown::openList() {
  if (!accounts_ || isListOpen()) return;
  fillList();
  // The popup is a window of its own, so its place is given in screen coordinates, 4 pixels below
  // the face.
  popup_->move(mapToGlobal(QPoint(0, height() + 4)));
  popup_->show();
  search_->setFocus(Qt::PopupFocusReason);
}

void AccountDropDown::closeList() {
  popup_->hide();
}

bool AccountDropDown::isListOpen() const {
  return popup_->isVisible();
}

// An unknown key, or a call before the accounts are read, changes nothing and returns false.
bool AccountDropDown::choose(const QString& storageKey) {
  if (!accounts_) return false;
  for (const auto& account : *accounts_) {
    if (QString::fromStdString(account->key) != storageKey) continue;
    chosen_ = storageKey;
    setFaceText(accountEntryText(*account), theme::text);
    showChosenBalance();
    // With a choice made, Enter on the face is the dialog's Ok, not a new opening of the list.
    ModalDialog::setEnterConfirms(face_);
    // Hiding the popup clears the search, and clearing a non-empty search rebuilds the list and
    // deletes its items. The callers here pass a key copied out of the item, so it outlives this.
    closeList();
    // Runs last, with the face updated and the list closed. The return directly after it ends the
    // loop over accounts_, which a callback may replace through refresh().
    if (onSelected_) onSelected_(storageKey);
    return true;
  }
  return false;
}

void AccountDropDown::setFaceText(const QString& text, const QColor& colour) {
  faceFull_ = text;
  faceText_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(colour)));
  face_->setToolTip(text);
  elideFace();
}

void AccountDropDown::elideFace() {
  const int room = faceText_->contentsRect().width();
  // Before the first layout there may be no room to measure; the full text is set then and cut on
  // the resize that follows.
  faceText_->setText(room > 0 ? faceText_->fontMetrics().elidedText(faceFull_, Qt::ElideRight, room)
                              : faceFull_);
}

// Returning true consumes the key; everything else falls through to the widget's own handling.
bool AccountDropDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == faceText_ && event->type() == QEvent::Resize) elideFace();
  if (watched == popup_ && event->type() == QEvent::Hide) {
    // Closing the list empties the search.
    search_->clear();
    face_->setFocus(Qt::PopupFocusReason);
  }
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Down leaves the search for the list, highlighting the first row unless one is highlighted
    // already.
    if (key->key() == Qt::Key_Down && list_->count() > 0) {
      list_->setFocus();
      if (list_->selectedItems().isEmpty()) list_->setCurrentRow(0);
      return true;
    }
    // Enter in the search field chooses only when a single row is left; with several matches it
    // passes on.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && list_->count() == 1) {
      choose(list_->item(0)->data(Qt::UserRole).toString());
      return true;
    }
  }
  if (watched == list_ && event->type() == QEvent::FocusIn && list_->count() > 0 &&
      list_->selectedItems().isEmpty()) {
    // The list would make its first row current without highlighting it; highlight what
    // Enter would take.
    list_->setCurrentRow(0);
  }
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Uses the highlighted rows and not the current one, which can exist without a highlight.
      // Enter is consumed even when nothing is highlighted.
      const QList<QListWidgetItem*> highlighted = list_->selectedItems();
      if (!highlighted.isEmpty()) choose(highlighted.front()->data(Qt::UserRole).toString());
      return true;
    }
  }
  return false;
}

}  // namespace pellar::ui

namespace pellar::ui {
// The full text, not the cut one the label shows.
QString AccountDropDown::faceText() const {
  return faceFull_;
}
}  // namespace pellar::ui
