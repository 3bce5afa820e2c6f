#pragma once

// The details of one payment of the transactions screen: USER (pacs.008) and BANK (pacs.009)
// dialogs of read-only labelled values, the EXPORT button that writes the payment's XML
// document to a file the user picks, and the link to the payment in the block explorer.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QString>
#include <QUrl>

#include "ui/forms/fields.h"
#include "ui/widgets/modal_dialog.h"
#include "wallet/records/records.h"

namespace pellar::ui {

class MainButton;

inline constexpr char kNotSupportedScreenSize[] = "Not Supported Screen Size";
inline constexpr char kFileSaved[] = "Filed Saved Successfully";

// Asks where to save a file, offering `suggestedName`; the chosen path, or empty when the user
// cancelled. The platform's save dialog unless replaced (tests replace it).
using SaveFileChooser = std::function<QString(QWidget* parent, const QString& suggestedName)>;
void setSaveFileChooser(SaveFileChooser chooser);
SaveFileChooser saveFileChooser();

// The "EXPORT" button of the dialogs.
class ExportButton : public QWidget {
  Q_OBJECT

 public:
  explicit ExportButton(std::shared_ptr<const records::IsoDataRecord> payment,
                        QWidget* parent = nullptr);
  MainButton* button() const { return button_; }
  // Asks for the path and writes the document; true when a file was written. A file that
  // cannot be written is told in a snack bar with its reason.
  bool exportDocument();

 private:
  std::shared_ptr<const records::IsoDataRecord> payment_;
  MainButton* button_;
};

// The explorer page of a transaction: the explorer base address (a setting), "/tx/" and the
// txid. Empty when no explorer is configured.
QUrl explorerUrl(const std::string& txid);
// Opens that page in the user's browser; false when no explorer is configured or it failed.
bool launchPellarExplorer(const std::string& txid);
// The same, and a failure is told in a snack bar over `context`: no explorer set (and where to
// set it), or no browser that would open the page.
bool openExplorer(QWidget* context, const std::string& txid);
inline constexpr char kNoExplorer[] =
    "No block explorer is set: give its address as explorer/baseUrl in the settings "
    "(or --explorer).";
inline constexpr char kNoBrowser[] = "No browser could open %1";

// Common frame of the two dialogs: the window's width / 1.4 wide, its height / 1.4 high when
// the window is at least 800 high and the whole height otherwise; below 640 only the text
// "Not Supported Screen Size". It follows the window's resizes, both ways.
class PaymentDetailsDialog : public ModalDialog {
  Q_OBJECT

 public:
  std::shared_ptr<const records::IsoDataRecord> payment() const { return payment_; }
  // Null while the window is too small.
  ExportButton* exportButton() const { return supported_ ? export_ : nullptr; }
  bool isSupportedSize() const { return supported_; }
  QLabel* notSupportedText() const { return notSupported_; }

 protected:
  struct Entry {
    Fields field;
    bool institution;
  };
  PaymentDetailsDialog(QWidget* context, std::shared_ptr<const records::IsoDataRecord> payment,
                       const std::vector<Fields>& parties, const std::vector<Entry>& left,
                       const std::vector<Entry>& right);

 private:
  void fit(QSize window);
  void build(QSize window);

  std::shared_ptr<const records::IsoDataRecord> payment_;
  std::vector<Fields> parties_;
  std::vector<Entry> left_;
  std::vector<Entry> right_;
  bool supported_ = false;
  QLabel* notSupported_ = nullptr;
  QWidget* content_ = nullptr;
  ExportButton* export_ = nullptr;
};

class PopupViewUser : public PaymentDetailsDialog {
  Q_OBJECT

 public:
  PopupViewUser(QWidget* context, std::shared_ptr<const records::IsoDataRecord> payment);
};

class PopupViewInstitution : public PaymentDetailsDialog {
  Q_OBJECT

 public:
  PopupViewInstitution(QWidget* context, std::shared_ptr<const records::IsoDataRecord> payment);
};

}  // namespace pellar::ui
