// box dump: the entries of a box as JSON, in key order.
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "core/crypto/hex.h"
#include "core/store/box_store.h"
#include "wallet/records/boxes.h"

namespace {

using nlohmann::ordered_json;
using namespace pellar::store;

// The text with every malformed UTF-8 sequence replaced by U+FFFD, so that any stored string
// can be printed.
std::string validUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t len = c < 0x80                   ? 1
                 : (c >= 0xC2 && c <= 0xDF) ? 2
                 : (c >= 0xE0 && c <= 0xEF) ? 3
                 : (c >= 0xF0 && c <= 0xF4) ? 4
                                            : 0;
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    if (ok && len == 3) {
      unsigned char d = p[i + 1];
      ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);  // overlong, surrogate
    }
    if (ok && len == 4) {
      unsigned char d = p[i + 1];
      ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
    }
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

ordered_json toJson(const Value& v, const TypeRegistry& registry);

template <class L>
ordered_json arrayOf(const L& list) {
  ordered_json a = ordered_json::array();
  for (const auto& e : list) a.push_back(e);
  return a;
}

ordered_json toJson(const Value& v, const TypeRegistry& registry) {
  if (v.isNull()) return nullptr;
  if (auto* x = v.as<int64_t>()) return *x;
  if (auto* x = v.as<double>()) return *x;
  if (auto* x = v.as<bool>()) return *x;
  if (auto* x = v.as<std::string>()) return validUtf8(*x);
  if (auto* x = v.as<pellar::Bytes>()) return ordered_json{{"bytes", pellar::hex::encode(*x)}};
  if (auto* x = v.as<IntList>()) return arrayOf(*x);
  if (auto* x = v.as<DoubleList>()) return arrayOf(*x);
  if (auto* x = v.as<BoolList>()) {
    ordered_json a = ordered_json::array();
    for (bool b : x->items) a.push_back(b);
    return a;
  }
  if (auto* x = v.as<StringList>()) {
    ordered_json a = ordered_json::array();
    for (const auto& s : *x) a.push_back(validUtf8(s));
    return a;
  }
  if (auto* x = v.as<List>()) {
    ordered_json a = ordered_json::array();
    for (const auto& e : *x) a.push_back(toJson(e, registry));
    return a;
  }
  if (auto* x = v.as<Map>()) {
    ordered_json entries = ordered_json::array();
    for (const auto& [k, e] : *x)
      entries.push_back(ordered_json::array({toJson(k, registry), toJson(e, registry)}));
    return ordered_json{{"map", std::move(entries)}};
  }
  if (auto* x = v.as<DateTime>())
    return ordered_json{{"datetime", x->milliseconds}, {"utc", x->utc}};
  if (auto* x = v.as<BigInt>()) return ordered_json{{"bigint", validUtf8(x->decimal)}};
  if (auto* x = v.as<RecordPtr>(); x && *x) {
    ordered_json fields = ordered_json::array();
    for (const auto& [index, e] : (*x)->toFields())
      fields.push_back(ordered_json::array({index, toJson(e, registry)}));
    auto id = registry.idOf(**x);
    return ordered_json{{"record", id ? ordered_json(*id) : ordered_json(nullptr)},
                        {"fields", std::move(fields)}};
  }
  return nullptr;
}

}  // namespace

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"box", "dump"},
    "box dump NAME [--home DIR]",
    "print the entries of a box as [key, value] pairs in key order",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      const std::string& name = a.at(0, "box name");
      std::filesystem::path home = a.option("--home") ? std::filesystem::path(*a.option("--home"))
                                                      : pellar::records::homeFolder();
      // The store's console lines go to stderr, so that standard output stays JSON.
      BoxStore store(home, [](std::string_view line) { std::cerr << line << std::endl; });
      pellar::records::registerAdapters(store);
      Box& box = store.openBox(name);
      ordered_json out = ordered_json::array();
      for (const auto& [key, entry] : box.entries()) {
        ordered_json k =
            key.isInt() ? ordered_json(key.integer()) : ordered_json(validUtf8(key.string()));
        out.push_back(ordered_json::array({std::move(k), toJson(entry.value, store.registry())}));
      }
      pellar::cli::printJson(out);
      return 0;
    }});
