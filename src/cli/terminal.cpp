#include "cli/terminal.h"

#include "wallet/security/core_dumps.h"

#include <cstdlib>
#include <iostream>

#include "core/common/error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#endif

namespace pellar::cli {

#ifndef _WIN32
namespace {

// The terminal's settings while a hidden prompt has echo off, so that a signal that ends the
// program meanwhile (Ctrl-C at the prompt) leaves the terminal echoing as before.
int quietTerminal = -1;
termios echoingSettings{};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[std::size(kEndingSignals)];

void restoreTerminalAndDie(int signal) {
  if (quietTerminal >= 0) tcsetattr(quietTerminal, TCSAFLUSH, &echoingSettings);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void guardTerminal(int fd, const termios& settings) {
  echoingSettings = settings;
  quietTerminal = fd;
  struct sigaction action {};
  action.sa_handler = restoreTerminalAndDie;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &action, &previousActions[i]);
}

void unguardTerminal() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  quietTerminal = -1;
}

}  // namespace
#endif

std::optional<std::string> readHidden(const std::string& prompt) {
#ifdef _WIN32
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) {
    CloseHandle(in);
    return std::nullopt;
  }
  std::cerr << prompt << std::flush;
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::wstring line;
  wchar_t ch = 0;
  DWORD got = 0;
  while (ReadConsoleW(in, &ch, 1, &got, nullptr) && got == 1 && ch != L'\n') {
    if (ch != L'\r') line.push_back(ch);
  }
  SetConsoleMode(in, mode);
  CloseHandle(in);
  std::cerr << std::endl;
  return QString::fromStdWString(line).toStdString();
#else
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return std::nullopt;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON;
  guardTerminal(fd, saved);
  tcsetattr(fd, TCSAFLUSH, &quiet);
  // The prompt comes once echo is off: what is typed after it never shows.
  if (write(fd, prompt.data(), prompt.size()) < 0) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    unguardTerminal();
    close(fd);
    return std::nullopt;
  }
  std::string line;
  char ch = 0;
  while (read(fd, &ch, 1) == 1 && ch != '\n') {
    if (ch != '\r') line.push_back(ch);
  }
  tcsetattr(fd, TCSAFLUSH, &saved);
  unguardTerminal();
  const char newline = '\n';
  if (write(fd, &newline, 1) < 0) {
    // The line has been read; a lost newline on the terminal changes nothing.
  }
  close(fd);
  return line;
#endif
}

QString passwordFromEnvironmentOrTerminal(const std::string& prompt) {
  // Whatever command asks for a password, its process holds secrets from here on.
  security::disableCoreDumps();
  if (const char* fromEnv = std::getenv("PELLARX_PASSWORD")) return QString::fromUtf8(fromEnv);
  auto typed = readHidden(prompt);
  if (!typed) throw Error(kNoPassword);
  QString text = QString::fromStdString(*typed);
  std::fill(typed->begin(), typed->end(), '\0');
  return text;
}

}  // namespace pellar::cli
