/*
 * Loads the payments of all accounts, turns them into rows once, and then searches, pages and
 * exports those rows in memory. getTransactions() fills rows_, data_ and tip_, and redraw()
 * derives the page control, the table and the empty message from them and from the filter bar.
 * data_ doubles as the mark that a load has succeeded: until it is set, paging, export and redraw
 * do nothing. The send queue above the table refreshes itself, and a record leaving it starts a
 * new load.
 */
#include "ui/payments/transaction_screen.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "core/common/error.h"
#include "ui/accounts/password_dialog.h"
#include "ui/forms/constants.h"
#include "ui/language/string_translate.h"
#include "ui/payments/details_dialogs.h"
#include "ui/payments/drafts_widget.h"
#include "ui/payments/form_data.h"
#include "ui/payments/payment_list_bar.h"
#include "ui/payments/payment_style.h"
#include "ui/payments/send_dialogs.h"
#include "ui/shell/sections.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/progress_indicator.h"
#include "ui/widgets/scroll_area.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"
#include "wallet/electrum/client_details.h"
#include "wallet/logging/logging.h"
#include "wallet/ops/export.h"
#include "wallet/ops/queue.h"
#include "wallet/ops/send_tracker.h"
#include "wallet/records/boxes.h"
#include "wallet/security/vault.h"
#include "wallet/status/connection_monitor.h"

namespace pellar::ui {

PELLAR_UI_SECTION(transaction, [](QWidget* parent) -> QWidget* { return new Transaction(parent); });

namespace {

// Columns: Date, Type, Creditor BIC, Debitor BIC, Amount, Debitor Acc, Creditor Acc, Status,
// Details, Explorer. Every column but the two accounts is as wide as the widest text it holds
// (its header included), so that a date, a BIC or an amount is never cut; the accounts share
// what is left and end in an ellipsis, with the whole text in a tooltip.
constexpr int kColumnStretch[] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0};
// Columns 0 to 7 hold text, 8 and 9 the two buttons. The same numbers index kColumnStretch,
// tableRowHeaders(), cellFont(), textOf() and widths_, so a column added or moved must change in
// all of them together.
constexpr int kColumns = 10;
constexpr int kTextColumns = 8;
constexpr int kCellGap = 12;     // after the text of a column
constexpr int kIconButton = 34;  // the Details and Explorer buttons

QFont headerFont() {
  return theme::font(13, 700);
}
// Used both to measure a column and to draw it. A font set elsewhere on a cell would make the
// measured widths wrong and cut the text.
QFont cellFont(int column) {
  if (column == 5 || column == 6 || column == 7) return theme::font(13, 400);
  return theme::font(14, column == 4 ? 600 : 400);
}
constexpr char kCoin[] = " QTB";

// A missing amount shows as a bare "-", without the coin's name.
QString amountText(const payments::PaymentRow& row) {
  return row.amount.empty() ? QStringLiteral("-")
                            : QString::fromStdString(row.amount) + QString::fromLatin1(kCoin);
}

// The one source of a cell's text, for measuring as well as for drawing. The button columns fall
// through to an empty string.
QString textOf(const payments::PaymentRow& row, int column) {
  const auto text = [](const std::string& t) { return QString::fromStdString(t); };
  switch (column) {
    case 0:
      return text(row.date);
    case 1:
      return text(row.type);
    case 2:
      return text(row.creditorBic);
    case 3:
      return text(row.debitorBic);
    case 4:
      return amountText(row);
    case 5:
      return text(row.debitorAccount);
    case 6:
      return text(row.creditorAccount);
    case 7:
      return text(row.status());
  }
  return {};
}

// With a width the box is fixed. Without one its horizontal policy is Ignored, so the content's
// own size has no say and the room is shared purely by the stretch factors the caller gives.
// Header and rows use the same boxes, which is what keeps their columns in line.
QWidget* cell(QWidget* content, QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft,
              int width = 0) {
  auto* box = new QWidget(parent);
  box->setSizePolicy(width > 0 ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (width > 0) box->setFixedWidth(width);
  auto* layout = new QHBoxLayout(box);
  // Half the gap is margin and the other half stays as spare room for the content: a text of 100
  // pixels gets a box of 112, of which the label may use 106.
  layout->setContentsMargins(0, 0, kCellGap / 2, 0);
  layout->addWidget(content, alignment == Qt::AlignLeft ? 1 : 0, alignment | Qt::AlignVCenter);
  return box;
}

QPushButton* rowIconButton(const QString& icon, const QString& toolTip, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setToolTip(toolTip);
  // The button has no text, so a screen reader needs the name.
  button->setAccessibleName(toolTip);
  button->setFixedSize(34, 34);
  button->setIcon(theme::tintedIcon(icon, theme::primary, QSize(22, 22)));
  button->setIconSize(QSize(22, 22));
  button->setStyleSheet(theme::iconButtonStyle(34));
  return button;
}

QPushButton* pageButton(const QString& text, const QString& arrow, bool arrowFirst,
                        QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(theme::tintedIcon(arrow, theme::primary, QSize(18, 18)));
  button->setIconSize(QSize(18, 18));
  // Qt draws the icon on the leading side; turning the direction round puts the arrow after the
  // number, as the next page's button needs.
  button->setLayoutDirection(arrowFirst ? Qt::LeftToRight : Qt::RightToLeft);
  button->setFont(theme::font(16, 600));
  button->setFixedHeight(36);
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                     " padding: 0 8px; border-radius: 6px; }"
                     "QPushButton:hover { background: %2; }")
          .arg(theme::css(theme::primary), theme::css(theme::iconHover)));
  return button;
}

