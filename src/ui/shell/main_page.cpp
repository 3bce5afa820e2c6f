/*
 * Builds the main page once and then adapts it to the chosen section and the window size. Clicks
 * enter through selectSection() and window sizes through the onWindowSize() callback; both end in
 * rebuild(), which reads the shared index_ and size_. A change of section also replaces the screen
 * in the host pane through makeScreen(), which must run after index_ is set because it looks up
 * the factory by it. The side panel is emptied and refilled only when the section or the label
 * mode differs from what it was last built for.
 */
#include "ui/shell/main_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/language/string_translate.h"
#include "ui/shell/connection_indicator.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"

namespace pellar::ui {

namespace {

constexpr int kAppBarHeight = 64;

// A frame painted with the gradient from the primary to the secondary blue.
class GradientFrame : public QFrame {
 public:
  GradientFrame(Qt::Orientation orientation, QWidget* parent)
      : QFrame(parent), orientation_(orientation) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The end point is taken from the current size at each paint, so the gradient spans the frame
    // after a resize. A horizontal frame 1200 wide runs from (0, 0) to (1200, 0).
    QLinearGradient gradient(0, 0, orientation_ == Qt::Horizontal ? width() : 0,
                             orientation_ == Qt::Vertical ? height() : 0);
    gradient.setColorAt(0, theme::primary);
    gradient.setColorAt(1, theme::secondary);
    painter.fillRect(rect(), gradient);
  }

 private:
  Qt::Orientation orientation_;
};

// Empties a layout but keeps the layout object, so that it can be filled again. Spacers and
// stretches hold neither a widget nor a layout and are just deleted.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deletion is deferred because a panel button's own click can lead here through
    // selectSection() while its signal is still being delivered.
    if (QWidget* w = item->widget()) w->deleteLater();
    // A nested layout is itself the item, so it is emptied first and then freed by the delete
    // below.
    if (QLayout* l = item->layout()) clearLayout(l);
    delete item;
  }
}

}  // namespace

NotSupportedScreenWidget::NotSupportedScreenWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("NotSupportedScreenWidget"));
  setBackground(this, Qt::white);
  message_ =
      new QLabel(translate("Screen Size not supported, if using desktop please expand it"), this);
  message_->setFont(theme::font(24));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  // The full width: the text wraps only when the window is narrower than its line.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->addWidget(message_);
}

QPushButton* SidePanelButton(int windowWidth, std::function<void()> onTap, const QString& label,
                             const QString& iconAsset, bool selected, QWidget* parent) {
  // At exactly 1300 the label is still hidden, and only the tool tip and the accessible name carry
  // it.
  const bool showLabel = windowWidth > kSidePanelLabelWidth;
  const QColor colour = selected ? QColor(Qt::white) : theme::secondary;
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("side:") + iconAsset);
  button->setCursor(Qt::PointingHandCursor);
  button->setAccessibleName(label);
  button->setToolTip(label);
  button->setCheckable(true);
  button->setChecked(selected);
  button->setIcon(theme::tintedIcon(iconAsset, colour, QSize(30, 30)));
  button->setIconSize(QSize(30, 30));
  button->setText(showLabel ? QStringLiteral("  ") + label : QString());
  button->setFont(selected ? theme::font(24, 600) : theme::font(20, 500));
  button->setMinimumHeight(56);
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 10px;"
                     " text-align: %3; padding: 8px 16px; }"
                     "QPushButton:hover { background: %4; }"
                     "QPushButton:focus { outline: none; border: 2px solid %5; }")
          .arg(theme::css(colour),
               selected ? theme::css(theme::panelSelected) : QStringLiteral("transparent"),
               showLabel ? QStringLiteral("left") : QStringLiteral("center"),
               theme::css(theme::panelHover), theme::css(theme::panelFocus)));
  // A checkable button toggles itself before clicked is emitted, so the state is put back first.
  // Without this, a click on the selected entry would leave it unchecked, since selecting the same
  // section does not rebuild the panel. The tap comes last because it may schedule this button for
  // deletion.
  QObject::connect(button, &QPushButton::clicked, button, [button, selected, onTap] {
    button->setChecked(selected);
    if (onTap) onTap();
  });
  return button;
}

