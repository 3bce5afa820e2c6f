/*
 * Converts JSON trees to stored values and back, and can also write JSON straight into the store's
 * encoding. valueFromJson and encodeJson switch over the same JSON types and have to make the same
 * choice for each, because both stand for one stored form. jsonFromValue goes the other way: it
 * tries the stored types one after another and gives none for the whole tree as soon as one part
 * has no JSON form. It appends map members without looking for their keys, so repeated keys are
 * found and merged in a separate step once a map is complete.
 */
#include "wallet/records/json_value.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "core/store/codec.h"

namespace pellar::records {

store::Value valueFromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return store::Value();
    case Json::value_t::boolean:
      return store::Value(json.get<bool>());
    case Json::value_t::number_integer:
      return store::Value(json.get<int64_t>());
    case Json::value_t::number_unsigned: {
      // The JSON parser marks every non-negative integer as unsigned, so a plain 5 arrives here
      // and leaves as the signed integer 5. Only values above 9223372036854775807 become doubles,
      // where low digits can be lost: 18446744073709551615 turns into 18446744073709551616.0.
      uint64_t u = json.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return store::Value(static_cast<double>(u));
      return store::Value(static_cast<int64_t>(u));
    }
    case Json::value_t::number_float:
      return store::Value(json.get<double>());
    case Json::value_t::string:
      return store::Value(json.get<std::string>());
    case Json::value_t::binary:
      // get_binary() returns a reference to the stored container, so both iterators belong to the
      // same bytes.
      return store::Value(Bytes(json.get_binary().begin(), json.get_binary().end()));
    case Json::value_t::array: {
      store::List list;
      list.reserve(json.size());
      for (const auto& e : json) list.push_back(valueFromJson(e));
      return store::Value(std::move(list));
    }
    case Json::value_t::object: {
      store::Map map;
      map.reserve(json.size());
      for (const auto& [k, v] : json.items()) map.emplace_back(store::Value(k), valueFromJson(v));
      return store::Value(std::move(map));
    }
  }
  return store::Value();
}

void encodeJson(const Json& json, Bytes& out, int depth) {
  namespace encoding = store::encoding;
  // Checked on entry to each level, so too deep a tree is stopped before this level writes
  // anything.
  encoding::checkDepth(depth);
  switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      encoding::null(out);
      return;
    case Json::value_t::boolean:
      encoding::boolean(json.get<bool>(), out);
      return;
    case Json::value_t::number_integer:
      encoding::integer(json.get<int64_t>(), out);
      return;
    case Json::value_t::number_unsigned: {
      // The same split as in valueFromJson; changing the limit in one place only would make the
      // two paths store different numbers.
      const uint64_t u = json.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        encoding::real(static_cast<double>(u), out);
      else
        encoding::integer(static_cast<int64_t>(u), out);
      return;
    }
    case Json::value_t::number_float:
      encoding::real(json.get<double>(), out);
      return;
    case Json::value_t::string:
      encoding::string(json.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::binary: {
      const auto& b = json.get_binary();
      encoding::bytes(ByteView(b.data(), b.size()), out);
      return;
    }
    case Json::value_t::array:
      // The element count goes out ahead of the elements, so exactly json.size() values have to
      // follow it.
      encoding::listHead(json.size(), out);
      for (const auto& e : json) encodeJson(e, out, depth + 1);
      return;
    case Json::value_t::object:
      encoding::mapHead(json.size(), out);
      for (const auto& [k, v] : json.items()) {
        // A key sits one level below its map, like its value, so that level is checked before the
        // key is written and not only when encodeJson reaches the value.
        encoding::checkDepth(depth + 1);
        encoding::string(k, out);
        encodeJson(v, out, depth + 1);
      }
      return;
  }
  encoding::null(out);
}

