// pellarx: opens the application window and runs the application library in it.

#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QIcon>

#include "host/engine_window.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

namespace {

// A GUI program has no console: use the parent's, or (under a debugger) a new one.
void attachConsole() {
  if (::AttachConsole(ATTACH_PARENT_PROCESS) || !::IsDebuggerPresent()) return;
  if (!::AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
}

// The command line after the program name, each argument in UTF-8; one that is not valid
// UTF-16 becomes empty.
std::vector<std::string> commandLineArguments() {
  std::vector<std::string> result;
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!argv) return result;
  for (int i = 1; i < count; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], -1, nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8;
    if (size > 0) {
      utf8.resize(static_cast<size_t>(size));
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], -1, utf8.data(), size, nullptr,
                            nullptr);
      utf8.resize(static_cast<size_t>(size) - 1);
    }
    result.push_back(std::move(utf8));
  }
  ::LocalFree(argv);
  return result;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  attachConsole();
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<std::string> arguments = commandLineArguments();
#else
  // Taken before Qt removes the options it knows from argv.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif

  QApplication application(argc, argv);
  application.setWindowIcon(QIcon(QStringLiteral(":/pellarx/app_icon.ico")));
  // The window's quit-on-close flag decides when the program ends.
  application.setQuitOnLastWindowClosed(false);

  auto project = pellar::host::ProjectDescription::fromDataFolder(
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")));
  project.entrypointArguments = std::move(arguments);

  int status = 1;
  {
    pellar::host::EngineWindow window(std::move(project));
    if (window.create(QStringLiteral("pellarx"), QPoint(10, 10), QSize(1280, 720))) {
      window.setQuitOnClose(true);
      status = QApplication::exec();
    }
  }

#if defined(_WIN32)
  ::CoUninitialize();
#endif
  return status;
}
