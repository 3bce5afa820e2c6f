#pragma once

// Telling the user that a damaged data file was found and kept: the box store repairs a
// damaged box when it opens it (the entries before the damage stay), after keeping the whole
// damaged file beside it. The user learns where that copy is, so that nothing is lost unseen.

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "core/store/box.h"
#include "ui/widgets/modal_dialog.h"

namespace pellar::ui {

class MainButton;

// The text shown for one repaired box.
QString damagedBoxText(const store::Damage& damage);

// The notice in the program's own dialog (objectName "damagedBoxMessage"): a warning mark,
// the text, and the kept file's path in a box of its own with a copy button beside it (a
// path too long for the window is cut in the middle there; the copy and the tool tip are
// whole). Only Ok (or Escape) closes it; a click beside it does not.
class DamagedBoxNotice : public ModalDialog {
  Q_OBJECT

 public:
  DamagedBoxNotice(QWidget* context, const store::Damage& damage);
  // The whole text, as damagedBoxText gives it.
  const QString& text() const { return text_; }
  QString keptPath() const { return path_; }
  MainButton* okButton() const { return ok_; }
  QPushButton* copyButton() const { return copy_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void elide(int room);

  QString text_;
  QString path_;
  QLabel* pathLabel_;
  QPushButton* copy_;
  MainButton* ok_;
};

// Shows the notice over the application in the window of `context` (the user closes it; the
// program goes on). Shown after the current event, never in the middle of a box's opening.
void showDamagedBoxNotice(QWidget* context, const store::Damage& damage);

}  // namespace pellar::ui
