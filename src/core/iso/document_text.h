#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Texts that end up in a payment's XML document. An XML 1.0 document cannot carry the control
// characters U+0000 to U+0008, U+000B, U+000C and U+000E to U+001F (tab, line feed and
// carriage return are allowed): a payment carrying one reaches the chain and then builds no
// document for its receiver, so such texts are refused before anything is encoded or sent.
namespace pellar::iso {

struct ForbiddenCharacter {
  std::string field;    // the dotted ISO path of the value
  size_t position = 0;  // 1-based, in characters of the UTF-8 text
  char32_t code = 0;
};

// True for a character that an XML document cannot carry.
bool isForbiddenInDocument(char32_t code);

// The first value of a map from dotted ISO path to text that holds such a character (values
// that are not texts are left to the encoder).
std::optional<ForbiddenCharacter> findForbiddenCharacter(const nlohmann::ordered_json& fields);

// "The field <name> holds the control character U+0007 (character 5), which an XML document
// cannot carry"; the name is the dotted path unless a screen gives the input's label.
std::string describe(const ForbiddenCharacter& found, std::string_view fieldName = {});

// Throws pellar::Error with describe() for the first such value.
void checkDocumentTexts(const nlohmann::ordered_json& fields);

}  // namespace pellar::iso
