#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellar::cli {

// The words of one command line after the command's own name: positional arguments in order
// and "--name value" / "--flag" options. Options that take no value are listed by the command.
class Args {
 public:
  Args(std::vector<std::string> words, const std::vector<std::string>& flags);

  const std::vector<std::string>& positional() const { return positional_; }
  // The positional argument at `index`; throws UsageError naming `what` when it is missing.
  const std::string& at(size_t index, const std::string& what) const;
  std::optional<std::string> option(const std::string& name) const;
  // The option's value; throws UsageError when it is missing.
  std::string required(const std::string& name) const;
  bool flag(const std::string& name) const;
  // Throws UsageError when more positional arguments than `count` were given.
  void expectAtMost(size_t count) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> options_;
  std::vector<std::string> flagsSeen_;
};

// A wrong command line: printed with the command's usage, exit status 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Command {
  std::vector<std::string> path;   // e.g. {"key", "new"}
  std::string usage;               // e.g. "key new"
  std::string summary;             // one line for --help
  std::vector<std::string> flags;  // options without a value, e.g. {"--xml"}
  // Runs the command; prints its JSON on stdout itself (see printJson) and returns the exit
  // status. Any exception is printed as one line on stderr with exit status 1.
  std::function<int(const Args&)> run;
};

// Registers a command; used by the static registrars of each commands_*.cpp file.
bool registerCommand(Command command);
const std::vector<Command>& commands();

// Prints a JSON value on stdout, indented with two spaces, followed by a newline.
void printJson(const nlohmann::ordered_json& value);

// The whole of standard input.
std::string readStdin();

}  // namespace pellar::cli

#define PELLAR_CLI_CONCAT2(a, b) a##b
#define PELLAR_CLI_CONCAT(a, b) PELLAR_CLI_CONCAT2(a, b)
// PELLAR_CLI_COMMAND(Command{...}); at namespace scope of a commands_*.cpp file.
#define PELLAR_CLI_COMMAND(...)                                         \
  static const bool PELLAR_CLI_CONCAT(pellarCliRegistered_, __LINE__) = \
      ::pellar::cli::registerCommand(__VA_ARGS__)