namespace {

// Whether two members share a key: a map written by this program never has any, but a file
// may hold one.
bool hasRepeatedKey(const Json::object_t& members) {
  const size_t n = members.size();
  if (n < 2) return false;
  // Up to 16 members are compared pair by pair, at most 120 comparisons and no allocation. Larger
  // maps sort views of their keys instead, which puts equal keys side by side.
  if (n <= 16) {
    const auto* m = members.data();
    for (size_t i = 1; i < n; ++i)
      for (size_t j = 0; j < i; ++j)
        if (m[i].first == m[j].first) return true;
    return false;
  }
  // The views point into the members' own keys, so the members must stay unchanged until the
  // search is done.
  std::vector<std::string_view> keys;
  keys.reserve(n);
  for (const auto& member : members) keys.emplace_back(member.first);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// What assigning the members one by one gives: a repeated key keeps its first place and takes
// its last value.
void mergeRepeatedKeys(Json::object_t& members) {
  // For a:1, b:2, a:3 the third member finds the first and overwrites its value, which gives a:3,
  // b:2. The search is linear for each member, which is acceptable because this runs only after a
  // repeat has been found.
  Json::object_t merged;
  merged.reserve(members.size());
  for (auto& [key, value] : members) {
    auto at = std::find_if(merged.begin(), merged.end(),
                           [&](const auto& member) { return member.first == key; });
    if (at == merged.end()) {
      merged.emplace_back(key, std::move(value));
    } else {
      at->second = std::move(value);
    }
  }
  members.swap(merged);
}

template <class L>
Json arrayOf(const L& list) {
  // Starts from an explicit array so that an empty list gives [] and not null. Bytes also come
  // through here and become numbers: 0x01 0xff gives [1,255], not a JSON binary value.
  Json a = Json::array();
  for (const auto& e : list) a.push_back(e);
  return a;
}

}  // namespace

std::optional<Json> jsonFromValue(const store::Value& value) {
  // The explicit temporary selects the consuming overload; passing the argument on as it is would
  // call this function again without end.
  return jsonFromValue(store::Value(value));
}

std::optional<Json> jsonFromValue(store::Value&& value) {
  using namespace store;
  if (value.isNull()) return Json(nullptr);
  if (auto* b = value.as<bool>()) return Json(*b);
  if (auto* i = value.as<int64_t>()) return Json(*i);
  if (auto* d = value.as<double>()) return Json(*d);
  if (auto* s = value.as<std::string>()) return Json(std::move(*s));
  if (auto* b = value.as<Bytes>()) return arrayOf(*b);
  if (auto* l = value.as<IntList>()) return arrayOf(*l);
  if (auto* l = value.as<DoubleList>()) return arrayOf(*l);
  if (auto* l = value.as<StringList>()) return arrayOf(*l);
  if (auto* l = value.as<BoolList>()) {
    Json a = Json::array();
    // The loop variable is a plain bool, so JSON booleans come out however the items are held.
    for (bool e : l->items) a.push_back(e);
    return a;
  }
  if (auto* l = value.as<List>()) {
    Json a = Json::array();
    for (auto& e : *l) {
      auto j = jsonFromValue(std::move(e));
      // One element without a JSON form fails the whole list. Earlier elements have been moved
      // from by then, so the caller must not go on using the value.
      if (!j) return std::nullopt;
      a.push_back(std::move(*j));
    }
    return a;
  }
  if (auto* m = value.as<Map>()) {
    Json o = Json::object();
    // Appended in place: the members are not searched for each key, and the reserved room
    // spares the copies a growing member list makes (its keys are const, so they cannot move).
    auto& members = o.get_ref<Json::object_t&>();
    members.reserve(m->size());
    for (auto& [k, v] : *m) {
      auto* key = k.as<std::string>();
      if (!key) return std::nullopt;
      auto j = jsonFromValue(std::move(v));
      if (!j) return std::nullopt;
      members.emplace_back(std::move(*key), std::move(*j));
    }
    // Has to follow the loop, since emplace_back accepts a key that is already there. The merge
    // swaps contents in place, so the reference into the object stays good.
    if (hasRepeatedKey(members)) mergeRepeatedKeys(members);
    return o;
  }
  return std::nullopt;
}

}  // namespace pellar::records
