/*
 * Finds the host by climbing from `context`, which must not be null, up to its window.
 */
#include "ui/widgets/overlay_host.h"

namespace pellar::ui {

namespace {
constexpr char kOverlayHostProperty[] = "pellarOverlayHost";
}

void markOverlayHost(QWidget* root) {
  root->setProperty(kOverlayHostProperty, true);
}

QWidget* overlayHost(const QWidget* context) {
  QWidget* host = nullptr;
  for (QWidget* w = const_cast<QWidget*>(context); w; w = w->parentWidget()) {
    // Each marked widget replaces the one found below it, so the outermost wins.
    if (w->property(kOverlayHostProperty).toBool()) host = w;
    if (w->isWindow()) break;
  }
  return host ? host : context->window();
}

}  // namespace pellar::ui
