#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "base/ports.h"

namespace pellar::devnet {

inline constexpr int64_t kUnitsPerCoin = 1'000'000;

// An amount in coins ("12", "0.5", at most 6 decimals, above 0 and within the coin's supply)
// as units. Throws pellar::Error saying what is wrong.
int64_t parseCoins(std::string_view text);
// The same for a JSON number or text.
int64_t parseCoinsValue(const nlohmann::ordered_json& value);

struct Options {
  quint16 port = base::kElectrumPort;
  QString certDir;                                     // empty: the default folder
  QString stateFile;                                   // empty: the chain lives in memory only
  int blockIntervalSeconds = 5;                        // 0: blocks only on demand
  std::vector<std::pair<std::string, int64_t>> funds;  // address, units
  std::optional<int64_t> faucetUnits;
  std::optional<int> exitAfterSeconds;
  bool quiet = false;  // no progress lines, only the ready line
};

// What `--help` prints.
QString usage();

// Reads the command line (program name first). Throws pellar::Error with the reason for an
// unknown option or a bad value; `help` is set for --help.
Options parseOptions(const QStringList& arguments, bool* help = nullptr);

}  // namespace pellar::devnet
