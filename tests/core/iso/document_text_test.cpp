/*
 * Checks the search for control characters in a flat map from field path to text, and the message
 * made from what it finds. findForbiddenCharacter returns nothing, or the field, the character
 * code and its position counted from 1. describe puts that into a sentence under whatever field
 * name it is given, and checkDocumentTexts throws the same sentence as an Error with the path as
 * the name.
 */
#include "core/iso/document_text.h"

#include <string>

#include <gtest/gtest.h>

#include "core/common/error.h"

namespace pellar::iso {
namespace {

using Json = nlohmann::ordered_json;

// Every C0 control character but tab, line feed and carriage return is refused; everything
// else an XML 1.0 document can carry passes.
TEST(DocumentText, TheControlCharactersAnXmlDocumentCannotCarryAreFound) {
  // Covers the whole ASCII range, so U+007F is shown to pass.
  for (char32_t code = 0; code < 0x80; ++code) {
    const bool forbidden = code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D;
    std::string text = "ab";
    text += static_cast<char>(code);
    // The first field is harmless, so the search has to go on to the second.
    const Json fields{{"CdtTrfTxInf.Dbtr.Nm", "Alice"}, {"CdtTrfTxInf.RmtInf.Ustrd", text}};
    const auto found = findForbiddenCharacter(fields);
    EXPECT_EQ(found.has_value(), forbidden) << "U+" << std::hex << static_cast<unsigned>(code);
    if (!found) continue;
    EXPECT_EQ(found->field, "CdtTrfTxInf.RmtInf.Ustrd");
    EXPECT_EQ(found->position, 3u);
    EXPECT_EQ(found->code, code);
  }
}

TEST(DocumentText, TheMessageNamesTheFieldTheCharacterAndWhereItIs) {
  struct Case {
    Json fields;
    std::string message;  // empty: accepted
  };
  // In the first case the control character is the tenth byte but the seventh character.
  const Case cases[] = {
      // Positions count characters, not bytes: "é" and "€" are one each.
      {Json{{"CdtTrfTxInf.Cdtr.Nm", "Caf\xc3\xa9 \xe2\x82\xac\x07"}},
       "The field CdtTrfTxInf.Cdtr.Nm holds the control character U+0007 (character 7), which "
       "an XML document cannot carry"},
      {Json{{"CdtTrfTxInf.Cdtr.Nm", "ok"}, {"CdtTrfTxInf.RmtInf.Ustrd", std::string(1, '\0')}},
       "The field CdtTrfTxInf.RmtInf.Ustrd holds the control character U+0000 (character 1), "
       "which an XML document cannot carry"},
      {Json{{"CdtTrfTxInf.RmtInf.Ustrd", "line one\r\nline two\tend"}}, ""},
      {Json{{"CdtTrfTxInf.IntrBkSttlmAmt", 25}}, ""},  // not a text: the encoder's affair
      {Json::object(), ""},
  };
  for (const Case& c : cases) {
    if (c.message.empty()) {
      EXPECT_NO_THROW(checkDocumentTexts(c.fields)) << c.fields.dump();
      continue;
    }
    try {
      checkDocumentTexts(c.fields);
      // Without this line a call that wrongly accepts the fields would pass unnoticed.
      ADD_FAILURE() << "accepted " << c.fields.dump();
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  const auto found = findForbiddenCharacter(Json{{"CdtTrfTxInf.Cdtr.Nm", "a\x1b"}});
  // Has to stop the test, since `found` is dereferenced next.
  ASSERT_TRUE(found);
  EXPECT_EQ(describe(*found, "Creditor Party Name"),
            "The field Creditor Party Name holds the control character U+001B (character 2), "
            "which an XML document cannot carry");
}

}  // namespace
}  // namespace pellar::iso
