#pragma once

// The look shared by every screen: colours, type sizes and the artwork of the assets folder.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace pellar::ui {
// The name the window and the program's message boxes carry.
inline constexpr char kAppTitle[] = "PellarX";
}  // namespace pellar::ui

namespace pellar::ui::theme {

inline const QColor primary{0x00, 0x57, 0x90};
inline const QColor secondary{0x26, 0x9E, 0xD7};
inline const QColor container{0xF0, 0xF2, 0xF4};
inline const QColor settingsGround{0xEA, 0xF0, 0xF8};
inline const QColor successBox{0xE1, 0xF5, 0xFE};
inline const QColor text{0x1F, 0x29, 0x33};
inline const QColor mutedText{0x6B, 0x77, 0x85};
inline const QColor error{0xC6, 0x28, 0x28};
inline const QColor divider{0xD5, 0xDC, 0xE4};

// The colour as a style-sheet value ("#005790").
QString css(const QColor& colour);

// A font of the application's family at a pixel size and weight (400 regular, 600 semibold,
// 700 bold).
QFont font(int pixelSize, int weight = 400);

// An image of the assets folder (":/assets/<name>.svg"), drawn at `size` logical pixels and
// the screen's device pixel ratio. A width or height of 0 keeps the image's proportions.
QPixmap asset(const QString& name, QSize size, qreal devicePixelRatio = 1.0);
// The same image recoloured with `colour` (for single-colour icons).
QPixmap tintedAsset(const QString& name, QSize size, const QColor& colour,
                    qreal devicePixelRatio = 1.0);
QIcon tintedIcon(const QString& name, const QColor& colour, QSize size = {24, 24});
// The image's own size in its view box.
QSize assetSize(const QString& name);

// The application-wide style sheet (inputs, scroll bars, tool tips).
QString styleSheet();

}  // namespace pellar::ui::theme
