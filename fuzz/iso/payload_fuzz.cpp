// Payload bytes as found on chain: decoding, then the document, as the fetch does. Besides
// crashes it stops on a broken invariant: a decoded payload must encode back to the same
// fields, and a document that was built must parse and gather.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "core/common/error.h"
#include "core/iso/iso_data.h"
#include "core/iso/payload.h"
#include "core/iso/xml_writer.h"

namespace {

using namespace pellar;
using iso::Json;

[[noreturn]] void fail(const char* what) {
  std::cerr << "broken invariant: " << what << std::endl;
  std::abort();
}

void checkReencoding(const iso::DataMain& decoded) {
  if (decoded.version != 3) return;  // only version 3 is written
  Json texts = Json::object();
  for (const auto& [path, value] : decoded.dottedData().items())
    texts[path] = value.is_string() ? value.get<std::string>() : value.dump();
  iso::DataMain again;
  try {
    again = iso::DataMain::fromDataList(texts, decoded.pacsType, decoded.receiverTy);
  } catch (const Error& e) {
    std::cerr << e.what() << std::endl;
    fail("decoded fields do not encode again");
  }
  if (again.dottedData() != decoded.dottedData() || again.data() != decoded.data())
    fail("fields changed on the way back");
  if (iso::DataMain::fromHex(again.rawData).dottedData() != decoded.dottedData())
    fail("re-encoded payload decodes differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteView bytes(data, size);
  (void)iso::isIso(bytes);
  (void)iso::removeOpReturn(bytes);
  iso::DataMain decoded;
  try {
    decoded = iso::DataMain::fromHex(bytes);
  } catch (const Error&) {
    return 0;
  }
  checkReencoding(decoded);
  iso::IsoData payment(decoded, true, "0123456789abcdef", 1704067200, 1, "DAbc12xyz");
  (void)payment.toJson().dump();
  if (!payment.xmlData.empty()) {
    try {
      pugi::xml_document document;
      xml::parse(payment.xmlData, document);
      (void)xml::gatherDocuments({payment.xmlData});
    } catch (const Error& e) {
      std::cerr << e.what() << std::endl;
      fail("a built document does not read back");
    }
  }
  return 0;
}