// States other than failed and waiting for confirmation share the neutral colour.
QColor stateColour(const QString& state) {
  if (state == QLatin1String(ops::kFailed)) return theme::error;
  if (state == QLatin1String(ops::kWaitingForConfirmation)) return theme::pending;
  return theme::secondary;
}

}  // namespace

// The order is that of the column numbers; TransTable reads the titles by index.
std::vector<QString> tableRowHeaders() {
  return {translate("Date"),         translate("Type"),   translate("Creditor BIC"),
          translate("Debitor BIC"),  translate("Amount"), translate("Debitor Acc"),
          translate("Creditor Acc"), translate("Status"), translate("Details"),
          translate("Explorer")};
}

// The day is that of the local time zone, so it can differ from the UTC day near midnight. The C
// locale keeps the month names English whatever the system language. An absent time gives "-".
QString transactionDate(std::optional<int64_t> time) {
  if (!time) return QStringLiteral("-");
  const QDateTime local = QDateTime::fromSecsSinceEpoch(*time, Qt::LocalTime);
  return QLocale::c().toString(local, QStringLiteral("dd MMM yyyy"));
}

// Goes through the same rowOf() and amountText() as the table, so the texts match what a table row
// shows.
TransactionRowData transactionTableRow(const iso::IsoData& payment, std::optional<int64_t> tip) {
  const payments::PaymentRow built = payments::rowOf(payment, tip);
  TransactionRowData row;
  row.bank = built.bank;
  row.date = QString::fromStdString(built.date);
  row.type = QString::fromStdString(built.type);
  row.creditorBic = QString::fromStdString(built.creditorBic);
  row.debitorBic = QString::fromStdString(built.debitorBic);
  row.amount = amountText(built);
  row.debitorAccount = QString::fromStdString(built.debitorAccount);
  row.creditorAccount = QString::fromStdString(built.creditorAccount);
  row.status = QString::fromStdString(built.status());
  return row;
}

