#pragma once

// The institution popup: an institution's six details, read-only or for editing; CONFIRM
// stores them (replacing the record of that Bank Id) and closes with the Bank Id. And the
// read-only labelled value of the details dialogs, whose party fields open the popup.

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include "ui/forms/fields.h"
#include "ui/forms/form_model.h"
#include "ui/widgets/modal_dialog.h"
#include "wallet/records/records.h"

namespace pellar::ui {

class MainButton;

inline constexpr char kBankIdTooLong[] = "Bank Id too long (255 bytes at most)";

class PopupInstitution : public ModalDialog {
  Q_OBJECT

 public:
  // `editable` none counts as yes. An editable popup is not closed by a tap outside it.
  PopupInstitution(QWidget* context, const QString& title,
                   std::shared_ptr<const records::InstitutionDetails> institution,
                   std::optional<bool> editable);

  FormKey formKey() const { return form_; }
  bool isEditable() const { return editable_; }
  QString title() const { return title_; }
  // Null when read-only.
  MainButton* confirmButton() const { return confirm_; }
  MainButton* cancelButton() const { return cancel_; }

  // CONFIRM: checks, stores and closes with the Bank Id; true when it closed.
  bool confirm();

 private:
  QString title_;
  bool editable_;
  Form* form_;
  MainButton* confirm_ = nullptr;
  MainButton* cancel_ = nullptr;
};

// Opens the popup and completes with the stored Bank Id after CONFIRM, otherwise none.
QCoro::Task<std::optional<QString>> showPopupInstitution(
    QWidget* context, QString title, std::shared_ptr<const records::InstitutionDetails> institution,
    std::optional<bool> editable);

class TextFieldWithHeader : public QWidget {
  Q_OBJECT

 public:
  // `height` makes a multi-line value of that height. A party field gets an information
  // button that opens the popup read-only on `details` (empty inputs when null).
  TextFieldWithHeader(Fields field, const QString& value,
                      std::shared_ptr<const records::InstitutionDetails> details,
                      std::optional<int> height = std::nullopt, QWidget* parent = nullptr);

  Fields field() const { return field_; }
  QLabel* label() const { return label_; }
  QString value() const;
  QString hint() const;
  // Null for a field that is not a party.
  QPushButton* infoButton() const { return info_; }
  std::shared_ptr<const records::InstitutionDetails> details() const { return details_; }

 private:
  Fields field_;
  std::shared_ptr<const records::InstitutionDetails> details_;
  QLabel* label_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* area_ = nullptr;
  QPushButton* info_ = nullptr;
};

}  // namespace pellar::ui
