/*
 * Splits a command's words into positional arguments, valued options and flags, and keeps the
 * program-wide list of commands. The constructor sorts the words once; the accessors then only
 * look them up and throw UsageError for what is missing or surplus.
 */
#include "cli/command.h"

#include <algorithm>
#include <iostream>
#include <iterator>

namespace pellar::cli {

Args::Args(std::vector<std::string> words, const std::vector<std::string>& flags) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A bare "--" and single-dash words such as "-x" count as positional.
    if (w.size() > 2 && w.rfind("--", 0) == 0) {
      std::string name = w;
      auto eq = w.find('=');
      if (eq != std::string::npos) {
        // Splits at the first '=', so "--home=a=b" stores "a=b" under "--home"; a repeated option
        // keeps its last value.
        options_[w.substr(0, eq)] = w.substr(eq + 1);
        continue;
      }
      if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        flagsSeen_.push_back(name);
        continue;
      }
      if (i + 1 >= words.size()) throw UsageError("option " + name + " needs a value");
      options_[name] = words[++i];
    } else {
      positional_.push_back(w);
    }
  }
}

const std::string& Args::at(size_t index, const std::string& what) const {
  if (index >= positional_.size()) throw UsageError("missing " + what);
  return positional_[index];
}

std::optional<std::string> Args::option(const std::string& name) const {
  auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

std::string Args::required(const std::string& name) const {
  auto v = option(name);
  if (!v) throw UsageError("missing option " + name);
  return *v;
}

bool Args::flag(const std::string& name) const {
  return std::find(flagsSeen_.begin(), flagsSeen_.end(), name) != flagsSeen_.end();
}

void Args::expectAtMost(size_t count) const {
  if (positional_.size() > count) throw UsageError("unexpected argument " + positional_[count]);
}

// Built on first use, because registrars in other source files run during static initialisation,
// in no fixed order between files.
static std::vector<Command>& registry() {
  static std::vector<Command> all;
  return all;
}

// The result only gives the registrar's static constant something to be initialised with.
bool registerCommand(Command command) {
  registry().push_back(std::move(command));
  return true;
}

const std::vector<Command>& commands() {
  return registry();
}

void printJson(const nlohmann::ordered_json& value) {
  std::cout << value.dump(2) << std::endl;
}

// Reads raw characters up to end of input, keeping whitespace and the final newline.
std::string readStdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace pellar::cli
