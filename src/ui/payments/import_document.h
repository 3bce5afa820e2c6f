#pragma once

// The send page's "Import document": a pacs.008.001.10 or pacs.009.001.10 file opens in the
// send form of its kind. The wallet reads and maps the document; this shows what the form
// cannot carry before anything is sent, and on OPEN IN FORM keeps the document's new
// institutions and hands the values to the page.

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "ui/widgets/modal_dialog.h"
#include "wallet/documents/document_import.h"

namespace pellar::ui {

class MainButton;

inline constexpr char kImportTitle[] = "Import document";
inline constexpr char kDocumentImported[] = "Document opened in the form";
// Before the reason a file cannot be imported, in the snack bar.
inline constexpr char kCannotImport[] = "The file cannot be imported: ";

// Asks which file to open; the chosen path, or empty when the user cancelled. The platform's
// open dialog unless replaced (tests replace it).
using OpenFileChooser = std::function<QString(QWidget* parent)>;
void setOpenFileChooser(OpenFileChooser chooser);

// "Import document": which form the document opens in and every element the form leaves out
// or replaces, each with its reason; "Cancel" and "OPEN IN FORM" (true).
class ImportReviewDialog : public ModalDialog {
  Q_OBJECT

 public:
  ImportReviewDialog(QWidget* context, const documents::ImportedPayment& payment);
  MainButton* openButton() const { return open_; }
  MainButton* cancelButton() const { return cancel_; }
  // The lines of the list, one per element left out.
  QStringList lines() const;

 private:
  MainButton* open_;
  MainButton* cancel_;
  QStringList lines_;
};

// Reads the file at `path` and, when the form leaves something out, asks the user with the
// review dialog. The payment to open (its new institutions already stored), or none when the
// file cannot be read (a snack bar over `context` says why) or the user cancelled.
QCoro::Task<std::optional<documents::ImportedPayment>> importDocumentFile(QWidget* context,
                                                                          QString path);

// Asks for the file with the open-file chooser, then importDocumentFile.
QCoro::Task<std::optional<documents::ImportedPayment>> importDocument(QWidget* context);

}  // namespace pellar::ui
