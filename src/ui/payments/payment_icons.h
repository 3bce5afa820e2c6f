#pragma once

// The single-colour icons of the payment screens that the shared artwork does not have (bin,
// information, arrows, explorer link), drawn from SVG in the colour asked for.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace pellar::ui::paymentIcons {

enum class Icon { bin, info, arrowBack, arrowForward, magnifier, pencil, openInBrowser };

QPixmap pixmap(Icon icon, QSize size, const QColor& colour, qreal devicePixelRatio = 2.0);
QIcon icon(Icon icon, const QColor& colour, QSize size = {24, 24});

}  // namespace pellar::ui::paymentIcons
