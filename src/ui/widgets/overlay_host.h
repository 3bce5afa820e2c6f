#pragma once

// Where dialogs and snack bars are drawn: over the application's root widget, so that they
// take its look (style sheet, palette, font) like every screen does. The program's window
// holds the application as a child, and a window does not hand its children's look on to
// siblings. Without a root (a screen shown on its own) they go over the widget's window.

#include <QWidget>

namespace pellar::ui {

// Marks `root` as the widget that dialogs and snack bars of its descendants cover.
void markOverlayHost(QWidget* root);

// The outermost marked ancestor of `context` (itself included), else its window.
QWidget* overlayHost(const QWidget* context);

}  // namespace pellar::ui
