/*
 * Scans a map of field texts for control characters that XML cannot hold and reports the first one
 * with its field, position and code. One function searches, one words the finding, and
 * checkDocumentTexts() joins them into a check that throws. Input that is not an object gives no
 * finding.
 */
#include "core/iso/document_text.h"

#include <cstdio>

#include "core/common/error.h"
#include "core/iso/text.h"

namespace pellar::iso {

bool isForbiddenInDocument(char32_t code) {
  return code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D;
}

std::optional<ForbiddenCharacter> findForbiddenCharacter(const nlohmann::ordered_json& fields) {
  if (!fields.is_object()) return std::nullopt;
  for (const auto& [path, value] : fields.items()) {
    if (!value.is_string()) continue;
    const std::string& utf8 = value.get_ref<const std::string&>();
    size_t position = 0;
    for (size_t at = 0; at < utf8.size();) {
      char32_t code = 0;
      size_t length = text::decodeAt(utf8, at, code);
      if (length == 0) {  // not UTF-8: the encoder says so; count the byte and go on
        code = static_cast<unsigned char>(utf8[at]);
        length = 1;
      }
      // Counts characters, not bytes: in a text of "é" followed by U+0007, the control character
      // is at position 2 although it is the third byte.
      ++position;
      if (length == 1 && isForbiddenInDocument(code))
        return ForbiddenCharacter{path, position, code};
      at += length;
    }
  }
  return std::nullopt;
}

std::string describe(const ForbiddenCharacter& found, std::string_view fieldName) {
  // Room for "U+", up to eight hex digits and the terminator.
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(found.code));
  const std::string name = fieldName.empty() ? found.field : std::string(fieldName);
  return "The field " + name + " holds the control character " + code + " (character " +
         std::to_string(found.position) + "), which an XML document cannot carry";
}

void checkDocumentTexts(const nlohmann::ordered_json& fields) {
  if (const auto found = findForbiddenCharacter(fields)) throw Error(describe(*found));
}

}  // namespace pellar::iso
