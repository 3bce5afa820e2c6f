/*
 * Keeps a fixed header (title, balance, tabs, links) above one view that is thrown away and
 * rebuilt on each change. The shared state is page_, which names the view, and draftToLoad_, the
 * values its form starts with; both must be set before rebuild() runs, because it reads the first
 * and uses up the second. A tab click sets just page_, so its form opens empty, while openDraft()
 * and importDocument() fill draftToLoad_ too.
 */
#include "ui/payments/send_page.h"

#include <QHBoxLayout>

#include "ui/language/string_translate.h"
#include "ui/payments/balance_panel.h"
#include "ui/payments/drafts_widget.h"
#include "ui/payments/form_data.h"
#include "ui/payments/import_document.h"
#include "ui/shell/sections.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"
#include "wallet/logging/logging.h"
#include "wallet/records/boxes.h"

namespace pellar::ui {

PELLAR_UI_SECTION(send, [](QWidget* parent) -> QWidget* { return new SendPage(parent); });

namespace {

// Makes tabs and links alike; their fonts and colours come later from styleTabs(), since they
// depend on the page shown.
QPushButton* tabButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  return button;
}

}  // namespace

SendPage::SendPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SendPage"));
  setBackground(this, Qt::white);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("sendHeader"));
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(32, 18, 32, 0);
  headerLayout->setSpacing(6);
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->addWidget(titleLabel(translate("Send to.."), 28, header), 0, Qt::AlignTop);
  titleRow->addStretch();
  balance_ = new BalancePanel(header);
  titleRow->addWidget(balance_, 0, Qt::AlignTop);
  headerLayout->addLayout(titleRow);
  auto* tabRow = new QWidget(header);
  tabRow->setFixedHeight(46);  // the same whichever tab is selected
  auto* tabs = new QHBoxLayout(tabRow);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(28);
  bankTab_ = tabButton(translate("Bank"), header);
  bankTab_->setObjectName(QStringLiteral("bankTab"));
  userTab_ = tabButton(translate("User"), header);
  userTab_->setObjectName(QStringLiteral("userTab"));
  draftsLink_ = tabButton(QStringLiteral("See drafts"), header);
  draftsLink_->setObjectName(QStringLiteral("draftsLink"));
  importLink_ = tabButton(QString::fromLatin1(kImportTitle), header);
  importLink_->setObjectName(QStringLiteral("importLink"));
  tabs->addWidget(bankTab_, 0, Qt::AlignBottom);
  tabs->addWidget(userTab_, 0, Qt::AlignBottom);
  tabs->addStretch();
  tabs->addWidget(importLink_, 0, Qt::AlignBottom);
  tabs->addWidget(draftsLink_, 0, Qt::AlignBottom);
  headerLayout->addWidget(tabRow);
  layout->addWidget(header);

  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::divider)));
  layout->addWidget(divider);

  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(body_, 1);

  connect(bankTab_, &QPushButton::clicked, this, [this] { setPage(Page::bank); });
  connect(userTab_, &QPushButton::clicked, this, [this] { setPage(Page::user); });
  connect(draftsLink_, &QPushButton::clicked, this, [this] { setPage(Page::drafts); });
  // The returned task is dropped here. The coroutine still runs to its end, which is why it guards
  // itself against the page going away.
  connect(importLink_, &QPushButton::clicked, this, [this] { importDocument(); });
  // Last, because it needs the tab buttons for their style and body_ for the view.
  rebuild();
}

// Choosing the tab already shown rebuilds as well, so whatever was typed in its form is dropped.
void SendPage::setPage(Page page) {
  page_ = page;
  rebuild();
}

// Null while the drafts list is shown, so callers must check the result.
SendFormWidget* SendPage::form() const {
  return qobject_cast<SendFormWidget*>(view_.data());
}

SendDraftsWidget* SendPage::draftsView() const {
  return qobject_cast<SendDraftsWidget*>(view_.data());
}