// Takes the rows of all pages, already filtered, and a page number counted from 1. The column
// widths are settled first, because the header and each row are built from them.
TransTable::TransTable(int page, const std::vector<payments::PaymentRow>& built, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("TransTable"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("tableHeader"));
  header->setStyleSheet(paymentStyle::roundedRowStyle(header->objectName(), theme::headerRow));
  header->setFixedHeight(46);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(16, 0, 16, 0);
  headerLayout->setSpacing(0);
  const std::vector<QString> titles = tableRowHeaders();
  // Widths of the fixed columns: the widest of the header and of every row (all pages, so
  // that the columns stay put when the page changes).
  const QFontMetrics headerMetrics(headerFont());
  for (int i = 0; i < kColumns; ++i) {
    // The account columns are not measured. Their width must stay 0, which cell() reads as a share
    // of the remaining room.
    if (kColumnStretch[i] > 0) continue;
    int widest = headerMetrics.horizontalAdvance(titles[static_cast<size_t>(i)]);
    // A button column is as wide as its title or the icon, whichever is larger: a title of 55
    // pixels gives 55 + 12 = 67, one of 20 gives 34 + 12 = 46.
    if (i >= kTextColumns) widest = qMax(widest, kIconButton);
    if (i < kTextColumns) {
      const QFontMetrics metrics(cellFont(i));
      for (const auto& row : built)
        widest = qMax(widest, metrics.horizontalAdvance(textOf(row, i)));
    }
    widths_[i] = widest + kCellGap;
  }
  for (int i = 0; i < kColumns; ++i) {
    auto* label = new ElidedLabel(titles[static_cast<size_t>(i)], header);
    label->setObjectName(QStringLiteral("TableHeaderWidget"));
    label->setFont(headerFont());
    label->setToolTip(titles[static_cast<size_t>(i)]);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::primary)));
    headerLayout->addWidget(cell(label, header, Qt::AlignLeft, widths_[i]), kColumnStretch[i]);
  }
  // Kept so that the screen can lift the header out of this table and place it above the scroll
  // area.
  header_ = header;
  layout->addWidget(header);

  // The rows come built, in list order (newest first); the page takes its slice of them.
  const size_t first = static_cast<size_t>(qMax(0, page - 1)) * kRowsPerPage;
  // Page 3 runs from 2 * kRowsPerPage up to 3 * kRowsPerPage, or to the last row if that comes
  // first. For page 0, or a page past the end, the loop does not run and the table has a header
  // and no rows.
  const size_t end = std::min(static_cast<size_t>(qMax(0, page)) * kRowsPerPage, built.size());
  for (size_t i = first; i < end; ++i) {
    QWidget* row = makeRow(built[i]);
    rows_.push_back(row);
    // Filled in step with rows_, so the same index gives a row's widget and its payment.
    shown_.push_back(built[i].payment);
    layout->addWidget(row);
  }
  layout->addStretch();
}

// The payment must not be null, since its txid is read here. The details action holds its own
// shared pointer, so the record outlives a list that is loaded anew while the row is still on
// screen.
QWidget* TransTable::makeRow(const payments::PaymentRow& data) {
  const std::shared_ptr<records::IsoDataRecord>& payment = data.payment;
  auto* row = new QFrame(this);
  row->setObjectName(QStringLiteral("transactionRow"));
  row->setStyleSheet(paymentStyle::roundedRowStyle(row->objectName(), theme::bodyRow));
  row->setFixedHeight(50);
  row->setProperty("txid", QString::fromStdString(payment->txid));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 0, 16, 0);
  layout->setSpacing(0);
  for (int i = 0; i < kTextColumns; ++i) {
    const QString text = textOf(data, i);
    auto* label = new ElidedLabel(text, row);
    label->setObjectName(QStringLiteral("cell%1").arg(i));
    label->setFont(cellFont(i));
    // The accounts may be cut: their whole text on hover.
    if (kColumnStretch[i] > 0) label->setToolTip(text);
    if (i == 7) {
      // Unconfirmed in the amber of a payment still waiting.
      label->setToolTip(text);
      label->setStyleSheet(QStringLiteral("color: %1;")
                               .arg(theme::css(data.confirmations ? theme::text : theme::pending)));
    }
    layout->addWidget(cell(label, row, Qt::AlignLeft, widths_[i]), kColumnStretch[i]);
  }
  auto* details = rowIconButton(QStringLiteral("info"), translate("Details"), row);
  details->setObjectName(QStringLiteral("detailsButton"));
  auto* explorer = rowIconButton(QStringLiteral("search"), translate("Explorer"), row);
  explorer->setObjectName(QStringLiteral("explorerButton"));
  layout->addWidget(cell(details, row, Qt::AlignLeft, widths_[8]), kColumnStretch[8]);
  layout->addWidget(cell(explorer, row, Qt::AlignLeft, widths_[9]), kColumnStretch[9]);

  const bool bank = data.bank;
  connect(details, &QPushButton::clicked, this, [this, payment, bank] {
    // The two dialogs are separate types, so both sides are cast to their common base for the
    // conditional to have one type. The dialog is made anew on each click.
    ModalDialog* dialog = bank ? static_cast<ModalDialog*>(new PopupViewInstitution(this, payment))
                               : static_cast<ModalDialog*>(new PopupViewUser(this, payment));
    runDialog(dialog);
  });
  connect(explorer, &QPushButton::clicked, this,
          [this, txid = payment->txid] { openExplorer(this, txid); });
  return row;
}

