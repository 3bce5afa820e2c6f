/*
 * Turns the shared colours and sizes into style-sheet text, fonts and images. Colours enter the
 * style sheets through css. Artwork takes one path: asset renders the SVG resource, tintedAsset
 * recolours that result, and tintedIcon wraps it in an icon. Nothing is cached here, so each image
 * call loads and draws its SVG again.
 */
#include "ui/widgets/theme.h"

#include <QPainter>
#include <QSvgRenderer>

namespace pellar::ui::theme {

namespace {

QString assetPath(const QString& name) {
  return QStringLiteral(":/assets/%1.svg").arg(name);
}

}  // namespace

QString css(const QColor& colour) {
  if (colour.alpha() == 255) return colour.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alpha());
}

QLabel* errorLine(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("errorText"));
  label->setFont(font(12));
  label->setStyleSheet(QStringLiteral("color: %1; padding-left: 4px;").arg(css(error)));
  // The height is fixed even while the text is empty, so an error that appears does not push the
  // rows below it.
  label->setFixedHeight(kErrorLineHeight);
  return label;
}

// The name in the selector keeps the border off child labels, which are QFrames too. Without an
// error the border is transparent rather than absent, so its 1 pixel stays reserved and the
// content does not shift.
QString inputFrameStyle(const QString& objectName, int radius, bool hasError) {
  return QStringLiteral(
             "QFrame#%1 { background: white; border-radius: %2px; border: 1px solid %3; }")
      .arg(objectName)
      .arg(radius)
      .arg(hasError ? css(error) : QStringLiteral("transparent"));
}

QString iconButtonStyle(int size) {
  return QStringLiteral(
             "QPushButton { background: transparent; border: none; border-radius: %1px; }"
             "QPushButton:hover { background: %2; }"
             "QPushButton:focus { outline: none; border: 2px solid %3; }")
      .arg(size / 2)
      .arg(css(iconHover), css(secondary));
}

QFont font(int pixelSize, int weight) {
  QFont f(QStringLiteral("DejaVu Sans"));
  // Steers the fallback to a sans-serif family where the named one is not installed.
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QSize assetSize(const QString& name) {
  QSvgRenderer renderer(assetPath(name));
  return renderer.defaultSize();
}

QPixmap asset(const QString& name, QSize size, qreal devicePixelRatio) {
  QSvgRenderer renderer(assetPath(name));
  const QSize natural = renderer.defaultSize();
  // A missing or unreadable image gives a null pixmap; the empty-size test also keeps the
  // divisions below from dividing by zero.
  if (!renderer.isValid() || natural.isEmpty()) return {};
  if (size.width() <= 0 && size.height() <= 0) size = natural;
  // Whole-number arithmetic, rounded down: a 48 x 24 image asked for at 0 x 12 becomes 24 x 12.
  if (size.width() <= 0) size.setWidth(natural.width() * size.height() / natural.height());
  if (size.height() <= 0) size.setHeight(natural.height() * size.width() / natural.width());
  // Counted in device pixels: 24 x 24 at ratio 2.0 makes a 48 x 48 pixmap, which the ratio set
  // after drawing presents as 24 x 24. The inner block ends the painter before the pixmap is
  // changed again.
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

QPixmap tintedAsset(const QString& name, QSize size, const QColor& colour, qreal devicePixelRatio) {
  QPixmap pixmap = asset(name, size, devicePixelRatio);
  if (pixmap.isNull()) return pixmap;
  QPainter painter(&pixmap);
  // SourceIn takes the new colour but scales it by the alpha already drawn, so the shape and its
  // smooth edges survive.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), colour);
  return pixmap;
}

QIcon tintedIcon(const QString& name, const QColor& colour, QSize size) {
  QIcon icon;
  // Always drawn at double density, 48 x 48 pixels for the default size.
  icon.addPixmap(tintedAsset(name, size, colour, 2.0));
  return icon;
}

QString styleSheet() {
  return QStringLiteral(
             "QWidget { color: %1; }"
             "QLineEdit { border: none; background: transparent; padding: 0 12px;"
             "  selection-background-color: %2; selection-color: white; }"
             "QLineEdit:disabled { color: %3; }"
             "QToolTip { color: white; background: %1; border: none; padding: 4px; }"
             "QScrollBar:vertical { width: 8px; background: transparent; }"
             "QScrollBar::handle:vertical { background: %4; border-radius: 4px; min-height: 24px; }"
             "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }")
      .arg(css(text), css(secondary), css(mutedText), css(divider));
}

}  // namespace pellar::ui::theme
