/*
 * Turns command line text and JSON amounts into checked settings and whole units. parseOptions
 * walks the arguments once and hands amounts to parseCoins and other numbers to parseInteger,
 * while parseCoinsValue holds JSON amounts to the same bounds. Rejected input ends in fail, which
 * throws, so a caller never gets a partly filled result.
 */
#include "devnet/options.h"

#include <charconv>
#include <cmath>

#include "core/chain/check_types.h"
#include "core/common/error.h"

namespace pellar::devnet {

namespace {

// The attribute lets parseCoinsValue end in a call to this without a return statement.
[[noreturn]] void fail(const std::string& what) {
  throw Error(what);
}

// Checks the converted amount, so "0.000000" is refused as well; the upper limit itself is
// allowed. The messages quote `shown`, the amount as it was given.
int64_t checkedUnits(int64_t units, std::string_view shown) {
  if (units <= 0) fail("amount " + std::string(shown) + " must be above 0");
  if (units > check_types::satoshiMax)
    fail("amount " + std::string(shown) + " is above the coin's supply");
  return units;
}

long long parseInteger(const QString& text, const char* option, long long min, long long max) {
  bool ok = false;
  // A failed conversion returns 0, which would pass a range that starts at 0, so `ok` has to be
  // tested too.
  const long long v = text.toLongLong(&ok);
  if (!ok || v < min || v > max)
    fail(std::string(option) + " takes a whole number from " + std::to_string(min) + " to " +
         std::to_string(max) + ", not \"" + text.toStdString() + "\"");
  return v;
}

}  // namespace

// Works on digits alone, without floating point: "12.5" splits into "12" and "5", giving 12000000
// + 5 * 100000 = 12500000 units.
int64_t parseCoins(std::string_view text) {
  const std::string shown(text);
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  auto digitsOnly = [](std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // Refuses "", ".5", "5.", "-1", "1e3" and "1.2.3"; in the last one the second dot lands in the
  // fraction.
  if (whole.empty() || !digitsOnly(whole) || !digitsOnly(fraction) ||
      (dot != std::string_view::npos && fraction.empty()))
    fail("amount \"" + shown + "\" is not a number of coins");
  if (fraction.size() > 6) fail("amount " + shown + " has more than 6 decimals");
  // Ten digits keep the product below 10^16, well inside int64_t. The exact supply limit is left
  // to checkedUnits.
  if (whole.size() > 10) fail("amount " + shown + " is above the coin's supply");
  int64_t coins = 0;
  std::from_chars(whole.data(), whole.data() + whole.size(), coins);
  int64_t units = coins * kUnitsPerCoin;
  // The first decimal is worth 100000 units and each later one a tenth of that, so the sixth is
  // worth 1: "0.000001" is 1 unit.
  int64_t scale = kUnitsPerCoin / 10;
  for (char c : fraction) {
    units += (c - '0') * scale;
    scale /= 10;
  }
  return checkedUnits(units, shown);
}

int64_t parseCoinsValue(const nlohmann::ordered_json& value) {
  if (value.is_string()) return parseCoins(std::string_view(value.get_ref<const std::string&>()));
  if (value.is_number_integer()) {
    // An unsigned JSON number above the int64_t range turns negative here and is stopped by the
    // next check.
    const auto coins = value.get<int64_t>();
    if (coins <= 0) fail("amount " + value.dump() + " must be above 0");
    // Compared in coins before multiplying, so the product cannot overflow.
    if (coins > check_types::satoshiMax / kUnitsPerCoin)
      fail("amount " + value.dump() + " is above the coin's supply");
    return coins * kUnitsPerCoin;
  }
  if (value.is_number_float()) {
    const double coins = value.get<double>();
    const double scaled = coins * static_cast<double>(kUnitsPerCoin);
    // Below 9e15 a double still holds every whole number exactly, as 2^53 is about 9.007e15, and
    // llround stays in range.
    if (!std::isfinite(scaled) || scaled <= 0 || scaled > 9e15)
      fail("amount " + value.dump() + " is not a number of coins above 0 within the supply");
    const auto units = static_cast<int64_t>(std::llround(scaled));
    // Dividing back must give the same double. 0.1 becomes 100000 units and returns to 0.1;
    // 0.1234567 rounds to 123457 units, returns as 0.123457 and is refused.
    if (static_cast<double>(units) / static_cast<double>(kUnitsPerCoin) != coins)
      fail("amount " + value.dump() + " has more than 6 decimals");
    return checkedUnits(units, value.dump());
  }
  fail("the amount must be a number of coins");
}

QString usage() {
  return QStringLiteral(
      "Usage: pellar-devnet [options]\n"
      "A local Pellar chain served over the Electrum protocol 1.4 on TLS at 127.0.0.1.\n"
      "\n"
      "Options:\n"
      "  --port N              TCP port (default 50002; 0 picks a free port)\n"
      "  --cert-dir DIR        folder of cert.pem and key.pem (default: pellar-devnet in the\n"
      "                        user's data folder); made there when missing\n"
      "  --state FILE          keep the chain in FILE across restarts (default: memory only)\n"
      "  --block-interval S    make a block S seconds after a transaction enters the mempool\n"
      "                        (default 5; 0: blocks only through devnet.mine)\n"
      "  --fund ADDRESS=COINS  pay COINS to ADDRESS in a block made at start on a new chain\n"
      "                        (repeatable)\n"
      "  --faucet COINS        pay COINS, once, to a script hash the first time it is queried\n"
      "                        while its output script is known to the chain\n"
      "  --exit-after S        stop by itself after S seconds\n"
      "  --quiet               print only the ready line and errors\n"
      "  --help                show this text\n"
      "  --version             show the program's version\n"
      "\n"
      "Output: progress lines, then one ready line, a JSON object on stdout:\n"
      "  {\"event\":\"ready\",\"host\":\"127.0.0.1\",\"port\":N,\"cert\":PATH,"
      "\"fingerprint\":\"sha256:HEX\",\"height\":H}\n"
      "\n"
      "Extra methods beside the Electrum ones:\n"
      "  devnet.fund [address, coins]  mines a block paying coins to address; the txid\n"
      "  devnet.mine [n]               mines n blocks (default 1); their heights\n"
      "The tip is answered by blockchain.headers.subscribe ({\"height\", \"hex\"}); no\n"
      "notifications are sent.\n");
}

// When an option is repeated the last value wins, except for --fund, which adds an entry each
// time.
Options parseOptions(const QStringList& arguments, bool* help) {
  Options o;
  if (help) *help = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    QString name = arguments[i];
    QString value;
    bool inlineValue = false;
    // Splits at the first '=' only, so "--fund=ADDR=5" gives the name "--fund" and the value
    // "ADDR=5".
    if (const qsizetype eq = name.indexOf('='); name.startsWith("--") && eq > 0) {
      value = name.mid(eq + 1);
      name = name.left(eq);
      inlineValue = true;
    }
    // Without an inline value this moves `i` on to the next argument, so a branch may call it only
    // once. That argument is taken as it stands, even if it starts with "--".
    auto takeValue = [&]() -> QString {
      if (inlineValue) return value;
      if (i + 1 >= arguments.size()) fail(name.toStdString() + " needs a value");
      return arguments[++i];
    };
    // Reading goes on after --help, so a bad option elsewhere on the line still throws.
    if (name == "--help" || name == "-h") {
      if (help) *help = true;
    } else if (name == "--version") {
      // Answered by the program before the options are read.
    } else if (name == "--quiet") {
      o.quiet = true;
    } else if (name == "--port") {
      o.port = static_cast<quint16>(parseInteger(takeValue(), "--port", 0, 65535));
    } else if (name == "--cert-dir") {
      o.certDir = takeValue();
      // An empty folder in Options means the default one, so an empty value given by the user is
      // refused rather than mistaken for it.
      if (o.certDir.isEmpty()) fail("--cert-dir needs a folder");
    } else if (name == "--state") {
      o.stateFile = takeValue();
      if (o.stateFile.isEmpty()) fail("--state needs a file");
    } else if (name == "--block-interval") {
      o.blockIntervalSeconds =
          static_cast<int>(parseInteger(takeValue(), "--block-interval", 0, 86400));
    } else if (name == "--exit-after") {
      o.exitAfterSeconds = static_cast<int>(parseInteger(takeValue(), "--exit-after", 1, 2000000));
    } else if (name == "--faucet") {
      // The temporary string lives until the end of the full expression, so the view stays valid
      // during the call.
      o.faucetUnits = parseCoins(std::string_view(takeValue().toStdString()));
    } else if (name == "--fund") {
      const QString payout = takeValue();
      // An amount holds no '=', so the last one is the separator. The test below refuses both a
      // missing '=' and an empty address; the address itself is not checked here.
      const qsizetype eq = payout.lastIndexOf('=');
      if (eq <= 0) fail("--fund takes ADDRESS=COINS, not \"" + payout.toStdString() + "\"");
      o.funds.emplace_back(payout.left(eq).toStdString(),
                           parseCoins(std::string_view(payout.mid(eq + 1).toStdString())));
    } else {
      fail("unknown option \"" + arguments[i].toStdString() + "\" (see --help)");
    }
  }
  return o;
}

}  // namespace pellar::devnet
