/*
 * Builds the page that lists the saved drafts and keeps it in step with the draft box. The
 * constructor makes the progress indicator, header row, empty line and scrolled list once and then
 * loads; refreshDraftTransaction reads the box into drafts_, and redraw rebuilds the rows from it.
 * A row's buttons either hand the draft to the openDraft callback or start remove, which asks
 * first, deletes and then refreshes. drafts_ without a value means that no read has succeeded yet,
 * which is not the same as an empty list.
 */
#include "ui/payments/drafts_widget.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

#include "ui/payments/payment_style.h"
#include "ui/payments/send_dialogs.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/progress_indicator.h"
#include "ui/widgets/scroll_area.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"
#include "wallet/logging/logging.h"
#include "wallet/records/boxes.h"

namespace pellar::ui {

namespace {

// Shares of the four columns, used by the header and the rows alike so that they line up: 600
// pixels are split into 200, 100, 200 and 100. A new column needs an entry here, a title in the
// constructor and a cell in makeRow, and both loops run to 4.
constexpr int kStretch[] = {2, 1, 2, 1};

QWidget* cell(QWidget* content, QWidget* parent) {
  auto* box = new QWidget(parent);
  // With the content's own width ignored, the stretch factors alone set the column width;
  // otherwise a long text would widen its column in one row and break the alignment with the
  // header.
  box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 8, 0);
  layout->addWidget(content);
  return box;
}

QFrame* rowFrame(const QString& name, const QColor& ground, QWidget* parent, int height) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setStyleSheet(paymentStyle::roundedRowStyle(name, ground));
  frame->setFixedHeight(height);
  return frame;
}

QPushButton* rowButton(const QString& icon, bool filled, const QString& toolTip, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setToolTip(toolTip);
  button->setAccessibleName(toolTip);
  button->setFixedSize(38, 38);
  button->setIcon(
      theme::tintedIcon(icon, filled ? QColor(Qt::white) : theme::primary, QSize(20, 20)));
  button->setIconSize(QSize(20, 20));
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; }"
                     "QPushButton:hover { background: %3; }"
                     "QPushButton:focus { outline: none; border: 2px solid %4; }")
          .arg(filled ? theme::css(theme::primary) : QStringLiteral("white"),
               theme::css(theme::primary),
               filled ? theme::css(theme::primary.darker(112)) : theme::css(theme::lightHover),
               theme::css(theme::secondary)));
  return button;
}

}  // namespace

// The timestamp counts seconds since the epoch, not milliseconds: 0 gives "01 Jan 1970, 12:00 AM"
// where local time is UTC.
QString draftDate(int64_t timestamp) {
  const QDateTime local = QDateTime::fromSecsSinceEpoch(timestamp, Qt::LocalTime);
  // The C locale writes English month abbreviations and "AM"/"PM" whatever the user's locale.
  return QLocale::c().toString(local, QStringLiteral("dd MMM yyyy, hh:mm AP"));
}

// Painting reads full_, not the text of QLabel, so a setText after construction would not change
// what is drawn.
ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text) {
  setToolTip(text);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// A width of 0 lets a layout make the label narrower than its text, which paintEvent then cuts to
// the width it finds; the height stays that of QLabel.
QSize ElidedLabel::minimumSizeHint() const {
  return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width());
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

SendDraftsWidget::SendDraftsWidget(OpenDraft openDraft, QWidget* parent)
    : QWidget(parent), openDraft_(std::move(openDraft)) {
  setObjectName(QStringLiteral("SendDraftsWidget"));
  setBackground(this, Qt::white);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 24, 32, 24);
  layout->setSpacing(10);
  progress_ = new ProgressIndicator(theme::primary, this);
  progress_->setFixedSize(40, 40);
  layout->addWidget(progress_, 0, Qt::AlignHCenter);

  header_ = rowFrame(QStringLiteral("draftsHeader"), theme::headerRow, this, 48);
  auto* headerLayout = new QHBoxLayout(header_);
  headerLayout->setContentsMargins(18, 0, 18, 0);
  headerLayout->setSpacing(0);
  const QString titles[] = {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Date"),
                            QString()};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(titles[i], header_);
    label->setFont(theme::font(15, 700));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::primary)));
    headerLayout->addWidget(cell(label, header_), kStretch[i]);
  }
  layout->addWidget(header_);

  empty_ = new QLabel(QString::fromLatin1(kNoDraftsSaved), this);
  empty_->setObjectName(QStringLiteral("noDrafts"));
  empty_->setFont(theme::font(16));
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::mutedText)));
  empty_->setContentsMargins(18, 12, 0, 0);
  layout->addWidget(empty_);

  auto* scroll = new ScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget(scroll);
  list_->setObjectName(QStringLiteral("draftRows"));
  setBackground(list_, Qt::white);
  scroll->viewport()->setObjectName(QStringLiteral("draftRowsViewport"));
  setBackground(scroll->viewport(), Qt::white);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(8);
  // This stretch stays the last item: it pushes the rows to the top, and redraw counts on it being
  // there.
  listLayout_->addStretch();
  scroll->setWidget(list_);
  layout->addWidget(scroll, 1);

  // Until a read succeeds only the progress indicator shows. Hiding has to come before the
  // refresh, because redraw makes the header, and the empty line if there are no drafts, visible
  // again.
  header_->hide();
  empty_->hide();
  refreshDraftTransaction();
}

