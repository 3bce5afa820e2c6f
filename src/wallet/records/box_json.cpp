/*
 * Renders stored values and whole boxes as JSON that can be written out whatever bytes their texts
 * hold. dumpBox walks the entries, and dumpValue calls itself for the parts of lists, maps and
 * records, asking the registry for the type id of a record. Stored texts go through validUtf8
 * first, since nlohmann's dump throws on malformed UTF-8 by default.
 */
#include "wallet/records/box_json.h"

#include "core/crypto/hex.h"

namespace pellar::records {

using nlohmann::ordered_json;
using namespace store;

std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    // Length 0 marks a byte that cannot start a sequence: a continuation byte (80 to BF), C0 and
    // C1, which only begin overlong forms, and F5 upward, which would pass U+10FFFF.
    size_t len = c < 0x80                   ? 1
                 : (c >= 0xC2 && c <= 0xDF) ? 2
                 : (c >= 0xE0 && c <= 0xEF) ? 3
                 : (c >= 0xF0 && c <= 0xF4) ? 4
                                            : 0;
    // The length is tested before the loop, so a sequence cut short by the end of the text is not
    // read past it.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    if (ok && len == 3) {
      unsigned char d = p[i + 1];
      ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);  // overlong, surrogate
    }
    if (ok && len == 4) {
      unsigned char d = p[i + 1];
      // F0 with less than 90 after it is overlong; F4 with 90 or more is above U+10FFFF.
      ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
    }
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so those after it are judged afresh: E2 82 41 gives two U+FFFD
      // and then A.
      ++i;
    }
  }
  return out;
}

namespace {

template <class L>
ordered_json arrayOf(const L& list) {
  ordered_json a = ordered_json::array();
  for (const auto& e : list) a.push_back(e);
  return a;
}

}  // namespace

ordered_json dumpValue(const Value& v, const TypeRegistry& registry) {
  if (v.isNull()) return nullptr;
  if (auto* x = v.as<int64_t>()) return *x;
  // NaN and the infinities have no JSON form; nlohmann writes them out as null.
  if (auto* x = v.as<double>()) return *x;
  if (auto* x = v.as<bool>()) return *x;
  if (auto* x = v.as<std::string>()) return validUtf8(*x);
  if (auto* x = v.as<Bytes>()) return ordered_json{{"bytes", hex::encode(*x)}};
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
    for (const auto& e : *x) a.push_back(dumpValue(e, registry));
    return a;
  }
  if (auto* x = v.as<Map>()) {
    // Pairs rather than a JSON object, because a key is itself a Value and need not be text.
    ordered_json entries = ordered_json::array();
    for (const auto& [k, e] : *x)
      entries.push_back(ordered_json::array({dumpValue(k, registry), dumpValue(e, registry)}));
    return ordered_json{{"map", std::move(entries)}};
  }
  if (auto* x = v.as<DateTime>())
    return ordered_json{{"datetime", x->milliseconds}, {"utc", x->utc}};
  if (auto* x = v.as<BigInt>()) return ordered_json{{"bigint", validUtf8(x->decimal)}};
  if (auto* x = v.as<RecordPtr>(); x && *x) {
    ordered_json fields = ordered_json::array();
    for (const auto& [index, e] : (*x)->toFields()) {
      // Secrecy is tested before the value is converted, so the content of a withheld field does
      // not enter the JSON; its index still shows.
      ordered_json shown =
          (*x)->isSecretField(index) ? ordered_json{{"withheld", true}} : dumpValue(e, registry);
      fields.push_back(ordered_json::array({index, std::move(shown)}));
    }
    auto id = registry.idOf(**x);
    return ordered_json{{"record", id ? ordered_json(*id) : ordered_json(nullptr)},
                        {"fields", std::move(fields)}};
  }
  // A null record pointer also ends here and looks the same as a stored null.
  return nullptr;
}

ordered_json dumpBox(const Box& box, const TypeRegistry& registry) {
  ordered_json out = ordered_json::array();
  for (const auto& item : box.entries()) {
    const Key& key = item.first;
    ordered_json k =
        key.isInt() ? ordered_json(key.integer()) : ordered_json(validUtf8(key.string()));
    // The value is asked of the box because a box held as recordsOnDisk keeps only keys and
    // addresses in memory.
    out.push_back(ordered_json::array({std::move(k), dumpValue(box.valueOf(item), registry)}));
  }
  return out;
}

}  // namespace pellar::records