void SendPage::styleTabs() {
  const auto style = [](QPushButton* tab, bool selected) {
    tab->setFont(selected ? theme::font(22, 700) : theme::font(17, 500));
    tab->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                       " border-bottom: 3px solid %2; padding: 6px 2px 8px 2px; }"
                       "QPushButton:focus { outline: none; }")
            .arg(selected ? theme::css(theme::primary) : theme::css(theme::mutedText),
                 selected ? theme::css(theme::primary) : QStringLiteral("transparent")));
  };
  style(bankTab_, page_ == Page::bank);
  style(userTab_, page_ == Page::user);
  const QString linkStyle = QStringLiteral(
                                "QPushButton { color: %1; background: transparent; border: none;"
                                " text-decoration: underline; padding: 6px 2px 10px 2px; }")
                                .arg(theme::css(theme::secondary));
  // The drafts link is marked as current by weight alone. The import link has no Page value and so
  // no selected look.
  draftsLink_->setFont(theme::font(15, page_ == Page::drafts ? 700 : 600));
  draftsLink_->setStyleSheet(linkStyle);
  importLink_->setFont(theme::font(15, 600));
  importLink_->setStyleSheet(linkStyle);
}

void SendPage::rebuild() {
  styleTabs();
  // Null on the first call, from the constructor. Later the old view is hidden at once, since
  // deleteLater() leaves it alive until the event loop runs again.
  if (view_) {
    body_->removeWidget(view_);
    view_->hide();
    view_->deleteLater();
  }
  std::optional<DraftValues> values = std::move(draftToLoad_);
  // A moved-from optional still counts as holding a value, so it is reset; the next plain tab
  // change then passes nullopt and not an empty map.
  draftToLoad_.reset();
  QWidget* view = nullptr;
  switch (page_) {
    case Page::bank:
      view = new SendBankWidget(std::move(values), this);
      break;
    case Page::user:
      view = new SendUserWidget(std::move(values), this);
      break;
    case Page::drafts:
      view = new SendDraftsWidget(
          [this](std::shared_ptr<records::DraftTransaction> draft) { openDraft(std::move(draft)); },
          this);
      break;
  }
  view_ = view;
  body_->addWidget(view, 1);
  view->show();
}

void SendPage::openDraft(std::shared_ptr<records::DraftTransaction> draft) {
  if (!draft) return;
  DraftValues values;
  // Data that is not a JSON object yields no values, and the form opens empty.
  if (draft->data.is_object()) {
    for (const auto& [name, value] : draft->data.items()) {
      values[QString::fromStdString(name)] = sendPage::jsonText(value);
    }
  }
  draftToLoad_ = std::move(values);
  // Any type but "user" opens the bank form. The stored draft types are lower case, unlike the
  // "BANK" that importDocument() compares with.
  page_ = draft->type == "user" ? Page::user : Page::bank;
  // The values are already copied, so a failed deletion costs nothing but a log line: the form
  // still opens and the draft stays in the box.
  try {
    drafts::deleteDraftTransaction(QString::fromStdString(draft->name));
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "removing the opened draft failed: %s", e.what());
  }
  // The drafts view that called this goes away in the rebuild: leave its click first.
  QMetaObject::invokeMethod(
      this, [this] { rebuild(); }, Qt::QueuedConnection);
}

QCoro::Task<void> SendPage::importDocument(std::optional<QString> path) {
  QPointer<SendPage> self(this);
  std::optional<documents::ImportedPayment> payment;
  if (path) {
    payment = co_await importDocumentFile(this, *path);
  } else {
    payment = co_await pellar::ui::importDocument(this);
  }
  // Ends quietly when no payment came back or the page was destroyed during the wait. From here on
  // members are reached through self, which is known to be alive.
  if (!payment || !self) co_return;
  // The values open as a draft's do: the initial values of the form of the document's kind.
  DraftValues values;
  for (const auto& [field, value] : payment->values.items()) {
    values[QString::fromStdString(field)] = sendPage::jsonText(value);
  }
  self->draftToLoad_ = std::move(values);
  self->page_ = payment->type == "BANK" ? Page::bank : Page::user;
  // Rebuilt directly, with no queued call as in openDraft(): the import link sits in the header,
  // which a rebuild leaves in place.
  self->rebuild();
  if (self->isVisible()) {
    SnackBar::show(self, QString::fromLatin1(kDocumentImported), std::chrono::seconds(2));
  }
}

}  // namespace pellar::ui
