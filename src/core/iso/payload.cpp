/*
 * Encodes payment fields, given as a map from dotted paths to texts, into a binary payload, and
 * decodes such a payload back into JSON. A payload is a fixed header followed by records of
 * identifier, length and value; the identifier sets tell which path and type each number stands
 * for. Both factory functions of DataMain end in the same decoding, which gives a flat map and,
 * from it, a nested tree. DataMain holds the two as shared, constant views that can be dropped and
 * made again from the raw bytes or a source.
 */
#include "core/iso/payload.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "core/iso/data_identifiers.h"
#include "core/iso/text.h"

namespace pellar::iso {

namespace {

// Marker (2 bytes), version (2), message kind (1) and address identifier (6). insertOtherData()
// writes this layout and the header readers use fixed offsets into it, so they must change
// together.
constexpr size_t kHeaderSize = 11;
constexpr size_t kMaxValueLength = 0xFFFF;
constexpr uint64_t kMarker = 20022;
constexpr uint64_t kWrittenVersion = 3;
// A decimal text of this many significant digits is at least 256^65535, too long for a record.
constexpr size_t kDigitsBeyondMaxValue = 157826;

// Minimal big-endian bytes of a decimal digit string (at least one byte), of any size.
Bytes decimalToBytes(std::string_view digits) {
  std::vector<uint32_t> limbs;  // little-endian base 2^32
  // The first chunk takes the odd digits so that all later ones have exactly nine: 13 digits are
  // read as 4 + 9. Nine is the most that works, as chunk and scale (up to 10^9) must fit in 32
  // bits.
  size_t first = digits.size() % 9 == 0 ? 9 : digits.size() % 9;
  for (size_t at = 0; at < digits.size();) {
    size_t take = at == 0 ? first : 9;
    uint32_t chunk = 0, scale = 1;
    for (size_t i = 0; i < take; ++i) {
      chunk = chunk * 10 + static_cast<uint32_t>(digits[at + i] - '0');
      scale *= 10;
    }
    at += take;
    uint64_t carry = chunk;
    for (auto& limb : limbs) {
      // Multiplies the whole number by the chunk's scale and adds the chunk. The largest product
      // plus carry still fits in 64 bits, and what exceeds 32 bits moves on to the next limb.
      uint64_t v = static_cast<uint64_t>(limb) * scale + carry;
      limb = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
  }
  Bytes out;
  for (auto it = limbs.rbegin(); it != limbs.rend(); ++it)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(*it >> shift));
  // The top limb is written as four bytes whatever its size: 256 gives 00 00 01 00, cut here to 01
  // 00. Zero, or an empty digit string, loses everything and gets its single byte back below.
  auto nonZero = std::find_if(out.begin(), out.end(), [](uint8_t b) { return b != 0; });
  out.erase(out.begin(), nonZero);
  if (out.empty()) out.push_back(0);
  return out;
}

// Decimal text of a big-endian unsigned number of any size.
std::string bytesToDecimal(ByteView bytes) {
  Bytes work(bytes.begin(), bytes.end());
  std::string reversed;
  auto nonZero = [&] { return std::any_of(work.begin(), work.end(), [](uint8_t b) { return b; }); };
  while (nonZero()) {
    // Divide by 10^9 in place and keep the remainder's nine digits.
    uint64_t rem = 0;
    for (auto& b : work) {
      // The remainder is below 10^9, so the quotient of this step always fits in one byte.
      uint64_t v = (rem << 8) | b;
      b = static_cast<uint8_t>(v / 1000000000u);
      rem = v % 1000000000u;
    }
    bool last = !nonZero();
    // Every group but the last must give nine digits, zeros included, or the digits above it would
    // shift down. The last group, the most significant one, stops when its remainder is used up,
    // so no leading zeros appear.
    for (int i = 0; i < 9 && (!last || rem); ++i) {
      reversed += static_cast<char>('0' + rem % 10);
      rem /= 10;
    }
  }
  if (reversed.empty()) return "0";
  return std::string(reversed.rbegin(), reversed.rend());
}

bool isDecimalInteger(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives the magnitude in the fewest bytes: "256" becomes 01 00, and "0", "000" and "-0" all become
// a single 00. Other negative numbers are refused.
Bytes encodeNumber(const std::string& path, const std::string& value) {
  if (!isDecimalInteger(value)) throw Error("not a decimal integer: " + value);
  bool negative = value.front() == '-';
  std::string_view digits(value);
  if (negative) digits.remove_prefix(1);
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  // Checked before the conversion because decimalToBytes() goes over all its limbs for each nine
  // digits, which is slow for huge texts. Values just under this bound can still be too long;
  // fromDataList() checks the exact byte count.
  if (digits.size() >= kDigitsBeyondMaxValue)
    throw Error("value of " + path + " does not fit in a field of at most 65535 bytes");
  Bytes magnitude = decimalToBytes(digits);
  if (negative && !(magnitude.size() == 1 && magnitude[0] == 0)) {
    // Written as hexadecimal digits, a negative number keeps its minus sign, which is not a
    // hex digit.
    std::string hexText = hex::encode(magnitude);
    // Drops leading zeros but keeps at least one digit: -5 is held as the byte 05 and reported as
    // -5.
    hexText.erase(0, std::min(hexText.find_first_not_of('0'), hexText.size() - 1));
    throw Error("Non-hex character detected in -" + hexText);
  }
  return magnitude;
}

// Big-endian, so 4E 36 reads as 20022. There is no bounds check: the caller must make sure that
// both bytes exist.
uint16_t readU16(ByteView bytes, size_t at) {
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void requireHeader(ByteView bytes) {
  if (bytes.size() < kHeaderSize) throw Error("payload shorter than its 11-byte header");
}

// Room for more members. A member's key is const, so a member list that grows by itself copies
// every member, with all it holds, into its new room: here the keys are copied and the values,
// whole elements of the tree, moved (their own members stay where they are).
void growMembers(Json::object_t& members) {
  Json::object_t grown;
  grown.reserve(std::max<size_t>(4, 2 * members.size()));
  for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
  members.swap(grown);
}

// Up to eight significant bytes give a JSON number, longer values a decimal string, since uint64_t
// cannot hold them. Leading zeros do not count, so nine bytes starting with 00 still give a
// number.
Json decodeNumber(ByteView value) {
  size_t skip = 0;
  while (skip < value.size() && value[skip] == 0) ++skip;
  ByteView significant = value.subspan(skip);
  if (significant.size() > 8) return bytesToDecimal(significant);
  uint64_t n = 0;
  for (uint8_t b : significant) n = (n << 8) | b;
  return n;
}

}  // namespace

// Pads with zeros on the left and never shortens: a value already wider than `width` comes back
// whole. Callers writing fixed-width fields must therefore check the range first.
Bytes addPad(ByteView bytes, size_t width) {
  Bytes out;
  if (bytes.size() < width) out.assign(width - bytes.size(), 0);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes addPadFromInt(uint64_t value, size_t width) {
  Bytes minimal;
  // Runs at least once, so that zero gives one byte even when `width` is 0.
  do {
    minimal.insert(minimal.begin(), static_cast<uint8_t>(value & 0xFF));
    value >>= 8;
  } while (value);
  return addPad(minimal, width);
}

std::string getAddressIdentifier(std::string_view address) {
  if (text::length(address) < 6) throw Error("receiver address shorter than six characters");
  return text::prefix(address, 6);
}

// Each of the six characters must fit in one byte, which keeps the identifier at the six bytes
// that the header reserves for it.
Bytes getAddressIdentifierInt(std::string_view address) {
  auto codes = text::decodeUtf8(getAddressIdentifier(address));
  if (!codes) throw Error("receiver address is not valid UTF-8 text");
  Bytes out;
  for (char32_t c : *codes) {
    if (c > 0xFF) throw Error("Non-byte integer detected");
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

Bytes insertOtherData(ByteView fields, int pacsType, std::string_view address) {
  // A larger kind would take two bytes in addPadFromInt() and shift the address and all records
  // after it.
  if (pacsType < 0 || pacsType > 0xFF)
    throw Error("message kind must be 0 to 255, not " + std::to_string(pacsType));
  Bytes addressId = getAddressIdentifierInt(address);
  return concat({addPadFromInt(kMarker, 2), addPadFromInt(kWrittenVersion, 2),
                 addPadFromInt(static_cast<uint64_t>(pacsType), 1), addressId, fields});
}

const Bytes& isoTransaction() {
  static const Bytes marker{0x4E, 0x36};
  return marker;
}

// Needs only the two marker bytes, so it can be true for a payload that is still too short for the
// other header readers, which throw below 11 bytes.
bool isIso(ByteView bytes) {
  return bytes.size() >= 2 && readU16(bytes, 0) == kMarker;
}

int getVersion(ByteView bytes) {
  requireHeader(bytes);
  return readU16(bytes, 2);
}

int getPacsType(ByteView bytes) {
  requireHeader(bytes);
  return bytes[4];
}

// Reads each byte as one character, the reverse of getAddressIdentifierInt().
std::string getAddressIdentiferFromData(ByteView bytes) {
  requireHeader(bytes);
  return text::fromLatin1(bytes.subspan(5, 6));
}

Bytes getDataFromFullData(ByteView bytes) {
  requireHeader(bytes);
  return Bytes(bytes.begin() + kHeaderSize, bytes.end());
}

Bytes removeOpReturn(ByteView script) {
  constexpr uint8_t kOpReturn = 0x6A, kPushData1 = 0x4C, kPushData2 = 0x4D, kPushData4 = 0x4E;
  if (script.size() < 2 || script[0] != kOpReturn) return {};
  uint8_t op = script[1];
  // Bytes before the data: OP_RETURN, the push opcode, and the length field of 0, 1, 2 or 4 bytes
  // that follows the opcode.
  size_t prefix;
  if (op >= 1 && op < kPushData1) {
    prefix = 2;
  } else if (op == kPushData1) {
    prefix = 3;
  } else if (op == kPushData2) {
    prefix = 4;
  } else if (op == kPushData4) {
    prefix = 6;
  } else {
    return {};  // OP_0, small-number opcodes and other opcodes push no data bytes
  }
  if (script.size() <= prefix) return {};
  return Bytes(script.begin() + static_cast<long>(prefix), script.end());
}

Json dottedDataFromHex(ByteView records, int version, int pacsType) {
  const auto& all = dataIdentifiersAll();
  auto sets = all.find(version);
  if (sets == all.end()) throw Error("no identifier sets for version " + std::to_string(version));
  std::string kind = pacsType == 9 ? "BANK" : "USER";
  auto found = sets->second.find(kind);
  // A missing set is not an error yet: it is reported at the first record, so a payload without
  // records still gives an empty map.
  const DataIdentifiers* set = found == sets->second.end() ? nullptr : found->second;

  // Keyed by identifier, highest first: a repeated identifier replaces the value in place.
  std::map<int, std::pair<const DataId*, Json>, std::greater<>> fields;
  for (size_t p = 0; p < records.size();) {
    if (records.size() - p < 4) throw Error("record header runs past the end");
    int identifier = readU16(records, p);
    size_t length = readU16(records, p + 2);
    if (!set) throw Error("no " + kind + " set for version " + std::to_string(version));
    const DataId* entry = set->findId(identifier);
    if (!entry) throw Error("unknown identifier " + std::to_string(identifier));
    // Compared by subtraction, which cannot wrap here because the check above left at least four
    // bytes. A record 00 05 00 02 01 00 has identifier 5, length 2 and the value 256, and moves
    // `p` on by six.
    if (records.size() - p - 4 < length) throw Error("record value runs past the end");
    ByteView value = records.subspan(p + 4, length);
    Json decoded;
    if (entry->type == DataType::number) {
      if (value.empty()) throw Error("empty number value");
      decoded = decodeNumber(value);
    } else {
      decoded = text::fromLatin1(value);
    }
    fields[identifier] = {entry, std::move(decoded)};
    p += 4 + length;
  }
  Json dotted = Json::object();
  if (set && set->byPath.size() == set->byId.size()) {
    // Every number has its own path, so the paths are distinct: appended without looking each
    // up in the keys before it.
    auto& members = dotted.get_ref<Json::object_t&>();
    members.reserve(fields.size());
    for (auto& [id, field] : fields)
      members.emplace_back(field.first->path, std::move(field.second));
  } else {
    // Identifiers sharing a path come highest first, so the value of the lowest one stays, at the
    // place the highest one took.
    for (auto& [id, field] : fields) dotted[field.first->path] = std::move(field.second);
  }
  return dotted;
}

// Splits each path at its dots and walks or creates one element per part: "A.B" and "A.C" give one
// A holding B and C. The views in `previous` point into the keys of `dotted`, which must not
// change meanwhile.
Json dataToJson(const Json& dotted) {
  Json root = Json::object();
  if (!dotted.is_object()) {
    diagnostics::warning(diagnostics::Area::iso, "dataToJson: the dotted data is not a map");
    return root;
  }
  // The element each part of the previous path led to: paths in document order share their
  // leading parts, which are then not looked up again. Adding a child to an element moves only
  // that element's children, which lie past the shared parts.
  std::vector<std::pair<std::string_view, Json*>> previous;
  for (const auto& [path, value] : dotted.items()) {
    Json* current = &root;
    bool placed = true;
    size_t depth = 0;
    for (size_t start = 0;; ++depth) {
      size_t dot = path.find('.', start);
      std::string_view part = std::string_view(path).substr(
          start, dot == std::string::npos ? std::string::npos : dot - start);
      // Happens when, say, "A" holds a number and "A.B" follows. New elements on a path start as
      // maps, so a path can only fail among members that already existed and leaves no empty
      // elements behind.
      if (!current->is_object()) {
        diagnostics::warning(diagnostics::Area::iso, "dataToJson: cannot place " +
                                                         diagnostics::quote(path) +
                                                         ": an element on its path holds a value");
        placed = false;
        break;
      }
      if (depth < previous.size() && previous[depth].first == part) {
        current = previous[depth].second;
      } else {
        // Entries from here on belong to the previous path's branch. They must go before a member
        // is added, since growing the list would leave their pointers dangling.
        previous.resize(depth);
        auto& members = current->get_ref<Json::object_t&>();
        Json* next = nullptr;
        for (auto& member : members) {
          if (member.first == part) {
            next = &member.second;
            break;
          }
        }
        if (!next) {
          if (members.size() == members.capacity()) growMembers(members);
          // Only the last part of a path takes the value. A member that already exists keeps what
          // it holds.
          members.emplace_back(std::string(part),
                               dot == std::string::npos ? value : Json::object());
          next = &members.back().second;
        }
        current = next;
        previous.emplace_back(part, current);
      }
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    // The first path that cannot be placed ends the work: the tree then holds only the paths
    // before it.
    if (!placed) break;
  }
  return root;
}

DataMain::ViewSource::~ViewSource() = default;

// Shares the views and the source instead of copying the trees; the views are constant, so neither
// object can change them for the other.
DataMain::DataMain(const DataMain& other)
    : rawData(other.rawData),
      version(other.version),
      pacsType(other.pacsType),
      receiverTy(other.receiverTy),
      views_(other.views_.load(std::memory_order_acquire)),
      source_(other.source_),
      fromPayload_(other.fromPayload_) {}

// Clears the other object's views and its `fromPayload_` flag. With the flag left set, its views()
// would try to decode the raw bytes that were just moved away and throw.
DataMain::DataMain(DataMain&& other) noexcept
    : rawData(std::move(other.rawData)),
      version(other.version),
      pacsType(other.pacsType),
      receiverTy(std::move(other.receiverTy)),
      views_(other.views_.exchange(nullptr, std::memory_order_acq_rel)),
      source_(std::move(other.source_)),
      fromPayload_(std::exchange(other.fromPayload_, false)) {}

// Only `views_` is atomic; the other fields are plain. No other thread may use the object during
// an assignment, and the same goes for the setters below.
DataMain& DataMain::operator=(const DataMain& other) {
  if (this == &other) return *this;
  rawData = other.rawData;
  version = other.version;
  pacsType = other.pacsType;
  receiverTy = other.receiverTy;
  views_.store(other.views_.load(std::memory_order_acquire), std::memory_order_release);
  source_ = other.source_;
  fromPayload_ = other.fromPayload_;
  return *this;
}

DataMain& DataMain::operator=(DataMain&& other) noexcept {
  if (this == &other) return *this;
  rawData = std::move(other.rawData);
  version = other.version;
  pacsType = other.pacsType;
  receiverTy = std::move(other.receiverTy);
  views_.store(other.views_.exchange(nullptr, std::memory_order_acq_rel),
               std::memory_order_release);
  source_ = std::move(other.source_);
  fromPayload_ = std::exchange(other.fromPayload_, false);
  return *this;
}

DataMain::~DataMain() = default;

const DataMain::Views& DataMain::views() const {
  // The pointer read here stays in views_ (only a change of the payload replaces it), so the
  // reference outlives the copy.
  if (const std::shared_ptr<const Views> made = views_.load(std::memory_order_acquire))
    return *made;
  return store(make());
}

// Makes the views without keeping them when none are stored, so a single use does not leave the
// trees in memory. The returned pointer is what keeps them alive.
std::shared_ptr<const DataMain::Views> DataMain::viewsOnce() const {
  if (std::shared_ptr<const Views> made = views_.load(std::memory_order_acquire)) return made;
  return make();
}

// A source goes before the raw bytes; with neither, all objects share one empty pair. Decoding
// relies on `rawData`, `version` and `pacsType` belonging together, and throws if the records do
// not match them.
std::shared_ptr<const DataMain::Views> DataMain::make() const {
  if (source_) return std::make_shared<const Views>(source_->build());
  if (fromPayload_) {
    Json dotted = dottedDataFromHex(getDataFromFullData(rawData), version, pacsType);
    // Braces evaluate from left to right, so dataToJson() reads `dotted` before it is moved.
    return std::make_shared<const Views>(Views{dataToJson(dotted), std::move(dotted)});
  }
  static const auto kEmpty = std::make_shared<const Views>();
  return kEmpty;
}

const DataMain::Views& DataMain::store(std::shared_ptr<const Views> made) const {
  // Two threads may make the views at once: the first one kept is the one both read.
  std::shared_ptr<const Views> kept;
  // On failure `kept` receives the views already stored. In both cases `views_` holds its own
  // share, so the returned reference outlives these local pointers.
  if (views_.compare_exchange_strong(kept, made, std::memory_order_acq_rel)) return *made;
  return *kept;
}

// These views cannot be made again, as the source and the flag are cleared; releaseViews()
// therefore leaves them in place.
void DataMain::setViews(Json data, Json dottedData) {
  views_.store(std::make_shared<const Views>(Views{std::move(data), std::move(dottedData)}),
               std::memory_order_release);
  source_.reset();
  fromPayload_ = false;
}

void DataMain::setViewSource(std::shared_ptr<const ViewSource> source) {
  views_.store(nullptr, std::memory_order_release);
  source_ = std::move(source);
  fromPayload_ = false;
}

// Drops the views only if make() can build them again. References that views() returned earlier
// must not be used after this.
void DataMain::releaseViews() {
  if (source_ || fromPayload_) views_.store(nullptr, std::memory_order_release);
}

DataMain DataMain::fromDataList(const Json& data, int pacsType, std::string_view address) {
  if (!data.is_object()) throw Error("the ISO data must be a map of dotted paths to texts");
  const char* kind = pacsType == 9 ? "BANK" : "USER";
  const DataIdentifiers& set = pacsType == 9 ? dataIdentifiersV3Bank() : dataIdentifiersV3User();
  Bytes fields;
  // A character above 255 is reported only after every other check, like the final byte check
  // of the whole payload.
  bool nonByte = false;
  for (const auto& [path, value] : data.items()) {
    const DataId* entry = set.findPath(path);
    if (!entry) throw Error(std::string("path not in the version-3 ") + kind + " set: " + path);
    if (!value.is_string()) throw Error("value of " + path + " is not text");
    const std::string& textValue = value.get_ref<const std::string&>();
    Bytes encoded;
    if (entry->type == DataType::number) {
      encoded = encodeNumber(path, textValue);
    } else {
      auto codes = text::decodeUtf8(textValue);
      if (!codes) throw Error("value of " + path + " is not valid UTF-8 text");
      encoded.reserve(codes->size());
      for (char32_t c : *codes) {
        if (c > 0xFF) nonByte = true;
        // Above 255 the cast loses the upper bits, but these bytes never leave the function:
        // `nonByte` makes it throw below.
        encoded.push_back(static_cast<uint8_t>(c));
      }
    }
    // The length field has two bytes; a longer value would widen it and misalign every record that
    // follows.
    if (encoded.size() > kMaxValueLength)
      throw Error("value of " + path + " does not fit in a field of at most 65535 bytes");
    Bytes id = addPadFromInt(static_cast<uint64_t>(entry->id), 2);
    Bytes length = addPadFromInt(encoded.size(), 2);
    fields.insert(fields.end(), id.begin(), id.end());
    fields.insert(fields.end(), length.begin(), length.end());
    fields.insert(fields.end(), encoded.begin(), encoded.end());
  }
  DataMain result;
  result.receiverTy = getAddressIdentifier(address);
  if (nonByte) throw Error("Non-byte integer detected");
  result.rawData = insertOtherData(fields, pacsType, address);
  result.version = 3;
  result.pacsType = pacsType;
  // The views come from the encoded records, not from `data`, so they equal what fromHex() gives
  // for the same payload: identifiers highest first, and a number text "007" as the number 7.
  Json dotted = dottedDataFromHex(fields, 3, pacsType);
  result.store(std::make_shared<const Views>(Views{dataToJson(dotted), std::move(dotted)}));
  result.fromPayload_ = true;
  return result;
}

// Decodes the records at once, so a malformed payload throws here and not at the first use of the
// views. The marker is not looked at; isIso() tests it.
DataMain DataMain::fromHex(ByteView bytes) {
  requireHeader(bytes);
  DataMain result;
  result.version = getVersion(bytes);
  result.pacsType = getPacsType(bytes);
  Json dotted = dottedDataFromHex(getDataFromFullData(bytes), result.version, result.pacsType);
  result.store(std::make_shared<const Views>(Views{dataToJson(dotted), std::move(dotted)}));
  result.fromPayload_ = true;
  result.receiverTy = getAddressIdentiferFromData(bytes);
  result.rawData.assign(bytes.begin(), bytes.end());
  return result;
}

}  // namespace pellar::iso