MainPage::MainPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MainPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  appBar_ = new GradientFrame(Qt::Horizontal, this);
  appBar_->setObjectName(QStringLiteral("appBar"));
  appBar_->setFixedHeight(kAppBarHeight);
  auto* barLayout = new QHBoxLayout(appBar_);
  barLayout->setContentsMargins(24, 0, 24, 0);
  barLayout->addWidget(imageLabel(QStringLiteral("pellarx-white"), QSize(290, 0), appBar_), 0,
                       Qt::AlignVCenter);
  barLayout->addStretch();
  connection_ = new ConnectionIndicator(status::ConnectionMonitor::shared(), appBar_);
  barLayout->addWidget(connection_, 0, Qt::AlignVCenter);
  // The refused certificate is shown, with its fingerprint, on the Server tab of Settings.
  connect(connection_, &ConnectionIndicator::reviewCertificate, this, [this] {
    // The section is switched first so that screen_ is the settings screen when the call is made.
    // The method is invoked by name, which spares the shell from knowing the screen's type; the
    // name must match an invokable method there.
    selectSection(static_cast<int>(Section::settings));
    if (screen_) QMetaObject::invokeMethod(screen_.data(), "showServerPage");
  });
  layout->addWidget(appBar_);

  body_ = new QStackedWidget(this);
  layout->addWidget(body_, 1);
  notSupported_ = new NotSupportedScreenWidget(body_);
  content_ = new QWidget(body_);
  // The first page added becomes the current one, so the content shows until rebuild() chooses.
  body_->addWidget(content_);
  body_->addWidget(notSupported_);

  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidePanel_ = new GradientFrame(Qt::Vertical, content_);
  sidePanel_->setObjectName(QStringLiteral("sidePanel"));
  // Installed empty here; rebuildSidePanel() relies on finding a QVBoxLayout on the panel.
  new QVBoxLayout(sidePanel_);
  row->addWidget(sidePanel_);
  screenHost_ = new QWidget(content_);
  screenHost_->setObjectName(QStringLiteral("sectionHost"));
  setBackground(screenHost_, Qt::white);
  auto* hostLayout = new QVBoxLayout(screenHost_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  row->addWidget(screenHost_, 1);

  makeScreen();
  // Until a size is stored, size_ is the invalid -1 x -1, for which rebuild() would choose the
  // not-supported page.
  onWindowSize(this, [this](QSize size) {
    size_ = size;
    rebuild();
  });
}

bool MainPage::showsPage() const {
  // Asks the stack itself, so the answer reflects the last choice made by rebuild().
  return body_->currentWidget() == content_;
}

// An index outside 0 to 2 is ignored. Selecting the current section keeps its screen and emits
// nothing. On a real change the signal comes last, so listeners already find the new screen and
// panel in place.
void MainPage::selectSection(int index) {
  if (index < 0 || index > 2) return;
  const bool changed = index != index_;
  index_ = index;
  if (changed) makeScreen();
  rebuild();
  if (changed) emit sectionChanged(index_);
}

void MainPage::makeScreen() {
  // The QPointer is null on the first call, and also if the screen was destroyed elsewhere, so
  // there is then nothing to remove. Since deletion is deferred, the old screen is hidden at once
  // to keep it from showing beside the new one.
  if (screen_) {
    screenHost_->layout()->removeWidget(screen_);
    screen_->hide();
    screen_->deleteLater();
  }
  QWidget* screen = nullptr;
  // An empty function means that nothing is registered. A factory that returns null is treated the
  // same way below.
  if (SectionScreenFactory factory = ui::sectionScreen(static_cast<Section>(index_))) {
    screen = factory(screenHost_);
  }
  if (!screen) {
    // No screen registered for the section in this build: an empty pane.
    screen = new QWidget(screenHost_);
    screen->setObjectName(QStringLiteral("emptySection"));
  }
  screen_ = screen;
  screenHost_->layout()->addWidget(screen);
  screen->show();
}

// Applies index_ and size_ to the widgets. It is cheap to call on each resize, because the panel
// is left alone unless its section or label mode changed.
void MainPage::rebuild() {
  const int width = size_.width();
  const int height = size_.height();
  appBar_->setVisible(index_ != static_cast<int>(Section::settings));
  // Both limits are inclusive: 1050 x 640 shows the page, while 1049 x 640 shows the message.
  const bool supported = !(height < kMinSupportedHeight || width < kMinSupportedWidth);
  body_->setCurrentWidget(supported ? content_ : static_cast<QWidget*>(notSupported_));
  labels_ = width > kSidePanelLabelWidth;
  // panelIndex_ starts at -1, which no section has, so the first call builds the panel. Going from
  // 1310 to 1400 wide keeps the buttons, while going from 1300 to 1301 replaces them.
  if (panelIndex_ != index_ || panelLabels_ != labels_) rebuildSidePanel();
}

