#pragma once

// The home of a set-up user: an application bar, a side panel that selects a section, and
// the selected section's screen. Below 1050 x 640 the body is NotSupportedScreenWidget;
// above 1300 wide the side panel shows its labels. The settings section has no application
// bar and a narrow panel of two icons.

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include "ui/shell/sections.h"

namespace pellar::ui {

class ConnectionIndicator;

inline constexpr int kMinSupportedWidth = 1050;
inline constexpr int kMinSupportedHeight = 640;
inline constexpr int kSidePanelLabelWidth = 1300;  // labels shown when wider than this

class NotSupportedScreenWidget : public QWidget {
  Q_OBJECT

 public:
  explicit NotSupportedScreenWidget(QWidget* parent = nullptr);
  QLabel* message() const { return message_; }

 private:
  QLabel* message_;
};

// One side-panel entry: its icon, white when selected and secondary blue otherwise, and its
// label beside it when the window is wider than 1300.
QPushButton* SidePanelButton(int windowWidth, std::function<void()> onTap, const QString& label,
                             const QString& iconAsset, bool selected, QWidget* parent);

class MainPage : public QWidget {
  Q_OBJECT

 public:
  explicit MainPage(QWidget* parent = nullptr);

  int sectionIndex() const { return index_; }
  void selectSection(int index);

  QWidget* appBar() const { return appBar_; }
  ConnectionIndicator* connectionIndicator() const { return connection_; }
  QWidget* sidePanel() const { return sidePanel_; }
  NotSupportedScreenWidget* notSupported() const { return notSupported_; }
  // The screen of the current section.
  QWidget* sectionScreen() const { return screen_; }
  // Whether the body shows the page (false: the not-supported message).
  bool showsPage() const;
  bool sidePanelShowsLabels() const { return labels_; }

 signals:
  void sectionChanged(int index);

 private:
  void rebuild();
  void rebuildSidePanel();
  void makeScreen();

  int index_ = 0;
  QSize size_;
  bool labels_ = false;
  int panelIndex_ = -1;
  bool panelLabels_ = false;
  QFrame* appBar_;
  ConnectionIndicator* connection_;
  QStackedWidget* body_;
  NotSupportedScreenWidget* notSupported_;
  QWidget* content_;
  QFrame* sidePanel_;
  QWidget* screenHost_;
  QPointer<QWidget> screen_;
};

}  // namespace pellar::ui
