#include "ui/app/damaged_box_notice.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "ui/shell/my_app.h"

namespace pellar::ui {

QString damagedBoxText(const store::Damage& damage) {
  return QStringLiteral(
             "PellarX found its data file \"%1\" damaged and repaired it: the entries stored "
             "before the damage are kept, the rest could not be read.\n\nThe damaged file was "
             "kept whole, unchanged, as:\n%2")
      .arg(QString::fromStdString(damage.box),
           QString::fromStdU16String(damage.keptCopy.u16string()));
}

void showDamagedBoxNotice(QWidget* context, const store::Damage& damage) {
  const QString text = damagedBoxText(damage);
  QPointer<QWidget> guard(context);
  QTimer::singleShot(0, [guard, text] {
    QWidget* window = guard ? guard->window() : nullptr;
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kAppTitle), text,
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("damagedBoxMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
  });
}

}  // namespace pellar::ui
