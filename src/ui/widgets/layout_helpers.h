#pragma once

// Small builders shared by the screens, so that titles, labels and cards look alike.

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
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
// Fills the widget's background with a colour (through its own style rule, so that the
// application's style sheet cannot override it). The widget needs an objectName.
void setBackground(QWidget* widget, const QColor& colour);
// A white card with rounded corners and a soft shadow.
QFrame* whiteCard(QWidget* parent, int radius = 16);

// A column as wide as the forms' text fields (a fraction of the window's width, 30 % like a
// MainTextFieldCard), so that labels, fields and buttons line up on both edges.
class FormColumn : public QWidget {
  Q_OBJECT

 public:
  explicit FormColumn(QWidget* parent, double fraction = 0.30);
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_;
};

// A widget painted with the primary-to-secondary gradient.
class GradientBackground : public QWidget {
  Q_OBJECT

 public:
  explicit GradientBackground(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pellar::ui