void SendDraftsWidget::refreshDraftTransaction() {
  try {
    // Assigned only once the read has returned, so a later refresh that fails leaves drafts_ and
    // the rows as they were.
    drafts_ = drafts::allDraftTransactions();
  } catch (const std::exception& e) {
    // The view stays on its progress indicator.
    qCWarning(logging::lcPayments, "reading the drafts failed: %s", e.what());
    return;
  }
  redraw();
}

std::vector<QWidget*> SendDraftsWidget::rows() const {
  std::vector<QWidget*> out;
  for (int i = 0; i < listLayout_->count(); ++i) {
    // The trailing stretch has no widget and so drops out.
    if (QWidget* w = listLayout_->itemAt(i)->widget()) out.push_back(w);
  }
  return out;
}

void SendDraftsWidget::redraw() {
  // Takes items from the front until only the trailing stretch is left; the new rows are then
  // inserted before it.
  while (listLayout_->count() > 1) {
    QLayoutItem* item = listLayout_->takeAt(0);
    if (QWidget* w = item->widget()) {
      // The row stays a child of list_ until the event loop deletes it, so it is hidden now.
      // Deleting it at once could destroy a button whose click is still being handled.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const bool loaded = drafts_.has_value();
  progress_->setVisible(!loaded);
  header_->setVisible(loaded);
  if (!loaded) return;
  progress_->stop();
  empty_->setVisible(drafts_->empty());
  int at = 0;
  for (const auto& draft : *drafts_) {
    listLayout_->insertWidget(at++, makeRow(draft, list_));
  }
}

QWidget* SendDraftsWidget::makeRow(const std::shared_ptr<records::DraftTransaction>& draft,
                                   QWidget* parent) {
  auto* row = rowFrame(QStringLiteral("draftRow"), theme::bodyRow, parent, 56);
  row->setProperty("draftName", QString::fromStdString(draft->name));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(18, 0, 18, 0);
  layout->setSpacing(0);

  auto* name = new ElidedLabel(QString::fromStdString(draft->name), row);
  name->setObjectName(QStringLiteral("draftNameCell"));
  name->setFont(theme::font(15, 600));
  auto* type = new QLabel(QString::fromStdString(draft->type).toUpper(), row);
  type->setObjectName(QStringLiteral("draftTypeCell"));
  type->setFont(theme::font(15));
  auto* date = new QLabel(draftDate(draft->timestamp), row);
  date->setObjectName(QStringLiteral("draftDateCell"));
  date->setFont(theme::font(15));

  auto* actions = new QWidget(row);
  auto* actionsLayout = new QHBoxLayout(actions);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  actionsLayout->setSpacing(20);
  auto* remove = rowButton(QStringLiteral("bin"), false, QStringLiteral("Delete draft"), actions);
  remove->setObjectName(QStringLiteral("deleteDraftButton"));
  auto* open = rowButton(QStringLiteral("edit"), true, QStringLiteral("Open draft"), actions);
  open->setObjectName(QStringLiteral("openDraftButton"));
  actionsLayout->addWidget(remove);
  actionsLayout->addWidget(open);
  actionsLayout->addStretch();

  QWidget* cells[] = {name, type, date, actions};
  for (int i = 0; i < 4; ++i) layout->addWidget(cell(cells[i], row), kStretch[i]);

  // The local variable remove hides the method of that name, hence this->. The captured shared
  // pointer keeps the record alive even after a refresh has replaced drafts_.
  connect(remove, &QPushButton::clicked, this, [this, draft] { this->remove(draft); });
  connect(open, &QPushButton::clicked, this, [this, draft] {
    if (openDraft_) openDraft_(draft);
  });
  return row;
}

void SendDraftsWidget::remove(std::shared_ptr<records::DraftTransaction> draft) {
  QPointer<SendDraftsWidget> self(this);
  // The coroutine outlives this call, and the lambda object is gone once it first suspends. So the
  // lambda captures nothing and takes its data as parameters, which are kept in the coroutine's
  // own frame.
  [](QPointer<SendDraftsWidget> self,
     std::shared_ptr<records::DraftTransaction> draft) -> QCoro::Task<void> {
    QWidget* context = self.data();
    const QString title = QStringLiteral("Are you sure?");
    const bool yes = co_await confirmDialog(context, title);
    // The page may have been destroyed while the dialog was open; the QPointer is then null and
    // nothing is deleted.
    if (!yes || !self) co_return;
    try {
      drafts::deleteDraftTransaction(QString::fromStdString(draft->name));
    } catch (const std::exception& e) {
      qCWarning(logging::lcPayments, "deleting the draft failed: %s", e.what());
      co_return;
    }
    SnackBar::show(self, QString::fromLatin1(kDraftDeleted), std::chrono::seconds(1));
    self->refreshDraftTransaction();
  }(self, std::move(draft));
}

}  // namespace pellar::ui
