#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace pellar::test {

// The repository's test data folder (tests/data).
std::filesystem::path dataDir();

// A file below tests/data, read whole.
std::string readDataFile(const std::string& relativePath);

// A JSON file below tests/data (for example "vectors/hashes.json"), member order kept.
nlohmann::ordered_json readJson(const std::string& relativePath);

// A "kB" figure of /proc/<pid>/status (VmRSS, VmHWM, RssAnon, ...) in KiB, or -1 when the
// process or the field is not there.
long processStatusKiB(long pid, const std::string& field);

// A fresh empty folder under the system's temporary folder, removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pellar::test
