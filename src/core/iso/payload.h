#pragma once

#include <cstdint>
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
// Texts in `data` and `dottedData` are UTF-8 whose characters are the payload's bytes
// (U+0000 to U+00FF). A number is a JSON integer; one too wide for 64 bits is kept as the text
// of its decimal digits so that nothing is lost.
struct DataMain {
  Json data = Json::object();        // nested element map, document order
  Json dottedData = Json::object();  // dotted path -> value, document order
  Bytes rawData;                     // the whole payload, header included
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
