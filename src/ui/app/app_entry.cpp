// The one exported symbol of app.so. Its name is `main` (the engine's default entry); the
// C++ function has another name, since `main` itself may not be declared as a function here.

#include "ui/app/app_entry.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "ui/app/startup.h"

#if defined(_MSC_VER)
// Exported as `main` by app.def.
extern "C" __declspec(dllexport) int pellarAppMain(QWidget* view, int argc,
                                                   const char* const* argv);
#else
extern "C" __attribute__((visibility("default"))) int pellarAppMain(
    QWidget* view, int argc, const char* const* argv) __asm__("main");
#endif

extern "C" int pellarAppMain(QWidget* view, int argc, const char* const* argv) {
  static_assert(std::is_same_v<decltype(&pellarAppMain), PellarAppEntry>);
  if (!view || argc < 0 || (argc > 0 && !argv)) return 1;
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromUtf8(argv[i] ? argv[i] : "");
  return pellar::ui::startApplication(view, arguments) ? 0 : 1;
}