// Two things trigger reload(): the monitor's signal, when a send starts or ends, and the timer,
// for changes during a send. reload() compares before it redraws, so the polling does not rebuild
// unchanged lines.
SendQueueList::SendQueueList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SendQueueList"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* heading = textLabel(QStringLiteral("Payments in the send queue"), 16, this, 700);
  heading->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::primary)));
  layout->addWidget(heading);
  linesLayout_ = new QVBoxLayout;
  linesLayout_->setSpacing(6);
  layout->addLayout(linesLayout_);
  connect(&ops::SendMonitor::instance(), &ops::SendMonitor::changed, this, &SendQueueList::reload);
  // While sends run, their records change (a commitment goes out): look again each second.
  auto* timer = new QTimer(this);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, [this] {
    if (ops::SendMonitor::instance().underWayCount() > 0) reload();
  });
  timer->start();
  reload();
}

void SendQueueList::reload() {
  std::vector<ops::QueueLine> queue;
  try {
    queue = ops::queueLines();
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "reading the send queue failed: %s", e.what());
  }
  // Redrawn only when a line came, went or changed its state.
  std::vector<std::pair<std::string, QString>> shown;
  // State and reason are joined into one string per record, so a new reason under the same state
  // also counts as a change.
  for (const auto& entry : queue)
    shown.emplace_back(entry.id, entry.state + QLatin1Char('\n') + entry.reason);
  // An empty queue on the first call matches the empty shown_, and the whole widget, heading
  // included, is hidden here.
  if (shown == shown_ && lines_.size() == queue.size()) {
    setVisible(!lines_.empty());
    return;
  }
  // Must be worked out before shown_ is replaced. With A and B shown and B and C now queued, A is
  // missing and left becomes true; C, being new, has no part in it.
  bool left = false;
  for (const auto& [id, state] : shown_) {
    left = left || std::none_of(queue.begin(), queue.end(),
                                [&id = id](const ops::QueueLine& e) { return e.id == id; });
  }
  shown_ = std::move(shown);
  // A click on Retry or Remove can lead here through stillQueued() while that button is still
  // handling the click, so the lines are hidden now and deleted once control is back in the event
  // loop.
  for (QWidget* line : lines_) {
    linesLayout_->removeWidget(line);
    line->hide();
    line->deleteLater();
  }
  lines_.clear();
  for (const auto& entry : queue) {
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("queueLine"));
    line->setStyleSheet(paymentStyle::roundedRowStyle(line->objectName(), theme::container, 8));
    line->setMinimumHeight(46);
    line->setProperty("queueId", QString::fromStdString(entry.id));
    auto* outer = new QVBoxLayout(line);
    outer->setContentsMargins(16, 6, 16, 6);
    outer->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    outer->addLayout(row);
    auto* receiver = new ElidedLabel(entry.receiver, line);
    receiver->setObjectName(QStringLiteral("queueReceiver"));
    receiver->setFont(theme::font(14));
    auto* amount = new QLabel(entry.amount + QString::fromLatin1(kCoin), line);
    amount->setObjectName(QStringLiteral("queueAmount"));
    amount->setFont(theme::font(14, 600));
    auto* type = new QLabel(entry.type, line);
    type->setObjectName(QStringLiteral("queueType"));
    type->setFont(theme::font(14));
    auto* state = new QLabel(entry.state, line);
    state->setObjectName(QStringLiteral("queueState"));
    state->setFont(theme::font(13, 700));
    state->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(stateColour(entry.state))));
    // The four cells share the room beside the actions as 26 : 9 : 7 : 12. With 540 pixels to
    // share they get 260, 90, 70 and 120, the same on each line, whatever their texts.
    row->addWidget(cell(receiver, line), 26);
    row->addWidget(cell(amount, line), 9);
    row->addWidget(cell(type, line), 7);
    row->addWidget(cell(state, line), 12);
    // The actions a record allows: none while its send runs here.
    auto* actions = new QWidget(line);
    auto* actionsLayout = new QHBoxLayout(actions);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(8);
    if (entry.failed) {
      auto* retryButton = paymentStyle::filledButton(
          QStringLiteral("Retry"), [this, id = entry.id] { retry(id); }, actions);
      retryButton->setObjectName(QStringLiteral("retryButton"));
      retryButton->setFixedSize(100, 32);
      actionsLayout->addWidget(retryButton);
    }
    if (!entry.underWay) {
      auto* removeButton = paymentStyle::outlinedButton(
          QStringLiteral("Remove"), [this, id = entry.id] { remove(id); }, actions);
      removeButton->setObjectName(QStringLiteral("removeButton"));
      removeButton->setFixedSize(108, 32);
      actionsLayout->addWidget(removeButton);
    }
    // Room for both buttons and the space between them, 100 + 8 + 108. It is kept when a line has
    // fewer, so that the columns of all lines stay aligned.
    actions->setFixedWidth(216);
    row->addWidget(actions, 0, Qt::AlignRight | Qt::AlignVCenter);
    if (!entry.reason.isEmpty()) {
      // The reason under the line, whole: it is what the user acts on.
      auto* reason = new QLabel(entry.reason, line);
      reason->setObjectName(QStringLiteral("queueReason"));
      reason->setWordWrap(true);
      // Plain text, so that a "<" in the message is shown and not read as markup.
      reason->setTextFormat(Qt::PlainText);
      reason->setFont(theme::font(13));
      reason->setStyleSheet(QStringLiteral("color: %1;")
                                .arg(theme::css(entry.failed ? theme::error : theme::mutedText)));
      outer->addWidget(reason);
    }
    linesLayout_->addWidget(line);
    lines_.push_back(line);
  }
  setVisible(!lines_.empty());
  // Emitted last, when shown_ and lines_ already describe the new queue, so a receiver that looks
  // at this list finds it up to date.
  if (left) emit recordLeft();
}

