#pragma once

// Look shared by the payment screens, on top of the application's theme: the two button
// kinds (filled primary blue, white with a blue border), the grounds of table rows, and the
// sizes that keep the forms aligned.

#include <functional>

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/widgets/buttons.h"

namespace pellar::ui::paymentStyle {

inline const QColor headerRow{0xD6, 0xE9, 0xF7};   // pale blue: table headers
inline const QColor bodyRow{0xEE, 0xF6, 0xFC};     // light blue: table rows
inline const QColor formGround{0xF0, 0xF2, 0xF4};  // light grey: behind the send forms

inline constexpr int kInputHeight = 45;
inline constexpr int kButtonHeight = 40;
inline constexpr int kLabelGap = 6;     // between a label and its input
inline constexpr int kRowSpacing = 20;  // between the rows of a form

// Blue with white text.
MainButton* filledButton(const QString& text, std::function<void()> action, QWidget* parent);
// White with a blue border and blue text.
MainButton* outlinedButton(const QString& text, std::function<void()> action, QWidget* parent);

// A label over an input (semibold, 15 px).
QLabel* inputLabel(const QString& text, QWidget* parent);

// The style sheet of a rounded row frame with a ground colour (objectName-scoped).
QString roundedRowStyle(const QString& objectName, const QColor& ground, int radius = 10);

// The white input box of the forms (corners 6, blue shadow), named `objectName`.
QFrame* inputBox(const QString& objectName, QWidget* parent);
void styleInputBox(QFrame* box, bool hasError);

}  // namespace pellar::ui::paymentStyle
