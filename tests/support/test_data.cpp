/*
 * Reads files under the compiled-in data folder, memory figures from /proc, and makes temporary
 * folders. readJson() goes through readDataFile(), so a file that cannot be opened throws before
 * any parsing.
 */
#include "support/test_data.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pellar::test {

std::filesystem::path dataDir() {
  return std::filesystem::path(PELLAR_TEST_DATA_DIR);
}

std::string readDataFile(const std::string& relativePath) {
  std::ifstream in(dataDir() / relativePath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open test data file " + relativePath);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

nlohmann::ordered_json readJson(const std::string& relativePath) {
  return nlohmann::ordered_json::parse(readDataFile(relativePath));
}

long processStatusKiB(long pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The colon belongs to the match, so "Rss" does not find RssAnon; stol skips the blanks and
  // stops before " kB".
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pellarx-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error_code, remove_all reports a filesystem error there instead of throwing from a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace pellar::test