namespace {

// The queued payment `id`, or none when it has left the queue meanwhile (the list is then
// read again, so that its line goes).
std::shared_ptr<records::QueuedTransaction> stillQueued(SendQueueList& list,
                                                        const std::string& id) {
  auto record = ops::queuedTransaction(id);
  if (!record) list.reload();
  return record;
}

}  // namespace

// Asks for the password, opens the payment's key with it and sends again. The id is taken by value
// and the record is held by a shared pointer, since the line that was clicked may be rebuilt
// during the waits. After each wait self is checked before this widget is used.
QCoro::Task<void> SendQueueList::retry(std::string id) {
  QPointer<SendQueueList> self(this);
  try {
    const auto record = stillQueued(*this, id);
    if (!record) co_return;
    QWidget* context = this;
    const std::optional<QString> password = co_await passwordDialog(context);
    // A cancelled dialog ends here with the record and the list untouched.
    if (!password || !self) co_return;
    const std::optional<ECPair> keyPair = co_await ops::queuedKeyPair(record, *password);
    if (!self) co_return;
    // An empty result means the password does not fit the key. Nothing is sent, and the record
    // stays for another try.
    if (!keyPair) {
      SnackBar::show(this, QStringLiteral("The payment's key does not open with this password"),
                     std::chrono::seconds(3));
      co_return;
    }
    SnackBar::show(this, QStringLiteral("Sending again"), std::chrono::seconds(1));
    // The send tells the monitor when it starts and ends: the list follows it from there.
    const electrum::ClientDetails details = electrum::clientDetails();
    const std::optional<std::string> txid =
        co_await ops::retryQueuedTransaction(details, *keyPair, record);
    if (!txid) qCWarning(logging::lcPayments, "the retried payment failed again");
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "retrying the payment failed: %s", e.what());
  }
  // Reached after success and after failure alike, so the line shows the outcome; the early
  // returns above skip it.
  if (self) reload();
}

// Same pattern as retry(), with a question in place of the password. An exception is shown to the
// user as well as logged, because otherwise the line would stay with no word of why.
QCoro::Task<void> SendQueueList::remove(std::string id) {
  QPointer<SendQueueList> self(this);
  try {
    const auto record = stillQueued(*this, id);
    if (!record) co_return;
    QWidget* context = this;
    const bool sure =
        co_await confirmDialog(context, QStringLiteral("Remove this payment from the queue?"));
    if (!sure || !self) co_return;
    ops::removeQueuedTransaction(record);
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "removing the payment failed: %s", e.what());
    if (self) SnackBar::show(this, QString::fromUtf8(e.what()), std::chrono::seconds(3));
  }
  if (self) reload();
}

