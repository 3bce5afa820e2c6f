/*
 * Turns the wallet's records into numbered field lists and rebuilds them from stored fields. For
 * each record, toFields and fromFields must agree on what an index means, and the two payload
 * records also have encodeFields, which writes the same fields straight to bytes and must stay in
 * step with them. JSON members pass through valueFromJson on the way out and are checked to be
 * maps on the way in. A loaded payload is the special case: its two JSON views are only checked
 * for shape, copied as encoded bytes and decoded later by StoredViews.
 */
#include "wallet/records/records.h"

#include <cmath>

#include "core/common/error.h"
#include "core/store/codec.h"

namespace pellar::records {

using store::FieldList;
using store::StoredFields;
using store::Value;

namespace {

// No text becomes a null value rather than a missing field, so the index still appears in the
// list.
Value optional(const std::optional<std::string>& s) {
  return s ? Value(*s) : Value();
}

// A map field read back as JSON, its keys strings; with `stringsOnly` its values too.
Json jsonMap(StoredFields& f, uint8_t index, bool stringsOnly) {
  const char* expected = stringsOnly ? "a map from string to string" : "a map from string to value";
  // The map is only peeked at while its entries are checked. The take below hands the value over,
  // so `m` must not be used after it.
  const store::Map* m = f.peek(index).as<store::Map>();
  if (!m) f.fail(index, expected);
  for (const auto& [k, v] : *m)
    if (!k.is<std::string>() || (stringsOnly && !v.is<std::string>())) f.fail(index, expected);
  // The loop looked at the top level only; a nested record or a nested key that is not a string
  // shows up here as an empty result.
  auto j = jsonFromValue(f.take(index));
  if (!j) f.fail(index, expected);
  // Dereferencing the optional gives an lvalue, so without the move the whole JSON tree would be
  // copied.
  return std::move(*j);
}

}  // namespace

PrivateKey::PrivateKey(std::string name_, std::string key_, std::string address_)
    : name(std::move(name_)), key(std::move(key_)), address(std::move(address_)) {}

PrivateKey::~PrivateKey() {
  if (decryptedKey) {
    // The plain key should not outlive the record in freed memory.
    volatile char* p = decryptedKey->data();
    // Writes through a volatile pointer must be carried out, whereas a plain fill just before the
    // buffer is freed could be optimised away.
    for (size_t i = 0; i < decryptedKey->size(); ++i) p[i] = 0;
  }
}

// decryptedKey has no index here, so a record read back starts without it.
FieldList PrivateKey::toFields() const {
  return {{0, Value(name)}, {1, Value(key)}, {2, Value(address)}};
}

std::shared_ptr<PrivateKey> PrivateKey::fromFields(StoredFields& f) {
  // C++ does not fix the order in which these arguments are evaluated. That is harmless because
  // each read names its index instead of taking the next field.
  return std::make_shared<PrivateKey>(f.string(0), f.string(1), f.string(2));
}

InstitutionDetails::InstitutionDetails(std::string bankId_, std::optional<std::string> name_,
                                       std::optional<std::string> bankAddress_,
                                       std::optional<std::string> postCode_,
                                       std::optional<std::string> city_,
                                       std::optional<std::string> country_)
    : bankId(std::move(bankId_)),
      name(std::move(name_)),
      bankAddress(std::move(bankAddress_)),
      postCode(std::move(postCode_)),
      city(std::move(city_)),
      country(std::move(country_)) {}

// Six fields are written whatever the record holds, the empty ones as null, unlike the trailing
// fields of QueuedTransaction.
FieldList InstitutionDetails::toFields() const {
  return {{0, Value(bankId)},      {1, optional(name)}, {2, optional(bankAddress)},
          {3, optional(postCode)}, {4, optional(city)}, {5, optional(country)}};
}

std::shared_ptr<InstitutionDetails> InstitutionDetails::fromFields(StoredFields& f) {
  return std::make_shared<InstitutionDetails>(f.string(0), f.optionalString(1), f.optionalString(2),
                                              f.optionalString(3), f.optionalString(4),
                                              f.optionalString(5));
}

QueuedTransaction::QueuedTransaction(std::string id_, Json data_, std::string encryptedKey_,
                                     std::optional<std::string> dataDropOutputTx_,
                                     std::optional<bool> failed_,
                                     std::optional<std::string> commitmentTx_,
                                     std::optional<std::string> paymentTx_,
                                     std::optional<std::string> reason_)
    : id(std::move(id_)),
      data(std::move(data_)),
      encryptedKey(std::move(encryptedKey_)),
      dataDropOutputTx(std::move(dataDropOutputTx_)),
      failed(failed_),
      commitmentTx(std::move(commitmentTx_)),
      paymentTx(std::move(paymentTx_)),
      reason(std::move(reason_)) {}

FieldList QueuedTransaction::toFields() const {
  // fromFields accepts only a map at index 1, so other JSON is refused here, before it could
  // become a record that cannot be loaded.
  if (!data.is_object()) throw Error("Cannot write QueuedTransaction: its data is not a map.");
  FieldList fields{{0, Value(id)},
                   {1, valueFromJson(data)},
                   {2, Value(encryptedKey)},
                   {3, optional(dataDropOutputTx)},
                   {4, failed ? Value(*failed) : Value()}};
  // The later fields are written only when they hold something, so that a record without
  // them keeps the five-field layout byte for byte (an absent field reads as null).
  if (commitmentTx) fields.emplace_back(5, Value(*commitmentTx));
  // Each later field is decided by itself, so indexes may have gaps: with a paymentTx and no
  // commitmentTx the list holds 0 to 4 and then 6.
  if (paymentTx) fields.emplace_back(6, Value(*paymentTx));
  if (reason) fields.emplace_back(7, Value(*reason));
  return fields;
}

std::shared_ptr<QueuedTransaction> QueuedTransaction::fromFields(StoredFields& f) {
  // Index 1 may hold values of any JSON kind, numbers and nested maps included; drafts are
  // stricter and pass true here.
  return std::make_shared<QueuedTransaction>(
      f.string(0), jsonMap(f, 1, false), f.string(2), f.optionalString(3), f.optionalBoolean(4),
      f.optionalString(5), f.optionalString(6), f.optionalString(7));
}

DraftTransaction::DraftTransaction(std::string name_, Json data_, std::string type_,
                                   int64_t timestamp_)
    : name(std::move(name_)),
      data(std::move(data_)),
      type(std::move(type_)),
      timestamp(timestamp_) {}

int64_t DraftTransaction::timestampOf(std::chrono::system_clock::time_point time) {
  // The cast drops what is below a millisecond, and dividing by 1000.0 keeps the fraction for
  // llround: 1,499.6 ms becomes 1,499 and gives 1, while 1,500 ms gives 2.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return static_cast<int64_t>(std::llround(static_cast<double>(ms) / 1000.0));
}

FieldList DraftTransaction::toFields() const {
  if (!data.is_object()) throw Error("Cannot write DraftTransaction: its data is not a map.");
  // The same rule jsonMap applies on loading with `stringsOnly`, enforced before anything is
  // written.
  for (const auto& [k, v] : data.items())
    if (!v.is_string())
      throw Error("Cannot write DraftTransaction: its data holds a value that is not a text.");
  return {{0, Value(name)}, {1, valueFromJson(data)}, {2, Value(type)}, {3, Value(timestamp)}};
}

std::shared_ptr<DraftTransaction> DraftTransaction::fromFields(StoredFields& f) {
  return std::make_shared<DraftTransaction>(f.string(0), jsonMap(f, 1, true), f.string(2),
                                            f.integer(3));
}

// The new record's own payload stays empty; only toFields and encodeFields look through the
// pointer. The payload must outlive the record, which neither owns nor copies it.
std::shared_ptr<DataMainRecord> DataMainRecord::borrowing(const iso::DataMain& payload) {
  auto record = std::make_shared<DataMainRecord>(iso::DataMain{});
  record->borrowed_ = &payload;
  return record;
}

FieldList DataMainRecord::toFields() const {
  const iso::DataMain& d = borrowed_ ? *borrowed_ : *this;
  return {{0, valueFromJson(d.data())}, {1, valueFromJson(d.dottedData())},
          {2, Value(d.rawData)},        {3, Value(d.version)},
          {4, Value(d.pacsType)},       {5, Value(d.receiverTy)}};
}

bool DataMainRecord::encodeFields(Bytes& out, const store::TypeRegistry&, int depth) const {
  namespace encoding = store::encoding;
  const iso::DataMain& d = borrowed_ ? *borrowed_ : *this;
  // A record's values sit one level below it, hence depth + 1 here and for both trees. The check
  // comes before the first byte is appended.
  encoding::checkDepth(depth + 1);
  // The count is written ahead of the fields, so it must equal the number of index and value pairs
  // that follow. A new field means changing it, toFields and fromFields together.
  encoding::fieldCount(6, out);
  encoding::fieldIndex(0, out);
  encodeJson(d.data(), out, depth + 1);
  encoding::fieldIndex(1, out);
  encodeJson(d.dottedData(), out, depth + 1);
  encoding::fieldIndex(2, out);
  encoding::bytes(d.rawData, out);
  encoding::fieldIndex(3, out);
  encoding::integer(d.version, out);
  encoding::fieldIndex(4, out);
  encoding::integer(d.pacsType, out);
  encoding::fieldIndex(5, out);
  encoding::string(d.receiverTy, out);
  return true;
}

namespace {

// Whether the encoded value (one whole value, checked by the store) reads back as JSON: what
// jsonFromValue refuses are dates, big integers, records and maps with a key that is no text.
bool readsAsJson(store::ByteReader& in) {
  using store::TypeId;
  // Each call consumes one whole value, type byte included. On true the reader stands at the next
  // value, which the list and map loops depend on; on false it may stop midway, and callers give
  // up.
  const uint8_t id = in.u8();
  switch (static_cast<TypeId>(id)) {
    case TypeId::null:
      return true;
    case TypeId::integer:
    case TypeId::double_:
      in.take(8);
      return true;
    case TypeId::boolean:
      in.take(1);
      return true;
    case TypeId::string:
    case TypeId::bytes:
    case TypeId::boolList:
      // These kinds are a 32-bit length followed by that many bytes, so the content is skipped
      // unread.
      in.take(in.u32());
      return true;
    case TypeId::intList:
    case TypeId::doubleList:
      // The count is widened before multiplying: 536,870,912 elements of 8 bytes would wrap to 0
      // in 32 bits.
      in.take(static_cast<size_t>(in.u32()) * 8);
      return true;
    case TypeId::stringList:
      for (uint32_t n = in.u32(); n > 0; --n) in.take(in.u32());
      return true;
    case TypeId::list:
      for (uint32_t n = in.u32(); n > 0; --n)
        if (!readsAsJson(in)) return false;
      return true;
    case TypeId::map:
      for (uint32_t n = in.u32(); n > 0; --n) {
        // The key's type byte is looked at without being consumed, because the first call below
        // reads it again as part of the key.
        if (in.remaining() == 0 || *in.position() != static_cast<uint8_t>(TypeId::string))
          return false;
        // First the key, then its value; || keeps that order. For {"a": 1} the key takes 6 bytes
        // (type, length, one character) and the value 9 (type, eight bytes).
        if (!readsAsJson(in) || !readsAsJson(in)) return false;
      }
      return true;
    // Any type byte not listed above ends here too, so a new value type is refused until it gets a
    // case.
    default:
      return false;
  }
}

// The bytes of a payload view kept encoded, once checked to be a map that reads back as JSON;
// the same type error as when it was decoded at once otherwise.
ByteView checkedView(StoredFields& f, uint8_t index, std::string_view expected) {
  const std::optional<ByteView> bytes = f.encoded(index);
  // The map type needs its own test, since readsAsJson would also accept a list, a number or a
  // null.
  if (!bytes || bytes->empty() || bytes->front() != static_cast<uint8_t>(store::TypeId::map))
    f.fail(index, expected);
  store::ByteReader in(*bytes);
  if (!readsAsJson(in)) f.fail(index, expected);
  // The view does not own its bytes; fromFields has StoredViews copy them.
  return *bytes;
}

// The views of a stored payload, made from the bytes its record holds when first read: exactly
// what decoding the two fields at once would have made.
class StoredViews : public iso::DataMain::ViewSource {
 public:
  // Both encoded values share one buffer, and split_ marks where the second begins: with 20 and 30
  // bytes, build decodes the first 20 and then the 30 after them.
  StoredViews(ByteView data, ByteView dotted) : split_(data.size()) {
    bytes_.reserve(data.size() + dotted.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    bytes_.insert(bytes_.end(), dotted.begin(), dotted.end());
  }

  iso::DataMain::Views build() const override {
    // Checked when read: no record inside, so no record type is needed to decode them.
    static const store::TypeRegistry kNoRecords;
    const ByteView all(bytes_);
    // The optionals are dereferenced unchecked, which holds only because checkedView accepted
    // these same bytes. If jsonFromValue becomes stricter, readsAsJson must follow.
    return {*jsonFromValue(store::decodeValue(all.first(split_), kNoRecords)),
            *jsonFromValue(store::decodeValue(all.subspan(split_), kNoRecords))};
  }

 private:
  Bytes bytes_;
  size_t split_;
};

}  // namespace

std::shared_ptr<DataMainRecord> DataMainRecord::fromFields(StoredFields& f) {
  iso::DataMain d;
  // Both views are checked now, so a malformed payload fails while loading and not at some later
  // first read.
  const ByteView tree = checkedView(f, 0, "a map");
  const ByteView dotted = checkedView(f, 1, "a map from string to value");
  d.rawData = f.bytes(2);
  int64_t version = f.integer(3);
  int64_t pacsType = f.integer(4);
  // Checked while still 64 bits wide, as the narrowing below would change a larger number:
  // 2,147,483,647 passes and 2,147,483,648 fails.
  if (version < INT32_MIN || version > INT32_MAX) f.fail(3, "a payload version");
  if (pacsType < INT32_MIN || pacsType > INT32_MAX) f.fail(4, "a message kind");
  d.version = static_cast<int>(version);
  d.pacsType = static_cast<int>(pacsType);
  d.receiverTy = f.string(5);
  // The source holds its own copy of the bytes, so the payload can be moved into the record and
  // outlive the stored fields.
  d.setViewSource(std::make_shared<const StoredViews>(tree, dotted));
  return std::make_shared<DataMainRecord>(std::move(d));
}

FieldList IsoDataRecord::toFields() const {
  // The payload's fields are written from this record's own payload, not from a copy.
  return {{0, Value(DataMainRecord::borrowing(data))},
          {1, Value(receiver)},
          {2, Value(txid)},
          {3, time ? Value(*time) : Value()},
          {4, height ? Value(*height) : Value()},
          {5, Value(xmlData)},
          {6, Value(address)}};
}

bool IsoDataRecord::encodeFields(Bytes& out, const store::TypeRegistry& registry, int depth) const {
  namespace encoding = store::encoding;
  // A missing number is written as null, not skipped, because seven fields have already been
  // announced.
  auto optionalInteger = [&out](const std::optional<int64_t>& v) {
    if (v)
      encoding::integer(*v, out);
    else
      encoding::null(out);
  };
  encoding::checkDepth(depth + 1);
  encoding::fieldCount(7, out);
  encoding::fieldIndex(0, out);
  // The borrowing record is a temporary that lives until this call returns, and the payload it
  // points to belongs to this record.
  encoding::record(*DataMainRecord::borrowing(data), registry, out, depth + 1);
  encoding::fieldIndex(1, out);
  encoding::boolean(receiver, out);
  encoding::fieldIndex(2, out);
  encoding::string(txid, out);
  encoding::fieldIndex(3, out);
  optionalInteger(time);
  encoding::fieldIndex(4, out);
  optionalInteger(height);
  encoding::fieldIndex(5, out);
  encoding::string(xmlData, out);
  encoding::fieldIndex(6, out);
  encoding::string(address, out);
  return true;
}

std::shared_ptr<IsoDataRecord> IsoDataRecord::fromFields(StoredFields& f) {
  // Built from an empty payment (whose document fails at once, once) and filled in: the stored
  // document is kept, so building it again would be wasted work.
  static const iso::IsoData blank(iso::DataMain{}, false, "", std::nullopt, std::nullopt, "");
  auto r = std::make_shared<IsoDataRecord>(blank);
  // The cast selects the payload part of the nested record and moves it out, view source included,
  // so the views stay undecoded. The nested record is not used afterwards.
  r->data = static_cast<iso::DataMain&&>(*f.record<DataMainRecord>(0));
  r->receiver = f.boolean(1);
  r->txid = f.string(2);
  r->time = f.optionalInteger(3);
  r->height = f.optionalInteger(4);
  r->xmlData = f.string(5);
  r->address = f.string(6);
  return r;
}

}  // namespace pellar::records
