#pragma once

// The drafts view of the send page: the saved drafts in key order (by name) with their kind
// and date, each with a delete button (after a confirmation) and an open button.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "wallet/records/records.h"

namespace pellar::ui {

class ProgressIndicator;

inline constexpr char kNoDraftsSaved[] = "No Drafts Saved =[";
inline constexpr char kDraftDeleted[] = "Draft Deleted!";

// A draft's time, local, as "dd MMM yyyy, hh:mm AM" ("05 Mar 2024, 02:07 PM").
QString draftDate(int64_t timestamp);

// One line of text cut with an ellipsis where it does not fit.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  QString fullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString full_;
};

class SendDraftsWidget : public QWidget {
  Q_OBJECT

 public:
  using OpenDraft = std::function<void(std::shared_ptr<records::DraftTransaction>)>;
  explicit SendDraftsWidget(OpenDraft openDraft, QWidget* parent = nullptr);

  // Reads the drafts again and redraws.
  void refreshDraftTransaction();

  // None until the box has been read.
  const std::optional<std::vector<std::shared_ptr<records::DraftTransaction>>>& drafts() const {
    return drafts_;
  }
  // The rows shown, in order (the header row is not among them).
  std::vector<QWidget*> rows() const;
  QWidget* headerRow() const { return header_; }
  QLabel* emptyLine() const { return empty_; }
  bool isLoading() const { return !drafts_.has_value(); }

 private:
  void redraw();
  QWidget* makeRow(const std::shared_ptr<records::DraftTransaction>& draft, QWidget* parent);
  void remove(std::shared_ptr<records::DraftTransaction> draft);

  OpenDraft openDraft_;
  std::optional<std::vector<std::shared_ptr<records::DraftTransaction>>> drafts_;
  ProgressIndicator* progress_;
  QWidget* header_;
  QLabel* empty_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
};

}  // namespace pellar::ui
