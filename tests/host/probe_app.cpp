// A stand-in for app.so that reports what the program gave it: the window it was started
// in and the arguments. What it does next is chosen by PELLAR_PROBE_MODE:
//   close  close the window (the program should end with status 0)
//   fail   refuse to start (the program should report the view and end with status 1)
//   exit   end the event loop with status 7
//   refocus  type into an input of the view, let the window lose and regain activation,
//            report where the focus went, then close

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "ui/app/app_entry.h"

extern "C" __attribute__((visibility("default"))) int probeMain(
    QWidget* view, int argc, const char* const* argv) __asm__("main");

extern "C" int probeMain(QWidget* view, int argc, const char* const* argv) {
  static_assert(std::is_same_v<decltype(&probeMain), PellarAppEntry>);
  const QByteArray mode = qgetenv("PELLAR_PROBE_MODE");
  QWidget* window = view->window();
  QJsonArray args;
  for (int i = 0; i < argc; ++i) args.append(QString::fromUtf8(argv[i]));
  QJsonObject report{
      {"title", window->windowTitle()},
      {"x", window->x()},
      {"y", window->y()},
      {"width", window->width()},
      {"height", window->height()},
      {"visible", window->isVisible()},
      {"viewWidth", view->width()},
      {"viewHeight", view->height()},
      {"viewIsChild", view->parentWidget() == window},
      {"devicePixelRatio", window->devicePixelRatioF()},
      {"iconHas48", window->windowIcon().availableSizes().contains(QSize(48, 48))},
      {"args", args},
  };
  auto write = [](const QJsonObject& r) {
    QFile out(QString::fromLocal8Bit(qgetenv("PELLAR_PROBE_OUT")));
    if (out.open(QIODevice::WriteOnly)) out.write(QJsonDocument(r).toJson());
  };

  if (mode == "refocus") {
    auto* edit = new QLineEdit(view);
    edit->show();
    QTimer::singleShot(0, window, [window, view, edit, report, write]() mutable {
      auto reactivate = [window] {
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(window);
      };
      edit->setFocus(Qt::MouseFocusReason);
      reactivate();
      report.insert("inputKeptFocus", QApplication::focusWidget() == edit);
      edit->clearFocus();
      window->setFocus(Qt::OtherFocusReason);
      reactivate();
      QWidget* focus = QApplication::focusWidget();
      report.insert("contentTookFocus", focus && (focus == view || view->isAncestorOf(focus)));
      write(report);
      window->close();
    });
    return 0;
  }
  write(report);

  if (mode == "fail") return 1;
  if (mode == "exit") {
    QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
  } else {
    QTimer::singleShot(0, window, [window] { window->close(); });
  }
  return 0;
}
