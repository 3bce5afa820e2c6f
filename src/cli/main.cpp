// pellarx-cli: the wallet from a terminal. Prints JSON on stdout; an error is one line on
// stderr and exit status 1.
#include <algorithm>
#include <clocale>
#include <iostream>
#include <set>
#include <string>

#include <QCoreApplication>

#include "cli/command.h"
#include "wallet/security/core_dumps.h"
#include "wallet/settings/settings.h"

namespace {

void printHelp(std::ostream& out) {
  out << "Usage: pellarx-cli COMMAND [ARGS...]\n"
         "       pellarx-cli --version\n\n"
         "Every command takes the settings' options: --home DIR, --electrum-host H,\n"
         "--electrum-port N, --electrum-cert FILE|sha256:HEX, --settings FILE.\n\nCommands:\n";
  auto all = pellar::cli::commands();
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.usage < b.usage; });
  size_t width = 0;
  for (const auto& c : all) width = std::max(width, c.usage.size());
  for (const auto& c : all)
    out << "  " << c.usage << std::string(width - c.usage.size() + 2, ' ') << c.summary << "\n";
}

// Whether a command reads a password or holds a plain key: such a process keeps itself out of
// core dumps. The others (serve, payments, ...) stay open to the usual tools.
bool handlesKeys(const pellar::cli::Command& command) {
  static const std::set<std::string> words{"account", "key", "queue", "send", "sign"};
  return !command.path.empty() && words.count(command.path.front()) != 0;
}

// The registered command whose path is the longest prefix of the words.
const pellar::cli::Command* findCommand(const std::vector<std::string>& words, size_t& used) {
  const pellar::cli::Command* best = nullptr;
  used = 0;
  for (const auto& c : pellar::cli::commands()) {
    if (c.path.size() > words.size() || c.path.size() <= used) continue;
    if (std::equal(c.path.begin(), c.path.end(), words.begin())) {
      best = &c;
      used = c.path.size();
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Numbers in JSON and amounts never follow the user's locale.
  std::setlocale(LC_ALL, "C");
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "--version") {
    std::cout << "pellarx-cli " << PELLAR_VERSION << "\n";
    return 0;
  }
  if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    printHelp(std::cout);
    return words.empty() ? 1 : 0;
  }
  size_t used = 0;
  const auto* command = findCommand(words, used);
  if (!command) {
    std::cerr << "unknown command: " << words[0] << " (see pellarx-cli --help)" << std::endl;
    return 1;
  }
  std::vector<std::string> rest(words.begin() + static_cast<long>(used), words.end());
  if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
    std::cout << "Usage: pellarx-cli " << command->usage << "\n" << command->summary << "\n";
    return 0;
  }
  if (handlesKeys(*command)) pellar::security::disableCoreDumps();
  try {
    // --home, --electrum-* and --settings apply to every command.
    pellar::settings::applyCommandLine(QCoreApplication::arguments());
    pellar::cli::Args args(rest, command->flags);
    return command->run(args);
  } catch (const pellar::cli::UsageError& e) {
    std::cerr << e.what() << " (usage: pellarx-cli " << command->usage << ")" << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