Transaction::Transaction(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Transaction"));
  setBackground(this, Qt::white);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 20, 32, 20);
  layout->setSpacing(14);

  auto* titleRow = new QGridLayout;
  auto* title = titleLabel(translate("Transactions"), 28, this);
  // Title and page control share one grid cell. The title therefore stays centred on the whole
  // width, however wide the page buttons become.
  titleRow->addWidget(title, 0, 0, Qt::AlignCenter);
  pageControl_ = new QWidget(this);
  pageControl_->setObjectName(QStringLiteral("pageControl"));
  auto* controlLayout = new QHBoxLayout(pageControl_);
  controlLayout->setContentsMargins(0, 0, 0, 0);
  controlLayout->setSpacing(6);
  titleRow->addWidget(pageControl_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  pageControl_->hide();
  layout->addLayout(titleRow);

  queue_ = new SendQueueList(this);
  layout->addWidget(queue_);
  // A payment that left the queue went out: the list reads the histories again to show it.
  connect(queue_, &SendQueueList::recordLeft, this, [this] {
    // Until the first load has succeeded there is nothing to refresh, and a load already running
    // at the start is not doubled.
    if (data_) getTransactions();
  });

  bar_ = new PaymentListBar(this);
  bar_->setEnabled(false);  // until the payments are there
  layout->addWidget(bar_);
  connect(bar_, &PaymentListBar::filterChanged, this, [this] {
    // Back to the first page, because the filtered list may have fewer pages than the one being
    // viewed.
    page_ = 1;
    redraw();
  });
  connect(bar_, &PaymentListBar::exportCsv, this, [this] { exportList(true); });
  connect(bar_, &PaymentListBar::exportXml, this, [this] { exportList(false); });

  progress_ = new ProgressIndicator(theme::primary, this);
  progress_->setFixedSize(44, 44);
  layout->addWidget(progress_, 0, Qt::AlignHCenter);
  progressLine_ = textLabel(QString(), 14, this);
  progressLine_->setObjectName(QStringLiteral("loadProgress"));
  progressLine_->setAlignment(Qt::AlignCenter);
  progressLine_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::mutedText)));
  progressLine_->hide();
  layout->addWidget(progressLine_);
  failure_ = textLabel(QString(), 14, this);
  failure_->setObjectName(QStringLiteral("loadFailure"));
  failure_->setAlignment(Qt::AlignCenter);
  failure_->setWordWrap(true);
  failure_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::mutedText)));
  failure_->hide();
  layout->addWidget(failure_);

  auto* scroll = new ScrollArea(this);
  scroll->setObjectName(QStringLiteral("tableScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Without sideways scrolling the rows must fit the width, which the account columns allow by
  // eliding.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* host = new QWidget(scroll);
  host->setObjectName(QStringLiteral("tableHost"));
  host->setStyleSheet(QStringLiteral("QWidget#tableHost { background: white; }"));
  tableHost_ = new QVBoxLayout(host);
  tableHost_->setContentsMargins(0, 0, 6, 0);
  tableHost_->setSpacing(12);
  empty_ = textLabel(QString::fromLatin1(kNoTransactionsYet), 16, host);
  empty_->setObjectName(QStringLiteral("noTransactions"));
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::mutedText)));
  empty_->setContentsMargins(16, 4, 0, 0);
  empty_->hide();
  // The host's order is table, message, stretch. redraw() inserts the table at index 0 to keep it,
  // and the stretch holds both at the top.
  tableHost_->addWidget(empty_);
  tableHost_->addStretch();
  scroll->setWidget(host);
  // Outside the scroll area, so the column titles stay in view while the rows scroll.
  headerSlot_ = new QVBoxLayout;
  headerSlot_->setContentsMargins(0, 0, 6, 0);
  layout->addLayout(headerSlot_);
  layout->addWidget(scroll, 1);
  // The header's columns line up with the rows' whether or not the scroll bar takes room.
  connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this, scroll](int, int maximum) {
            // The base of 6 equals the right margin of the rows' layout. With a scroll bar of 14
            // pixels the header's margin becomes 20; without one it goes back to 6.
            headerSlot_->setContentsMargins(
                0, 0, 6 + (maximum > 0 ? scroll->verticalScrollBar()->sizeHint().width() : 0), 0);
          });

  // Last, because the coroutine starts running inside this call and works on the widgets made
  // above.
  getTransactions();
}

