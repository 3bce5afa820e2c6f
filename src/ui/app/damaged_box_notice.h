#pragma once

// Telling the user that a damaged data file was found and kept: the box store repairs a
// damaged box when it opens it (the entries before the damage stay), after keeping the whole
// damaged file beside it. The user learns where that copy is, so that nothing is lost unseen.

#include <QString>
#include <QWidget>

#include "core/store/box.h"

namespace pellar::ui {

// The text shown for one repaired box.
QString damagedBoxText(const store::Damage& damage);

// Shows the text in a message box over the window of `context` (the user closes it; the
// program goes on). Shown after the current event, never in the middle of a box's opening.
void showDamagedBoxNotice(QWidget* context, const store::Damage& damage);

}  // namespace pellar::ui
