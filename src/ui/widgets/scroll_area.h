#pragma once

// A scroll area that can keep a strip at its foot free of its content: a snack bar that finds
// no free place over a screen full of text asks for one and sits over it (see snack_bar.h). The
// content still scrolls whole into the smaller view.

#include <QScrollArea>
#include <QScrollBar>

namespace pellar::ui {

class ScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  explicit ScrollArea(QWidget* parent = nullptr) : QScrollArea(parent) {}

  // The height of the free strip at the foot (0: none). A view scrolled to its end stays at
  // its end: what it showed last (SEND at the foot of a form) moves up above the strip.
  void setFootRoom(int height) {
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    footRoom_ = qMax(0, height);
    setViewportMargins(0, 0, 0, footRoom_);
    if (atEnd) bar->setValue(bar->maximum());
  }
  int footRoom() const { return footRoom_; }

 private:
  int footRoom_ = 0;
};

}  // namespace pellar::ui
