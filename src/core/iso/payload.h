#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/common/bytes.h"

namespace pellar::iso {

using Json = nlohmann::ordered_json;

// One ISO 20022 payload with its two decoded views.
//
// Payload layout (multi-byte numbers big-endian): marker 0x4E36, version (2 bytes), message
// kind (1 byte: 8 USER, 9 BANK), the first six characters of the receiver's address (one byte
// each), then field records of identifier (2), length (2) and value, with no count.
//
// Texts in `data()` and `dottedData()` are UTF-8 whose characters are the payload's bytes
// (U+0000 to U+00FF). A number is a JSON integer; one too wide for 64 bits is kept as the text
// of its decimal digits so that nothing is lost.
//
// The views are made when first read and then kept: a payment that is only stored, listed by
// its facts or served as its document never builds them. Where they come from is fixed when
// the payload is made: its bytes for a payload that was decoded or encoded here, a ViewSource
// for one read back from storage, or the views given to setViews. Reading them is safe from
// several threads at once; changing a payload is not.
struct DataMain {
  // The two views: nested element map and dotted path -> value, both in document order.
  struct Views {
    Json data = Json::object();
    Json dottedData = Json::object();
  };
  // Makes the views of a payload that does not hold them; build() must not fail.
  class ViewSource {
   public:
    virtual ~ViewSource();
    virtual Views build() const = 0;
  };

  DataMain() = default;
  DataMain(const DataMain& other);
  DataMain(DataMain&& other) noexcept;
  DataMain& operator=(const DataMain& other);
  DataMain& operator=(DataMain&& other) noexcept;
  ~DataMain();

  const Json& data() const { return views().data; }
  const Json& dottedData() const { return views().dottedData; }
  const Views& views() const;
  // The views as kept, or made for the caller alone without being kept: for a reader that
  // goes through many payloads once.
  std::shared_ptr<const Views> viewsOnce() const;

  // Replaces the views; they are then the payload's own, not made from its bytes.
  void setViews(Json data, Json dottedData);
  // The views are made by `source` when first read (none: both empty maps).
  void setViewSource(std::shared_ptr<const ViewSource> source);
  // Gives back the memory of views that can be made again (from the bytes or the source), for
  // a payload kept without being read; views given by setViews stay.
  void releaseViews();

  Bytes rawData;  // the whole payload, header included
  int version = 0;
  int pacsType = 0;
  std::string receiverTy;  // six characters of the receiver's address

  // Encodes a map of dotted paths to texts as a version-3 payload, records in the map's order.
  // pacsType 9 selects the BANK set, any other value the USER set. Throws pellar::Error.
  static DataMain fromDataList(const Json& data, int pacsType, std::string_view address);

  // Decodes payload bytes starting at the marker (which the caller checks with isIso).
  // Throws pellar::Error on a short header, an unknown version or identifier, a record that
  // runs past the end or an empty number value.
  static DataMain fromHex(ByteView bytes);

 private:
  std::shared_ptr<const Views> make() const;
  const Views& store(std::shared_ptr<const Views> made) const;

  mutable std::atomic<std::shared_ptr<const Views>> views_;
  std::shared_ptr<const ViewSource> source_;
  bool fromPayload_ = false;  // the views are those of rawData, version and pacsType
};

// Zero bytes in front up to `width`; longer input comes back unchanged.
Bytes addPad(ByteView bytes, size_t width);
// The value's fewest big-endian bytes (at least one), padded to `width`.
Bytes addPadFromInt(uint64_t value, size_t width);

// The first six characters of an address; throws when it is shorter.
std::string getAddressIdentifier(std::string_view address);
// Their character codes; throws "Non-byte integer detected" for a code above 255.
Bytes getAddressIdentifierInt(std::string_view address);
// Marker, version 3, message kind and address identifier, followed by `fields`.
Bytes insertOtherData(ByteView fields, int pacsType, std::string_view address);

// The payload marker alone: the OP_RETURN data of a data-drop reveal transaction.
const Bytes& isoTransaction();

bool isIso(ByteView bytes);
int getVersion(ByteView bytes);
int getPacsType(ByteView bytes);
std::string getAddressIdentiferFromData(ByteView bytes);
Bytes getDataFromFullData(ByteView bytes);

// The data pushed by an OP_RETURN script: the script after OP_RETURN and the push's prefix.
// Empty for a script that is not OP_RETURN or pushes no data.
Bytes removeOpReturn(ByteView script);

// Field records to a dotted map sorted by identifier, highest first (document order). A later
// record of the same path replaces the earlier value.
Json dottedDataFromHex(ByteView records, int version, int pacsType);

// Dotted map to nested element map, in the dotted map's order. Never throws: a path that
// cannot be placed is reported on stderr and ends the walk with what was built so far.
Json dataToJson(const Json& dotted);

}  // namespace pellar::iso
