#pragma once

// Section 0 of the main page: the title "Send to..", the tabs "Bank" and "User", the link "See
// drafts" (and "Import document"), and below them the BANK form, the USER form or the drafts list.
// A change of view shows a new, empty form; reopening a draft shows its form with its values (and
// the draft leaves the box).

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/payments/send_forms.h"
#include "wallet/records/records.h"

namespace pellar::ui {

class BalancePanel;

class SendDraftsWidget;

class SendPage : public QWidget {
  Q_OBJECT

 public:
  enum class Page { bank, user, drafts };

  explicit SendPage(QWidget* parent = nullptr);

  Page page() const { return page_; }
  void setPage(Page page);
  // The view shown: a SendBankWidget, a SendUserWidget or a SendDraftsWidget.
  QWidget* view() const { return view_; }
  SendFormWidget* form() const;
  SendDraftsWidget* draftsView() const;

  QPushButton* bankTab() const { return bankTab_; }
  QPushButton* userTab() const { return userTab_; }
  QPushButton* draftsLink() const { return draftsLink_; }
  QPushButton* importLink() const { return importLink_; }
  // The paying account with its balance, top right.
  BalancePanel* balancePanel() const { return balance_; }

  // The drafts view's action: shows the draft's form with its values and deletes the draft.
  void openDraft(std::shared_ptr<records::DraftTransaction> draft);
  // "Import document": a pacs.008/pacs.009 file, chosen by the user (or at `path`), opens in
  // the form of its kind with the values it carries, after the user has seen what it leaves out.
  QCoro::Task<void> importDocument(std::optional<QString> path = std::nullopt);

 private:
  void rebuild();
  void styleTabs();

  Page page_ = Page::bank;
  BalancePanel* balance_ = nullptr;
  std::optional<DraftValues> draftToLoad_;
  QPushButton* bankTab_;
  QPushButton* userTab_;
  QPushButton* draftsLink_;
  QPushButton* importLink_;
  QVBoxLayout* body_;
  QPointer<QWidget> view_;
};

}  // namespace pellar::ui
