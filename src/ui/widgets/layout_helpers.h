#pragma once

// Small builders shared by the screens, so that titles, labels and cards look alike.

#include <QFrame>
#include <QLabel>
#include <QWidget>

namespace pellar::ui {

// A title in the primary blue (already translated text).
QLabel* titleLabel(const QString& text, int pixelSize, QWidget* parent);
// A label over an input.
QLabel* fieldLabel(const QString& text, QWidget* parent);
// A line of plain text.
QLabel* textLabel(const QString& text, int pixelSize, QWidget* parent, int weight = 400);
// An image of the assets folder at a size (0 keeps proportions).
QLabel* imageLabel(const QString& asset, QSize size, QWidget* parent);
// A white card with rounded corners and a soft shadow.
QFrame* whiteCard(QWidget* parent, int radius = 16);

// A widget painted with the primary-to-secondary gradient.
class GradientBackground : public QWidget {
  Q_OBJECT

 public:
  explicit GradientBackground(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pellar::ui