// Runs at the start, after a record leaves the queue and on "Try again". Success ends inside the
// try block; the code below the catch handles failure alone. A failed reload leaves rows_ and
// data_ as they were, so a table already drawn remains.
QCoro::Task<void> Transaction::getTransactions() {
  QPointer<Transaction> self(this);
  QString failure;
  try {
    // The box is opened for the fetch's sake; nothing here reads or writes it.
    records::boxStore().openBox(records::kFetchedTxBox);
    const auto accounts = co_await data::getEncPrivateKeys();
    std::vector<std::string> addresses;
    addresses.reserve(accounts.size());
    for (const auto& account : accounts) addresses.push_back(account->address);
    const electrum::ClientDetails details = electrum::clientDetails();
    // A large history takes a while: the screen says how far the reading has come.
    ops::FetchListProgress progress = [self](const ops::FetchProgressStep& step) {
      // The callback holds a QPointer because it can be called after the screen has gone. A total
      // of 0 would say nothing useful and is skipped.
      if (!self || step.total == 0) return;
      const QLocale numbers(QLocale::English);
      const QString counts = numbers.toString(static_cast<qulonglong>(step.done)) +
                             QStringLiteral(" of ") +
                             numbers.toString(static_cast<qulonglong>(step.total));
      // With three accounts, step.address 0, 1200 done and 5000 in total, the line reads "Reading
      // transactions of account 1 of 3: 1,200 of 5,000". With a single account the part about
      // accounts is dropped.
      const QString text = step.addresses > 1
                               ? QStringLiteral("Reading transactions of account %1 of %2: %3")
                                     .arg(step.address + 1)
                                     .arg(step.addresses)
                                     .arg(counts)
                               : QStringLiteral("Reading transactions: ") + counts;
      self->progressLine_->setText(text);
      self->progressLine_->show();
    };
    // The fetch's connection closes when the screen goes.
    electrum::ConnectOptions options;
    options.owner = this;
    payments::PaymentList list =
        co_await payments::loadPaymentList(details, addresses, progress, options);
    if (!self) co_return;
    std::vector<std::string> leftOut;
    // The rows are built before list.payments is moved into data_ below. Payments that yield no
    // row are reported through leftOut and logged, while data_ still contains them.
    rows_ = payments::rowsOf(list.payments, list.tip, &leftOut);
    for (const auto& reason : leftOut)
      qCWarning(logging::lcPayments, "left out of the table: %s", reason.c_str());
    data_ = std::move(list.payments);
    tip_ = list.tip;
    // The bar is opened and the page drawn after data_ is set, since redraw() returns at once
    // without it. page_ is not touched, so a reload keeps the user on the same page.
    bar_->setEnabled(true);
    redraw();
    emit loaded();
    co_return;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
    // An unreachable server gets a text that is built from the connection settings; other errors
    // keep their own message.
    if (status::isUnreachable(e)) {
      try {
        failure = status::unreachableText(electrum::clientDetails(), e);
      } catch (const std::exception&) {
        // The settings' own error: the message of the fetch stays.
      }
    }
  }
  if (!self) co_return;
  // Nothing more is coming: the progress stops, the screen says why and offers to try again.
  qCWarning(logging::lcPayments, "loading the transactions failed: %s", qUtf8Printable(failure));
  progress_->stop();
  progress_->hide();
  progressLine_->hide();
  // Rich text is needed for the link, so the message is escaped to keep its own characters from
  // being read as tags.
  failure_->setTextFormat(Qt::RichText);
  failure_->setText(QStringLiteral("The payments could not be loaded: %1<br><a href=\"retry\">Try "
                                   "again</a>")
                        .arg(failure.toHtmlEscaped()));
  failure_->show();
  // Connected once only. A connection per failure would add up, and after two failures one click
  // would start two loads.
  if (!retryConnected_) {
    retryConnected_ = true;
    connect(failure_, &QLabel::linkActivated, this, [this] {
      failure_->hide();
      progress_->show();
      progress_->start();
      getTransactions();
    });
  }
}

// Applies the search text and direction to all rows. The table and the export both use it, so a
// file holds what the filter lets through, on all pages and not just the one shown.
std::vector<payments::PaymentRow> Transaction::shownRows() const {
  return payments::filtered(rows_, bar_->query().toStdString(), bar_->direction());
}

