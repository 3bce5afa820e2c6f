/*
 * Diverts Qt messages and diagnostics lines into one process-wide list: the constructor empties it
 * and installs both hooks, the destructor puts back what they replaced. The list is static because
 * a Qt message handler is a plain function with no object behind it, so captures must not overlap.
 */
#include "support/log_capture.h"

#include <QString>
#include <QtGlobal>

namespace pellar::test {
namespace {

QtMessageHandler previousHandler = nullptr;

void record(QtMsgType, const QMessageLogContext&, const QString& message) {
  LogCapture::lines().push_back(message.toStdString());
}

}  // namespace

LogCapture::LogCapture() {
  lines().clear();
  previousHandler = qInstallMessageHandler(record);
  previousSink_ =
      diagnostics::setSink([](const diagnostics::Line& line) { lines().emplace_back(line.text); });
}

LogCapture::~LogCapture() {
  diagnostics::setSink(std::move(previousSink_));
  qInstallMessageHandler(previousHandler);
}

std::vector<std::string>& LogCapture::lines() {
  static std::vector<std::string> all;
  return all;
}

std::string LogCapture::text() {
  std::string out;
  for (const auto& line : lines()) out += line + '\n';
  return out;
}

bool LogCapture::contains(std::string_view part) {
  for (const auto& line : lines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace pellar::test