void MainPage::rebuildSidePanel() {
  // Records what the panel is built for; rebuild() compares against these two values.
  panelIndex_ = index_;
  panelLabels_ = labels_;
  auto* layout = static_cast<QVBoxLayout*>(sidePanel_->layout());
  clearLayout(layout);
  const int width = size_.width();
  const int height = size_.height();
  // Makes a click handler for one section. The index is captured by value, so the handler stays
  // valid after this method returns.
  auto select = [this](int index) { return [this, index] { selectSection(index); }; };

  if (index_ == static_cast<int>(Section::settings)) {
    // The width less the two side margins, 96 - 2 * 8, leaves exactly the 80 that the square
    // buttons need.
    sidePanel_->setFixedWidth(96);
    layout->setContentsMargins(8, 24, 8, 24);
    layout->setSpacing(16);
    const std::pair<QString, int> icons[] = {{QStringLiteral("send"), 0},
                                             {QStringLiteral("transactions"), 1}};
    const QString labels[] = {translate("Send"), translate("Transaction")};
    for (int i = 0; i < 2; ++i) {
      auto* button = new QPushButton(sidePanel_);
      button->setObjectName(QStringLiteral("side:") + icons[i].first);
      button->setAccessibleName(labels[i]);
      button->setToolTip(labels[i]);
      button->setCursor(Qt::PointingHandCursor);
      button->setFixedSize(80, 80);
      button->setIcon(theme::tintedIcon(icons[i].first, Qt::white, QSize(34, 34)));
      button->setIconSize(QSize(34, 34));
      button->setStyleSheet(
          QStringLiteral(
              "QPushButton { background: transparent; border: none; border-radius: 12px; }"
              "QPushButton:hover { background: %1; }"
              "QPushButton:focus { outline: none; border: 2px solid %2; }")
              .arg(theme::css(theme::panelHover), theme::css(theme::panelFocus)));
      connect(button, &QPushButton::clicked, this, select(icons[i].second));
      layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    // The settings section gets no divider and no Settings button.
    return;
  }

  // Wide enough for the selected "Transaction" label at its larger size.
  sidePanel_->setFixedWidth(labels_ ? 300 : 140);
  layout->setContentsMargins(labels_ ? 20 : 10, 0, labels_ ? 20 : 10, 28);
  layout->setSpacing(0);
  // A tenth of the window height at the time of building, for example 80 for a height of 800.
  layout->addSpacing(height / 10);
  layout->addWidget(SidePanelButton(width, select(0), translate("Send"), QStringLiteral("send"),
                                    index_ == 0, sidePanel_));
  layout->addSpacing(14);
  // The line fits inside the margins: 250 of 300 - 2 * 20 = 260 with labels, 70 of 140 - 2 * 10 =
  // 120 without.
  auto* divider = imageLabel(QStringLiteral("line"), QSize(labels_ ? 250 : 70, 2), sidePanel_);
  layout->addWidget(divider, 0, Qt::AlignHCenter);
  layout->addSpacing(14);
  layout->addWidget(SidePanelButton(width, select(1), translate("Transaction"),
                                    QStringLiteral("transactions"), index_ == 1, sidePanel_));
  layout->addStretch();

  // A tool button, unlike a push button, can put its text under the icon, so this entry keeps its
  // text in the narrow panel too.
  auto* settings = new QToolButton(sidePanel_);
  settings->setObjectName(QStringLiteral("side:settings"));
  settings->setAccessibleName(translate("Settings"));
  settings->setCursor(Qt::PointingHandCursor);
  settings->setIcon(theme::tintedIcon(QStringLiteral("settings"), Qt::white, QSize(28, 28)));
  settings->setIconSize(QSize(28, 28));
  settings->setText(translate("Settings"));
  settings->setToolButtonStyle(labels_ ? Qt::ToolButtonTextBesideIcon
                                       : Qt::ToolButtonTextUnderIcon);
  settings->setFont(theme::font(20, 600));
  settings->setStyleSheet(
      QStringLiteral(
          "QToolButton { color: white; background: transparent; border: none; border-radius: 10px;"
          " padding: 8px 10px; }"
          "QToolButton:hover { background: %1; }"
          "QToolButton:focus { outline: none; border: 2px solid %2; }")
          .arg(theme::css(theme::panelHover), theme::css(theme::panelFocus)));
  connect(settings, &QToolButton::clicked, this, select(2));
  layout->addWidget(settings, 0, Qt::AlignHCenter);
}

}  // namespace pellar::ui
