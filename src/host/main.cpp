// pellarx: opens the application window and runs the application library in it.

#include <cstdio>
#include <cstring>
#include <optional>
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

namespace {

constexpr char kUsage[] =
    "Usage: pellarx [OPTIONS]\n"
    "Opens the PellarX wallet window.\n"
    "\n"
    "Options (each also \"--name=value\"; the settings file holds the same values):\n"
    "  --home DIR             folder of the wallet's box files (default: Documents)\n"
    "  --electrum-host H      Electrum server host (default localhost)\n"
    "  --electrum-port N      Electrum server port (default 50002)\n"
    "  --electrum-cert C      certificate accepted for the server: a PEM file, or\n"
    "                         \"sha256:\" and the hex SHA-256 of its DER form\n"
    "  --settings FILE        read this settings file instead of the default one\n"
    "  --explorer URL         block explorer base address\n"
    "  --lookup-url URL       bank-code lookup service base address\n"
    "  --api-port N           port of the local HTTP API (default 9000)\n"
    "  --help                 show this text\n"
    "  --version              show the program's version\n";

// --help and --version are answered before Qt is started, so that they need no display.
// Returns the exit status when one of them was given.
std::optional<int> answerInformationOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("pellarx %s\n", PELLAR_VERSION);
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  attachConsole();
#endif
  if (const auto status = answerInformationOptions(argc, argv)) return *status;
#if defined(_WIN32)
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
