/*
 * Turns the JSON answers of an Electrum server into typed values and prints those values as text.
 * Transactions have two readers: one walks a decoded JSON value and throws a TypeError naming the
 * path of the member that does not fit, the other scans the JSON text itself and gives up without
 * an error wherever it is not sure. The second must accept only what the first would read to the
 * same value, because a caller falls back to the first for everything else. A change to the
 * members read by one therefore has to be made in the other too.
 */
#include "wallet/electrum/models.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "wallet/electrum/errors.h"

namespace pellar::electrum {
namespace {

std::string kindOf(const JsonValue& v) {
  // Signed and unsigned integers share one wording: the JSON library keeps them as separate types,
  // but to the reader of a message both are integers.
  switch (v.type()) {
    case JsonValue::value_t::null:
      return "null";
    case JsonValue::value_t::boolean:
      return "a truth value";
    case JsonValue::value_t::string:
      return "a text";
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
      return "an integer";
    case JsonValue::value_t::number_float:
      return "a floating-point number";
    case JsonValue::value_t::array:
      return "an array";
    case JsonValue::value_t::object:
      return "an object";
    default:
      return "an unknown value";
  }
}

[[noreturn]] void typeError(const std::string& path, const std::string& expected,
                            const JsonValue* found) {
  // A null `found` means that the member is absent, which is worded differently from a JSON null.
  // A text in place of an output index gives: Type error: "result.vin[0].vout" is a text, expected
  // an integer or null.
  throw TypeError("Type error: \"" + path + "\" is " + (found ? kindOf(*found) : "absent") +
                  ", expected " + expected);
}

// J is a const or a mutable JSON value. Returning J& keeps that choice through the nested
// readings, and it decides in the end whether textOf copies or moves.
template <class J>
J& expectObject(J& v, const std::string& path) {
  if (!v.is_object()) typeError(path, "an object", &v);
  return v;
}

const JsonValue& expectArray(const JsonValue& v, const std::string& path) {
  if (!v.is_array()) typeError(path, "an array", &v);
  return v;
}

template <class J>
J* member(J& obj, const char* key) {
  // Gives nullptr for an absent member but a valid pointer for a member that is null, so the
  // callers can treat the two alike or apart.
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A text of a value that is read once: moved out of it when the caller gives it up.
std::string textOf(const JsonValue& v) {
  return v.get<std::string>();
}
// Chosen by overload for a mutable value. The text left behind is moved-from, so a reading must
// not take the same member twice.
std::string textOf(JsonValue& v) {
  return std::move(v.get_ref<std::string&>());
}

std::string join(const std::string& path, const char* key) {
  return path.empty() ? key : path + "." + key;
}

// The member `key` of the object at `path` as an integer. The path is only made for an error:
// every number of every answer is read here.
int64_t asInteger(const JsonValue& v, const std::string& path, const char* key) {
  if (v.is_number_integer()) {
    // Parsed numbers that are not negative may be stored unsigned, and above INT64_MAX the
    // conversion would wrap to a negative value. 9223372036854775807 passes, 9223372036854775808
    // is refused.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX))
      typeError(join(path, key), "an integer of 64 bits", &v);
    return v.get<int64_t>();
  }
  typeError(join(path, key), "an integer", &v);
}

template <class J>
std::string text(J& obj, const char* key, const std::string& path) {
  J* v = member(obj, key);
  if (!v || !v->is_string()) typeError(join(path, key), "a text", v);
  return textOf(*v);
}

template <class J>
std::optional<std::string> optionalText(J& obj, const char* key, const std::string& path) {
  J* v = member(obj, key);
  // Absent and null both count as no value; a member of any other kind than text is still an
  // error.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) typeError(join(path, key), "a text or null", v);
  return textOf(*v);
}

int64_t integer(const JsonValue& obj, const char* key, const std::string& path) {
  const JsonValue* v = member(obj, key);
  if (!v) typeError(join(path, key), "an integer", v);
  return asInteger(*v, path, key);
}

std::optional<int64_t> optionalInteger(const JsonValue& obj, const char* key,
                                       const std::string& path) {
  const JsonValue* v = member(obj, key);
  if (!v || v->is_null()) return std::nullopt;
  // The kind is tested here so that the message can say "or null". What is left for asInteger to
  // refuse is an integer that is too large.
  if (!v->is_number_integer()) typeError(join(path, key), "an integer or null", v);
  return asInteger(*v, path, key);
}

double real(const JsonValue& obj, const char* key, const std::string& path) {
  const JsonValue* v = member(obj, key);
  // Integers are refused as well: 1.0 is read, while a bare 1 is a type error. realOf follows the
  // same rule.
  if (!v || !v->is_number_float()) typeError(join(path, key), "a floating-point number", v);
  return v->get<double>();
}

template <class J>
std::vector<std::string> texts(J& obj, const char* key, const std::string& path) {
  J* v = member(obj, key);
  if (!v || !v->is_array()) typeError(join(path, key), "an array of texts", v);
  std::vector<std::string> out;
  out.reserve(v->size());
  // The first item that is not a text ends the reading, with its index in the path, such as
  // "addresses[1]". On a mutable value the items before it have been moved out by then.
  for (size_t i = 0; i < v->size(); ++i) {
    auto& item = (*v)[i];
    if (!item.is_string())
      typeError(join(path, key) + "[" + std::to_string(i) + "]", "a text", &item);
    out.push_back(textOf(item));
  }
  return out;
}

std::string element(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Text forms.
std::string show(const std::string& s) {
  return s;
}
std::string show(int64_t v) {
  return std::to_string(v);
}
std::string show(double v) {
  // NaN and infinity are handled first, as the ".0" added below would otherwise end up on their
  // names.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  // Without a format or precision, to_chars writes the shortest form that reads back to the same
  // double, which fits well within 64 characters.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string out(buffer, ec == std::errc() ? end : buffer);
  // A whole number comes out of to_chars without a point, so 5.0 gives "5" and is completed to
  // "5.0". A form with an exponent, such as "1e+22", stays as it is.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}
template <typename T>
std::string show(const std::optional<T>& v) {
  return v ? show(*v) : "null";
}
template <typename T>
std::string show(const std::vector<T>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    // Texts are added as they are, without quotes; other elements go through the toString overload
    // for their type. Two texts a and b print as [a, b], an empty list as [].
    if constexpr (std::is_same_v<T, std::string>)
      out += list[i];
    else
      out += toString(list[i]);
  }
  return out + "]";
}

}  // namespace

ServerVersion ServerVersion::fromJson(const JsonValue& result) {
  // The array must hold exactly two texts. The message names only the kind of the whole answer, so
  // three texts are reported as "an array" where an array of two texts was expected.
  if (!result.is_array() || result.size() != 2 || !result[0].is_string() || !result[1].is_string())
    throw TypeError("Type error: \"server.version\" answered " + kindOf(result) +
                    ", expected an array of two texts");
  return {result[0].get<std::string>(), result[1].get<std::string>()};
}

ScripthashBalance ScripthashBalance::fromJson(const JsonValue& result) {
  expectObject(result, "result");
  // The numbers are passed by position, and a braced list is evaluated from left to right, so a
  // bad "confirmed" is reported before a bad "unconfirmed". The sign is not checked.
  return {integer(result, "confirmed", "result"), integer(result, "unconfirmed", "result")};
}

std::vector<ScripthashHistory> ScripthashHistory::listFromJson(const JsonValue& result) {
  expectArray(result, "result");
  std::vector<ScripthashHistory> out;
  // One bad entry fails the whole list, and its index is in the error path. An empty array gives
  // an empty list, and further members of an entry are ignored.
  for (size_t i = 0; i < result.size(); ++i) {
    const auto path = element("result", i);
    const auto& entry = expectObject(result[i], path);
    // The last initialiser leaves its member empty: nothing in the server's entry is read for it.
    out.push_back({integer(entry, "height", path), text(entry, "tx_hash", path), {}});
  }
  return out;
}

std::vector<ScripthashUnspent> ScripthashUnspent::listFromJson(const JsonValue& result,
                                                               const std::string& scripthash) {
  expectArray(result, "result");
  std::vector<ScripthashUnspent> out;
  for (size_t i = 0; i < result.size(); ++i) {
    const auto path = element("result", i);
    const auto& entry = expectObject(result[i], path);
    ScripthashUnspent u;
    // Taken from the argument, not from the entry, so that each output still tells which script
    // hash it belongs to once several lists are put together.
    u.scripthash = scripthash;
    u.txHash = text(entry, "tx_hash", path);
    u.txPos = integer(entry, "tx_pos", path);
    u.value = integer(entry, "value", path);
    u.height = integer(entry, "height", path);
    out.push_back(std::move(u));
  }
  return out;
}

namespace {

// The readings of a script key and of a verbose transaction, on a value the caller keeps
// (const) or gives up (its texts are moved out).
template <class J>
TxScriptPubKey coinbaseKeyOf(J& json, const std::string& path) {
  // Checked here although scriptPubKeyOf has done so already, because the public readings call
  // this and the two functions built on it directly.
  expectObject(json, path);
  TxScriptPubKey key;
  key.asm_ = text(json, "asm", path);
  key.hex = text(json, "hex", path);
  key.type = text(json, "type", path);
  return key;
}

template <class J>
TxScriptPubKey newAssetKeyOf(J& json, const std::string& path) {
  TxScriptPubKey key = coinbaseKeyOf(json, path);
  // Optional here but required in transactionKeyOf, whereas the addresses are required in both.
  key.reqSigs = optionalInteger(json, "reqSigs", path);
  key.addresses = texts(json, "addresses", path);
  const auto assetPath = join(path, "asset");
  // The member has to exist: at() reports a missing key with the JSON library's own exception, not
  // with a TypeError. scriptPubKeyOf makes sure of it with contains().
  auto& asset = expectObject(json.at("asset"), assetPath);
  key.asset = optionalText(asset, "name", assetPath);
  key.amount = real(asset, "amount", assetPath);
  // Absent or null units and reissuable both become 0, while the amount has no default and must be
  // a floating-point number.
  key.units = optionalInteger(asset, "units", assetPath).value_or(0);
  key.reissuable = optionalInteger(asset, "reissuable", assetPath).value_or(0);
  key.ipfsHash = optionalText(asset, "ipfs_hash", assetPath);
  return key;
}

template <class J>
TxScriptPubKey transactionKeyOf(J& json, const std::string& path) {
  TxScriptPubKey key = coinbaseKeyOf(json, path);
  key.reqSigs = integer(json, "reqSigs", path);
  key.addresses = texts(json, "addresses", path);
  // The member is called "message" in the JSON and is kept as assetMemo. A key that holds an asset
  // does not have it read.
  key.assetMemo = optionalText(json, "message", path);
  return key;
}

template <class J>
TxScriptPubKey scriptPubKeyOf(J& json, const std::string& path) {
  expectObject(json, path);
  // The order matters: a key with both "asset" and "reqSigs" must take the asset reading, or its
  // asset data would be dropped. contains() is also true for a null member, so "asset": null is
  // refused as not being an object.
  if (json.contains("asset")) return newAssetKeyOf(json, path);
  if (json.contains("reqSigs")) return transactionKeyOf(json, path);
  return coinbaseKeyOf(json, path);
}

template <class J>
Tx txOf(J& result) {
  const std::string root = "result";
  expectObject(result, root);
  Tx tx;
  // Inputs are read first, then outputs, then the plain members. With several bad members, this
  // order decides which one the error names.
  J* vin = member(result, "vin");
  const std::string vinPath = join(root, "vin");
  if (!vin || !vin->is_array()) typeError(vinPath, "an array", vin);
  tx.vin.reserve(vin->size());
  for (size_t i = 0; i < vin->size(); ++i) {
    const auto path = element(vinPath, i);
    auto& entry = expectObject((*vin)[i], path);
    TxVin in;
    // The presence of the member decides, even if it is null. Such an input keeps txid, vout and
    // scriptSig unset, and whatever the entry holds under those names is ignored.
    if (entry.contains("coinbase")) {
      in.coinbase = optionalText(entry, "coinbase", path);
      in.sequence = optionalInteger(entry, "sequence", path);
    } else {
      in.txid = optionalText(entry, "txid", path);
      in.vout = optionalInteger(entry, "vout", path);
      in.sequence = optionalInteger(entry, "sequence", path);
      const auto sigPath = join(path, "scriptSig");
      J* sig = member(entry, "scriptSig");
      // Any input that is not a coinbase must have a scriptSig object, although its txid, vout and
      // sequence may be absent or null.
      if (!sig || !sig->is_object()) typeError(sigPath, "an object", sig);
      TxScriptSig scriptSig;
      scriptSig.asm_ = text(*sig, "asm", sigPath);
      scriptSig.hex = text(*sig, "hex", sigPath);
      in.scriptSig = std::move(scriptSig);
    }
    tx.vin.push_back(std::move(in));
  }
  J* vout = member(result, "vout");
  const std::string voutPath = join(root, "vout");
  if (!vout || !vout->is_array()) typeError(voutPath, "an array", vout);
  tx.vout.reserve(vout->size());
  for (size_t i = 0; i < vout->size(); ++i) {
    const auto path = element(voutPath, i);
    auto& entry = expectObject((*vout)[i], path);
    TxVout out;
    out.value = real(entry, "value", path);
    out.n = integer(entry, "n", path);
    J* key = member(entry, "scriptPubKey");
    const std::string keyPath = join(path, "scriptPubKey");
    // Only absence is reported here; a key of the wrong kind is caught by scriptPubKeyOf under the
    // same path.
    if (!key) typeError(keyPath, "an object", key);
    out.scriptPubKey = scriptPubKeyOf(*key, keyPath);
    tx.vout.push_back(std::move(out));
  }
  tx.txid = text(result, "txid", root);
  tx.hash = text(result, "hash", root);
  tx.hex = text(result, "hex", root);
  tx.version = integer(result, "version", root);
  tx.size = integer(result, "size", root);
  tx.vsize = integer(result, "vsize", root);
  tx.locktime = integer(result, "locktime", root);
  // From here on the members may be absent or null, as for a transaction that is in no block yet.
  // The ones above are required.
  tx.blockhash = optionalText(result, "blockhash", root);
  tx.height = optionalInteger(result, "height", root);
  tx.confirmations = optionalInteger(result, "confirmations", root);
  tx.time = optionalInteger(result, "time", root);
  tx.blocktime = optionalInteger(result, "blocktime", root);
  return tx;
}

// ---- the reading straight from a checked text -----------------------------------------------

// A value of a checked JSON text, as far as the quicker reading looks at it: its kind, and its
// text (a text's characters without the quotes; a container whole, brackets included; a
// number's characters). `none` is a member that is absent; a text with an escape is
// `escapedText`, skipped like a container and declined only where it is read.
struct RawValue {
  // The views point into the text being read, so a RawValue must not outlive it. Null and boolean
  // values carry an empty view, since their kind is enough for the readings below.
  enum class Kind { none, object, array, text, escapedText, integer, real, null, boolean };
  Kind kind = Kind::none;
  std::string_view text;
};

// Reads the checked text `s`: every call returns false where the text is not what the
// reading takes (the caller then leaves it to fromJson), never reading past its end.
class CheckedText {
 public:
  // One object serves one pass: the position only moves forward and is not reset, so members() or
  // elements() is to be called once.
  explicit CheckedText(std::string_view s) : s_(s) {}

  // The members of the object that is the whole of `s`, handed to `each(key, value)` in
  // their order; `each` returns false to give up.
  template <class Each>
  bool members(Each&& each) {
    return items('{', '}', [&] {
      std::string_view key;
      RawValue value;
      if (!plainText(key)) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      return valueAt(value) && each(key, value);
    });
  }
  // The elements of the array that is the whole of `s`, handed to `each(value)`.
  template <class Each>
  bool elements(Each&& each) {
    return items('[', ']', [&] {
      RawValue value;
      return valueAt(value) && each(value);
    });
  }

 private:
  // The container from `open` to `close` that is the whole of `s`, each of its items read by
  // `item` (which starts at the item and stops after it).
  template <class Item>
  bool items(char open, char close, Item&& item) {
    skipSpace();
    if (!take(open)) return false;
    skipSpace();
    // An empty container is accepted here, before any item is asked for. In "[1,]" the comma leads
    // back to item(), which finds no value at the bracket and fails.
    if (take(close)) return atEnd();
    for (;;) {
      skipSpace();
      if (!item()) return false;
      skipSpace();
      if (take(',')) continue;
      // Anything but white space after the closing bracket makes the reading fail, so the
      // container really is the whole text.
      return take(close) && atEnd();
    }
  }
  bool atEnd() {
    skipSpace();
    return i_ == s_.size();
  }
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  bool take(char c) {
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  // Where the text whose opening quote is before `from` ends (its closing quote), or npos.
  size_t closingQuote(size_t from) const {
    for (;;) {
      const void* q = std::memchr(s_.data() + from, '"', s_.size() - from);
      if (!q) return std::string_view::npos;
      const size_t at = static_cast<size_t>(static_cast<const char*>(q) - s_.data());
      // A quote is escaped if an odd number of backslashes stands before it. In a\"b" the first
      // quote has one and is passed over; in a\\" the quote has two, which are an escaped
      // backslash, and ends the text. Counting stops at `from`, so it cannot run back past the
      // start.
      size_t backslashes = 0;
      while (at - backslashes > from && s_[at - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return at;
      from = at + 1;
    }
  }
  // A text without escapes (one with an escape is left to the decoder's reading).
  bool plainText(std::string_view& out) {
    if (!take('"')) return false;
    const size_t from = i_;
    const size_t end = closingQuote(from);
    // A backslash anywhere in the text declines it. The opening quote has been consumed by then,
    // which valueAt has to allow for.
    if (end == std::string_view::npos || std::memchr(s_.data() + from, '\\', end - from) != nullptr)
      return false;
    out = s_.substr(from, end - from);
    i_ = end + 1;
    return true;
  }
  // The end of the container that starts at i_, past texts and their escapes.
  bool skipContainer() {
    // Brackets are counted without comparing their kinds, which relies on the text having been
    // checked as JSON. For {"a":[1]} the depth runs 1, 2, 1, 0. Texts are jumped over whole, or
    // the brace in {"a":"}"} would end the object too early.
    size_t depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') {
        const size_t end = closingQuote(i_);
        if (end == std::string_view::npos) return false;
        i_ = end + 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return false;
        if (--depth == 0) return true;
      }
    }
    return false;
  }
  bool literal(std::string_view word) {
    // substr() is cut at the end of the text, so a word that does not fit compares unequal instead
    // of reading past the end.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool valueAt(RawValue& out) {
    if (i_ >= s_.size()) return false;
    // On success i_ stands just after the value, where items() expects a comma or the closing
    // bracket. On failure `out` may already be set and must not be used.
    const size_t from = i_;
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      if (!skipContainer()) return false;
      out = {c == '{' ? RawValue::Kind::object : RawValue::Kind::array, s_.substr(from, i_ - from)};
      return true;
    }
    if (c == '"') {
      std::string_view text;
      if (plainText(text)) {
        out = {RawValue::Kind::text, text};
        return true;
      }
      // plainText has moved past the opening quote before it gave up, so the search starts again
      // from the remembered start. The view kept here includes both quotes, unlike that of a plain
      // text.
      const size_t end = closingQuote(from + 1);
      if (end == std::string_view::npos) return false;
      i_ = end + 1;
      out = {RawValue::Kind::escapedText, s_.substr(from, i_ - from)};
      return true;
    }
    if (c == 'n') {
      out = {RawValue::Kind::null, {}};
      return literal("null");
    }
    if (c == 't' || c == 'f') {
      out = {RawValue::Kind::boolean, {}};
      return literal(c == 't' ? "true" : "false");
    }
    // Gathers number characters without checking their order; the conversion later must use up all
    // of them. A point or an exponent makes the number real, so 1e5 is real and 100000 an integer.
    bool real = false;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                              s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) {
      real = real || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E';
      ++i_;
    }
    // Nothing was gathered, so the character starts no value at all, such as the bracket after a
    // trailing comma.
    if (i_ == from) return false;
    out = {real ? RawValue::Kind::real : RawValue::Kind::integer, s_.substr(from, i_ - from)};
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// The readings of single members, each true where fromJson reads the same value, false where
// the value is left to it. An integer too large for 64 bits is a floating-point number to the
// decoder; a floating-point number that rounds to zero or beyond is left to it too.
bool integerOf(const RawValue& v, int64_t& out) {
  if (v.kind != RawValue::Kind::integer) return false;
  const char* last = v.text.data() + v.text.size();
  const auto [end, ec] = std::from_chars(v.text.data(), last, out);
  // Both tests are needed: from_chars stops without an error at the first character it cannot use,
  // and reports a number outside 64 bits by its error code. 9223372036854775808 is declined here,
  // and fromJson then raises the proper error.
  return ec == std::errc() && end == last;
}
bool optionalIntegerOf(const RawValue& v, std::optional<int64_t>& out) {
  // Mirrors optionalInteger: absent and null both mean no value. A real such as 1.0 is declined,
  // since fromJson answers it with a type error.
  if (v.kind == RawValue::Kind::none || v.kind == RawValue::Kind::null) {
    out.reset();
    return true;
  }
  int64_t value = 0;
  if (!integerOf(v, value)) return false;
  out = value;
  return true;
}
bool realOf(const RawValue& v, double& out) {
  // An integer is declined rather than converted, because fromJson refuses it where a
  // floating-point number is expected.
  if (v.kind != RawValue::Kind::real) return false;
  const char* last = v.text.data() + v.text.size();
  const auto [end, ec] = std::from_chars(v.text.data(), last, out);
  return ec == std::errc() && end == last;
}
bool textOf(const RawValue& v, std::string& out) {
  if (v.kind != RawValue::Kind::text) return false;
  out.assign(v.text);
  return true;
}
bool optionalTextOf(const RawValue& v, std::optional<std::string>& out) {
  if (v.kind == RawValue::Kind::none || v.kind == RawValue::Kind::null) {
    out.reset();
    return true;
  }
  // Covers both a text with escapes, which fromJson can decode, and a value of the wrong kind, for
  // which it raises the error. The reason need not be told apart here.
  if (v.kind != RawValue::Kind::text) return false;
  out.emplace(v.text);
  return true;
}

// The members of one object by name, each once: `names` lists those that are read, and a
// repeated one is left to fromJson (its map keeps the last).
template <size_t N>
struct Members {
  // Held by reference, so the array of names has to outlive this object; the callers use static
  // constants.
  const std::array<std::string_view, N>& names;
  std::array<RawValue, N> values{};
  bool read(std::string_view object) {
    return CheckedText(object).members([&](std::string_view key, const RawValue& value) {
      for (size_t k = 0; k < N; ++k) {
        if (names[k] != key) continue;
        // A null member counts as seen too, so {"hex":null,"hex":"00"} is declined just like two
        // texts would be.
        if (has(k)) return false;
        values[k] = value;
        return true;
      }
      // Members that are not listed are passed over. They have been skipped as raw text by now,
      // and nothing was built for them.
      return true;
    });
  }
  bool has(size_t k) const { return values[k].kind != RawValue::Kind::none; }
  const RawValue& operator[](size_t k) const { return values[k]; }
};

bool scriptPubKeyFromText(const RawValue& v, TxScriptPubKey& key) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "asm", "hex", "type", "reqSigs", "addresses", "message", "asset"};
  // The enumerators are indexes into kNames and must stay in the same order. A new name goes into
  // both lists at the same place, and the array size grows with it.
  enum { kAsm, kHex, kType, kReqSigs, kAddresses, kMessage, kAsset };
  if (v.kind != RawValue::Kind::object) return false;
  Members<kNames.size()> m{kNames};
  // Keys with an asset are left to fromJson as a whole, so newAssetKeyOf has no counterpart on
  // this side.
  if (!m.read(v.text) || m.has(kAsset)) return false;
  // The texts are written straight into `key`, so a later failure leaves it half filled. The
  // callers drop the whole transaction in that case.
  if (!textOf(m[kAsm], key.asm_) || !textOf(m[kHex], key.hex) || !textOf(m[kType], key.type))
    return false;
  // Matches coinbaseKeyOf: without "reqSigs", any addresses or message are ignored. A null
  // "reqSigs" counts as present and is declined below, as fromJson reports it as an error.
  if (!m.has(kReqSigs)) return true;
  int64_t reqSigs = 0;
  if (!integerOf(m[kReqSigs], reqSigs) || m[kAddresses].kind != RawValue::Kind::array) return false;
  key.reqSigs = reqSigs;
  std::vector<std::string> addresses;
  // The view of the array is scanned a second time, now element by element; the first pass only
  // found where it ends.
  const bool read = CheckedText(m[kAddresses].text).elements([&](const RawValue& item) {
    std::string address;
    if (!textOf(item, address)) return false;
    addresses.push_back(std::move(address));
    return true;
  });
  if (!read || !optionalTextOf(m[kMessage], key.assetMemo)) return false;
  key.addresses = std::move(addresses);
  return true;
}

bool vinFromText(const RawValue& v, TxVin& in) {
  static constexpr std::array<std::string_view, 5> kNames = {"coinbase", "sequence", "txid", "vout",
                                                             "scriptSig"};
  enum { kCoinbase, kSequence, kTxid, kVout, kScriptSig };
  if (v.kind != RawValue::Kind::object) return false;
  Members<kNames.size()> m{kNames};
  if (!m.read(v.text)) return false;
  // As in txOf, the presence of the member selects the coinbase reading, and the other members are
  // not looked at.
  if (m.has(kCoinbase))
    return optionalTextOf(m[kCoinbase], in.coinbase) &&
           optionalIntegerOf(m[kSequence], in.sequence);
  if (!optionalTextOf(m[kTxid], in.txid) || !optionalIntegerOf(m[kVout], in.vout) ||
      !optionalIntegerOf(m[kSequence], in.sequence) || m[kScriptSig].kind != RawValue::Kind::object)
    return false;
  static constexpr std::array<std::string_view, 2> kSigNames = {"asm", "hex"};
  Members<kSigNames.size()> sig{kSigNames};
  TxScriptSig scriptSig;
  if (!sig.read(m[kScriptSig].text) || !textOf(sig[0], scriptSig.asm_) ||
      !textOf(sig[1], scriptSig.hex))
    return false;
  in.scriptSig = std::move(scriptSig);
  return true;
}

bool voutFromText(const RawValue& v, TxVout& out) {
  static constexpr std::array<std::string_view, 3> kNames = {"value", "n", "scriptPubKey"};
  if (v.kind != RawValue::Kind::object) return false;
  Members<kNames.size()> m{kNames};
  // The indexes 0, 1 and 2 follow the order of kNames. The chain stops at the first member that
  // declines, and an absent one declines as well, its kind being `none`.
  return m.read(v.text) && realOf(m[0], out.value) && integerOf(m[1], out.n) &&
         scriptPubKeyFromText(m[2], out.scriptPubKey);
}

}  // namespace

// The text must already have been checked as JSON, because brackets are only counted and skipped
// values are not examined. An empty result does not mean that the transaction is bad: it tells the
// caller to decode the text and use fromJson, which gives either the value or the exact error.
std::optional<Tx> Tx::fromCheckedText(std::string_view text) {
  static constexpr std::array<std::string_view, 14> kNames = {
      "vin",   "vout",     "txid",      "hash",   "hex",           "version", "size",
      "vsize", "locktime", "blockhash", "height", "confirmations", "time",    "blocktime"};
  enum {
    kVin,
    kVout,
    kTxid,
    kHash,
    kHex,
    kVersion,
    kSize,
    kVsize,
    kLocktime,
    kBlockhash,
    kHeight,
    kConfirmations,
    kTime,
    kBlocktime
  };
  Members<kNames.size()> m{kNames};
  if (!m.read(text)) return std::nullopt;
  Tx tx;
  // Also catches absent lists, whose kind is `none`. Empty lists pass, as they do in txOf.
  if (m[kVin].kind != RawValue::Kind::array || m[kVout].kind != RawValue::Kind::array)
    return std::nullopt;
  const bool vinRead = CheckedText(m[kVin].text).elements([&](const RawValue& v) {
    TxVin in;
    if (!vinFromText(v, in)) return false;
    tx.vin.push_back(std::move(in));
    return true;
  });
  // Not started when the inputs were declined. Both lists are collected in the local `tx`, so
  // giving up halfway leaves nothing behind.
  const bool voutRead = vinRead && CheckedText(m[kVout].text).elements([&](const RawValue& v) {
    TxVout out;
    if (!voutFromText(v, out)) return false;
    tx.vout.push_back(std::move(out));
    return true;
  });
  // The first nine members are required and the last five, from the block hash on, may be absent
  // or null, exactly as in txOf. A difference between the two lists would make the result depend
  // on which reading was used.
  if (!voutRead || !textOf(m[kTxid], tx.txid) || !textOf(m[kHash], tx.hash) ||
      !textOf(m[kHex], tx.hex) || !integerOf(m[kVersion], tx.version) ||
      !integerOf(m[kSize], tx.size) || !integerOf(m[kVsize], tx.vsize) ||
      !integerOf(m[kLocktime], tx.locktime) || !optionalTextOf(m[kBlockhash], tx.blockhash) ||
      !optionalIntegerOf(m[kHeight], tx.height) ||
      !optionalIntegerOf(m[kConfirmations], tx.confirmations) ||
      !optionalIntegerOf(m[kTime], tx.time) || !optionalIntegerOf(m[kBlocktime], tx.blocktime))
    return std::nullopt;
  return tx;
}

TxScriptPubKey TxScriptPubKey::fromScriptPubKey(const JsonValue& json, const std::string& path) {
  // The value is const, so its texts are copied and the caller can go on using it. This holds for
  // the three readings below as well, which skip the choice between the kinds of key.
  return scriptPubKeyOf(json, path);
}

TxScriptPubKey TxScriptPubKey::fromScriptPubKeyNewAsset(const JsonValue& json,
                                                        const std::string& path) {
  return newAssetKeyOf(json, path);
}

TxScriptPubKey TxScriptPubKey::fromScriptPubKeyTransaction(const JsonValue& json,
                                                           const std::string& path) {
  return transactionKeyOf(json, path);
}

TxScriptPubKey TxScriptPubKey::fromScriptPubKeyCoinbase(const JsonValue& json,
                                                        const std::string& path) {
  return coinbaseKeyOf(json, path);
}

Tx Tx::fromJson(const JsonValue& result) {
  return txOf(result);
}

Tx Tx::fromJson(JsonValue&& result) {
  // As a mutable local, the value selects the moving textOf, so long texts such as the
  // transaction's hex are not copied. The caller's value is given up even if the reading then
  // throws.
  JsonValue taken = std::move(result);
  return txOf(taken);
}

std::string toString(const ScripthashBalance& b) {
  return "ScripthashBalance(confirmed: " + show(b.confirmed) +
         ", unconfirmed: " + show(b.unconfirmed) + ")";
}

std::string toString(const ScripthashHistory& h) {
  // Texts are printed as they are, without quotes or escapes, so this form is for reading and
  // cannot be parsed back reliably.
  return "ScripthashHistory(txHash: " + h.txHash + ", height: " + show(h.height) +
         ", memo: " + h.memo + ")";
}

std::string toString(const ScripthashUnspent& u) {
  return "ScripthashUnspent(scripthash: " + u.scripthash + ", txHash: " + u.txHash +
         ", txPos: " + show(u.txPos) + ", value: " + show(u.value) + ", height: " + show(u.height) +
         ", symbol: " + u.symbol + ")";
}

std::string toString(const TxScriptPubKey& k) {
  // An unset address list prints as null and an empty one as [], which keeps the two kinds of key
  // apart in the output.
  return "TxScriptPubKey(asm: " + k.asm_ + ", hex: " + k.hex + ", type: " + k.type +
         ", reqSigs: " + show(k.reqSigs) +
         ", addresses: " + (k.addresses ? show(*k.addresses) : "null") +
         ", asset: " + show(k.asset) + ", amount: " + show(k.amount) + ", units: " + show(k.units) +
         ", reissuable: " + show(k.reissuable) + ", assetMemo: " + show(k.assetMemo) +
         ", ipfsHash: " + show(k.ipfsHash) + ")";
}

std::string toString(const TxVin& v) {
  // An input read as a coinbase shows null for txid, vout and scriptSig, and any other input shows
  // null for coinbase.
  return "TxVin(coinbase: " + show(v.coinbase) + ", txid: " + show(v.txid) +
         ", vout: " + show(v.vout) + ", sequence: " + show(v.sequence) + ", scriptSig: " +
         (v.scriptSig ? "TxScriptSig(asm: " + v.scriptSig->asm_ + ", hex: " + v.scriptSig->hex + ")"
                      : "null") +
         ")";
}

std::string toString(const TxVout& v) {
  // The value goes through the floating-point form, so a whole amount keeps its point: 5 prints as
  // "value: 5.0".
  return "TxVout(value: " + show(v.value) + ", n: " + show(v.n) +
         ", scriptPubKey: " + toString(v.scriptPubKey) + ")";
}

std::string toString(const Tx& t) {
  // The printed name is "Transaction", not the type's name. The hex and all inputs and outputs are
  // written in full, so the text grows with the transaction.
  return "Transaction(txid: " + t.txid + ", hash: " + t.hash + ", blockhash: " + show(t.blockhash) +
         ", blocktime: " + show(t.blocktime) + ", confirmations: " + show(t.confirmations) +
         ", height: " + show(t.height) + ", hex: " + t.hex + ", locktime: " + show(t.locktime) +
         ", size: " + show(t.size) + ", vsize: " + show(t.vsize) + ", time: " + show(t.time) +
         ", version: " + show(t.version) + ", memo: " + show(t.memo) + ", vin: " + show(t.vin) +
         ", vout: " + show(t.vout) + ")";
}

}  // namespace pellar::electrum
