#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace pellar::ui {

// A turning arc: shown wherever the user waits for the store, the credential store or the
// network.
class ProgressIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressIndicator(QColor colour, QWidget* parent = nullptr);
  void start();
  void stop();
  bool isRunning() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QColor colour_;
  QVariantAnimation* animation_;
  int angle_ = 0;
};

}  // namespace pellar::ui
