/*
 * Draws small line icons from SVG text and returns them as a pixmap or QIcon in the wanted colour.
 * svgOf builds the text, pixmap renders and tints it, and icon wraps a pixmap made at the default
 * pixel ratio. The black in the SVG is a mask: its coverage reaches the image, its colour does
 * not.
 */
#include "ui/payments/payment_icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace pellar::ui::paymentIcons {

namespace {

constexpr char kHead[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)";
constexpr char kStroke[] =
    R"(fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round")";

QByteArray svgOf(Icon icon) {
  QByteArray body;
  const QByteArray s(kStroke);
  // There is no default case: an Icon without a case of its own leaves body empty and renders
  // blank.
  switch (icon) {
    case Icon::bin:
      body =
          "<path d=\"M4 7 H20 M9 7 V4.5 H15 V7 M6.5 7 L7.5 20 H16.5 L17.5 7 M10 11 V16.5 "
          "M14 11 V16.5\" " +
          s + "/>";
      break;
    case Icon::info:
      body = "<circle cx=\"12\" cy=\"12\" r=\"9\" " + s + "/><path d=\"M12 11 V16.5\" " + s +
             "/><circle cx=\"12\" cy=\"7.6\" r=\"1.3\" fill=\"#000\"/>";
      break;
    case Icon::arrowBack:
      body = "<path d=\"M15 5 L8 12 L15 19\" " + s + "/>";
      break;
    case Icon::arrowForward:
      body = "<path d=\"M9 5 L16 12 L9 19\" " + s + "/>";
      break;
    case Icon::magnifier:
      body =
          "<circle cx=\"11\" cy=\"11\" r=\"6.5\" " + s + "/><path d=\"M16 16 L21 21\" " + s + "/>";
      break;
    case Icon::pencil:
      body = "<path d=\"M16.5 3.5 a2.1 2.1 0 0 1 3 3 L7.5 18.5 L3.5 19.5 L4.5 15.5 Z\" " + s +
             "/><path d=\"M14.5 5.5 L17.5 8.5\" " + s + "/>";
      break;
    case Icon::openInBrowser:
      body =
          "<path d=\"M14 4 H20 V10 M20 4 L11 13 M18 14 V19 a1 1 0 0 1 -1 1 H5 a1 1 0 0 1 "
          "-1 -1 V7 a1 1 0 0 1 1 -1 H10\" " +
          s + "/>";
      break;
  }
  return QByteArray(kHead) + body + "</svg>";
}

}  // namespace

QPixmap pixmap(Icon icon, QSize size, const QColor& colour, qreal devicePixelRatio) {
  QSvgRenderer renderer(svgOf(icon));
  // A size of 24 by 24 at ratio 2 gives 48 by 48 real pixels; the ratio set at the end makes it
  // count as 24 by 24.
  QPixmap image(size * devicePixelRatio);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // SourceIn keeps the alpha already drawn and replaces the colour, so smoothed edges stay
    // smooth. Without the transparent fill above, the whole square could be tinted.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), image.size()), colour);
  }
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

QIcon icon(Icon which, const QColor& colour, QSize size) {
  QIcon result;
  result.addPixmap(pixmap(which, size, colour));
  return result;
}

}  // namespace pellar::ui::paymentIcons
