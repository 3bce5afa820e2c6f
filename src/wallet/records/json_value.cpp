#include "wallet/records/json_value.h"

#include <limits>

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

namespace {

template <class L>
Json arrayOf(const L& list) {
  Json a = Json::array();
  for (const auto& e : list) a.push_back(e);
  return a;
}

}  // namespace

std::optional<Json> jsonFromValue(const store::Value& value) {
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
    for (bool e : l->items) a.push_back(e);
    return a;
  }
  if (auto* l = value.as<List>()) {
    Json a = Json::array();
    for (auto& e : *l) {
      auto j = jsonFromValue(std::move(e));
      if (!j) return std::nullopt;
      a.push_back(std::move(*j));
    }
    return a;
  }
  if (auto* m = value.as<Map>()) {
    Json o = Json::object();
    for (auto& [k, v] : *m) {
      auto* key = k.as<std::string>();
      if (!key) return std::nullopt;
      auto j = jsonFromValue(std::move(v));
      if (!j) return std::nullopt;
      o[std::move(*key)] = std::move(*j);
    }
    return o;
  }
  return std::nullopt;
}

}  // namespace pellar::records
