#pragma once

// The buttons of the screens.
//   MainButton                 a child (text or icon) centred in a box with corners rounded
//                              by 4, a background colour, an inner padding and an optional
//                              border; runs its action when clicked. While busy it shows a
//                              progress indicator in place of its child and takes no clicks.
//   ProceedButton              the translated "Proceed" in white on the primary blue,
//                              150 x 40, at the bottom right of its space.
//   ImportExportAccountButton  a rounded primary-blue button a fifth of the window's width
//                              wide with its translated label in white.

#include <functional>
#include <optional>

#include <QIcon>
#include <QMargins>
#include <QPushButton>
#include <QWidget>

namespace pellar::ui {

class ProgressIndicator;

struct MainButtonStyle {
  QColor background;
  QColor foreground = Qt::white;
  QMargins padding{16, 8, 16, 8};
  std::optional<QColor> border;
  int fontSize = 15;
  int fontWeight = 600;
};

class MainButton : public QPushButton {
  Q_OBJECT

 public:
  MainButton(const QString& text, std::function<void()> action, MainButtonStyle style,
             QWidget* parent = nullptr);
  MainButton(const QIcon& icon, std::function<void()> action, MainButtonStyle style,
             QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void init(std::function<void()> action);
  MainButtonStyle style_;
  bool busy_ = false;
  QString text_;
  QIcon icon_;
  ProgressIndicator* progress_ = nullptr;
};

class ProceedButton : public QWidget {
  Q_OBJECT

 public:
  explicit ProceedButton(std::function<void()> action, QWidget* parent = nullptr);
  MainButton* button() const { return button_; }

 private:
  MainButton* button_;
};

class ImportExportAccountButton : public MainButton {
  Q_OBJECT

 public:
  ImportExportAccountButton(const QString& label, std::function<void()> action,
                            QWidget* parent = nullptr);
};

// A flat icon button (back arrow, close, copy, edit) in one colour.
QPushButton* iconButton(const QString& asset, const QColor& colour, const QString& toolTip,
                        std::function<void()> action, QWidget* parent, int size = 36);

}  // namespace pellar::ui
