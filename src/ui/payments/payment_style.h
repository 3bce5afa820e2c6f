#pragma once

// Controls of the payment screens made from the application's theme (widgets/theme.h, which
// holds their colours and sizes): the two button kinds (filled primary blue, white with a blue
// border), the label over an input, rounded row frames and the input box.

#include <functional>

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/widgets/buttons.h"

namespace pellar::ui::paymentStyle {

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
