#pragma once

// The look shared by every screen: colours, sizes, the error line under an input, and the
// artwork of the assets folder. Screens take their colours and sizes from here, never their own.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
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
// A send that waits for its commitment to be confirmed: under way, not yet done.
inline const QColor pending{0xB2, 0x6A, 0x00};
// Grounds: table headers (pale blue), table rows (light blue), the send forms (light grey),
// a light control under the pointer, a snack bar.
inline const QColor headerRow{0xD6, 0xE9, 0xF7};
inline const QColor bodyRow{0xEE, 0xF6, 0xFC};
inline const QColor formGround = container;
inline const QColor lightHover{0xF2, 0xF6, 0xFA};
inline const QColor snackGround{0x32, 0x3A, 0x45};
// A transparent icon button under the pointer: the secondary blue, faint.
inline const QColor iconHover{0x26, 0x9E, 0xD7, 40};
// Marks on the blue gradient of the side panel: an entry under the pointer, the selected entry,
// the focus frame.
inline const QColor panelHover{255, 255, 255, 28};
inline const QColor panelSelected{255, 255, 255, 36};
inline const QColor panelFocus{255, 255, 255, 160};
// Shadows of the input boxes (blue) and of the cards (grey).
inline const QColor blueShadow{0x26, 0x9E, 0xD7, 70};
inline const QColor cardShadow{0, 0, 0, 40};

// Sizes that keep the forms aligned.
inline constexpr int kInputHeight = 45;
inline constexpr int kButtonHeight = 40;
inline constexpr int kLabelGap = 6;          // between a label and its input
inline constexpr int kRowSpacing = 20;       // between the rows of a form
inline constexpr int kErrorLineHeight = 18;  // the line under an input
inline constexpr int kErrorLineGap = 4;      // between an input and its error line

// The colour as a style-sheet value: "#005790", or "rgba(38, 158, 215, 40)" when it is not
// opaque.
QString css(const QColor& colour);

// The line under an input that shows its error text (objectName "errorText").
QLabel* errorLine(QWidget* parent);
// The style sheet of the white box around an input, named `objectName`: corners of `radius`,
// a red border while the input shows an error.
QString inputFrameStyle(const QString& objectName, int radius, bool hasError);
// The style sheet of a transparent round icon button of `size` (hover and focus marks).
QString iconButtonStyle(int size);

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