bool Transaction::exportList(bool csv) {
  if (!data_) return false;
  // Copied before the dialog opens: while it is open a reload may replace rows_, or the screen may
  // close, which the check of self below catches.
  const std::vector<payments::PaymentRow> rows = shownRows();
  QPointer<Transaction> self(this);
  const QString name = QStringLiteral("payments-%1.%2")
                           .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                                csv ? QStringLiteral("csv") : QStringLiteral("xml"));
  QString path;
  try {
    path = saveFileChooser()(this, name);
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "the save dialog failed: %s", e.what());
    return false;
  }
  // An empty path means the user cancelled; that ends without a message. True is returned just
  // when the file has been written.
  if (path.isEmpty() || !self) return false;
  try {
    ops::writeTextFile(path, csv ? payments::toCsv(rows) : payments::toXml(rows));
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "%s", e.what());
    if (isVisible()) SnackBar::show(this, QString::fromUtf8(e.what()), std::chrono::seconds(4));
    return false;
  }
  if (isVisible()) SnackBar::show(this, QString::fromLatin1(kFileSaved), std::chrono::seconds(1));
  return true;
}

void Transaction::setPage(int page) {
  if (!data_ || page < 1) return;
  page_ = page;
  redraw();
}

// Rebuilds the page control and the table from the current state; loading, filtering and paging
// all end here. Nothing is patched in place, so a new piece of state has to be read here to show
// up.
void Transaction::redraw() {
  if (!data_) return;
  progress_->stop();
  progress_->hide();
  progressLine_->hide();
  failure_->hide();

  // The page control: the previous page when there is one, the current page in a box, the
  // next page when payments remain beyond this one.
  auto* controlLayout = static_cast<QHBoxLayout*>(pageControl_->layout());
  // takeAt() hands over the layout item but not its widget, so both are disposed of. The widget is
  // deleted later because the click that led here may come from one of these very buttons.
  while (QLayoutItem* item = controlLayout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The old buttons are about to be deleted. A null pointer afterwards means that there is no
  // previous or next page.
  back_ = nullptr;
  forward_ = nullptr;
  if (page_ >= 2) {
    back_ =
        pageButton(QString::number(page_ - 1), QStringLiteral("chevron-left"), true, pageControl_);
    back_->setObjectName(QStringLiteral("previousPage"));
    connect(back_, &QPushButton::clicked, this, [this] { setPage(page_ - 1); });
    controlLayout->addWidget(back_);
  }
  pageBox_ = new QLabel(QString::number(page_), pageControl_);
  pageBox_->setObjectName(QStringLiteral("currentPage"));
  pageBox_->setAlignment(Qt::AlignCenter);
  pageBox_->setFont(theme::font(16, 700));
  pageBox_->setMinimumSize(36, 36);
  pageBox_->setStyleSheet(
      QStringLiteral(
          "QLabel { color: %1; border: 2px solid %1; border-radius: 6px; padding: 0 8px; }")
          .arg(theme::css(theme::primary)));
  controlLayout->addWidget(pageBox_);
  // Paging counts the payments, or, while the search or the direction leaves some out, the
  // rows that are left.
  const std::vector<payments::PaymentRow> rows = shownRows();
  const size_t count = bar_->filtering() ? rows.size() : data_->size();
  // Were kRowsPerPage 10 and count 25, page 2 gives 20 < 25 and a next button, page 3 gives 30 and
  // none. A count of exactly 20 ends on page 2, as the comparison is strict.
  if (static_cast<size_t>(page_) * kRowsPerPage < count) {
    forward_ = pageButton(QString::number(page_ + 1), QStringLiteral("chevron-right"), false,
                          pageControl_);
    forward_->setObjectName(QStringLiteral("nextPage"));
    connect(forward_, &QPushButton::clicked, this, [this] { setPage(page_ + 1); });
    controlLayout->addWidget(forward_);
  }
  pageControl_->show();

  if (table_) {
    tableHost_->removeWidget(table_);
    table_->hide();
    table_->deleteLater();
  }
  table_ = new TransTable(page_, rows, tableHost_->parentWidget());
  tableHost_->insertWidget(0, table_);
  // The old header was moved out of its table, so it does not go with that table and must be
  // removed on its own.
  if (header_) {
    header_->hide();
    header_->deleteLater();
  }
  header_ = table_->headerRow();
  // Moving the header to the screen takes it out of the table's layout. A widget is hidden when
  // its parent changes, hence the show() after it is placed.
  header_->setParent(this);
  headerSlot_->addWidget(header_);
  header_->show();
  // Two reasons for an empty table get different texts: payments exist but the filter leaves none,
  // or there are no payments at all.
  const bool nothingMatches = !data_->empty() && bar_->filtering() && rows.empty();
  empty_->setText(QString::fromLatin1(nothingMatches ? kNoPaymentMatches : kNoTransactionsYet));
  empty_->setVisible(data_->empty() || nothingMatches);
}

}  // namespace pellar::ui
