/*
 * Holds the tables that tie form inputs to document elements, and reads them backwards to find the
 * input behind an element. Each table is a function-local static, built on first call and handed
 * out by const reference. formPlaceOf first tries the inputs that have a full path, then splits
 * the path into a party element and an institution detail below it. formFields filters both steps,
 * so an input of the other form is not named. The two kinds of path are told apart by their
 * "CdtTrfTxInf." prefix.
 */
#include "wallet/documents/form_paths.h"

#include <algorithm>

namespace pellar::documents {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The path itself, or an element that holds it.
bool atOrAbove(std::string_view path, std::string_view elementPath) {
  // The dot test keeps matches on element borders: "CdtTrfTxInf.Dbtr" is above
  // "CdtTrfTxInf.Dbtr.Nm", but not above "CdtTrfTxInf.DbtrAcct.Id.IBAN", where the character at
  // index 16 is 'A'. The size test before it keeps that index inside the string.
  return path == elementPath ||
         (startsWith(elementPath, path) && elementPath.size() > path.size() &&
          elementPath[path.size()] == '.');
}

bool inForm(std::string_view field, std::string_view type) {
  const auto& fields = formFields(type);
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

}  // namespace

const std::vector<FieldPath>& fieldPaths() {
  // The form's inputs, with the institution details (one table, below) in their place.
  static const std::vector<FieldPath> paths = [] {
    std::vector<FieldPath> out = {
        {"instructingAgent", "CdtTrfTxInf.InstgAgt.FinInstnId.BICFI"},
        {"instructedAgent", "CdtTrfTxInf.InstdAgt.FinInstnId.BICFI"},
        {"debitor", "CdtTrfTxInf.Dbtr.FinInstnId.BICFI"},
        {"creditor", "CdtTrfTxInf.Cdtr.FinInstnId.BICFI"},
        {"amount", "CdtTrfTxInf.IntrBkSttlmAmt"},
        {"remmitanceInformation", "CdtTrfTxInf.RmtInf.Ustrd"},
        {"message", "CdtTrfTxInf.InstrForNxtAgt.InstrInf"},
        {"debitorPartyName", "CdtTrfTxInf.Dbtr.Nm"},
        {"creditorPartyName", "CdtTrfTxInf.Cdtr.Nm"},
        {"debitorAccount", "CdtTrfTxInf.DbtrAcct.Id.IBAN"},
        {"creditorAccount", "CdtTrfTxInf.CdtrAcct.Id.IBAN"},
    };
    const auto& details = institutionPaths();
    // These paths start at "FinInstnId", not at the transaction element, so a reader of the joined
    // table must treat them as relative to a party. formPlaceOf skips them by their missing
    // prefix.
    out.insert(out.end(), details.begin(), details.end());
    out.push_back({"debitorAgent", "CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI"});
    out.push_back({"creditorAgent", "CdtTrfTxInf.CdtrAgt.FinInstnId.BICFI"});
    return out;
  }();
  return paths;
}

// Joining a path here, a dot and the "bankId" path gives that party's path in fieldPaths, so the
// tables must change together.
const std::vector<FieldPath>& partyPaths() {
  static const std::vector<FieldPath> paths = {
      {"instructingAgent", "CdtTrfTxInf.InstgAgt"},
      {"instructedAgent", "CdtTrfTxInf.InstdAgt"},
      {"debitor", "CdtTrfTxInf.Dbtr"},
      {"creditor", "CdtTrfTxInf.Cdtr"},
      {"debitorAgent", "CdtTrfTxInf.DbtrAgt"},
      {"creditorAgent", "CdtTrfTxInf.CdtrAgt"},
  };
  return paths;
}

// Order matters to formPlaceOf, which takes the first detail at or below the path:
// "FinInstnId.PstlAdr" alone resolves to "bankAddress", as the first entry under it.
const std::vector<FieldPath>& institutionPaths() {
  static const std::vector<FieldPath> paths = {
      {"bankId", "FinInstnId.BICFI"},
      {"name", "FinInstnId.Nm"},
      {"bankAddress", "FinInstnId.PstlAdr.AdrLine"},
      {"country", "FinInstnId.PstlAdr.Ctry"},
      {"postCode", "FinInstnId.PstlAdr.PstCd"},
      {"city", "FinInstnId.PstlAdr.DstrctNm"},
  };
  return paths;
}

// Any type but the exact text "BANK" gets the USER list. "address" has no element in fieldPaths,
// so formPlaceOf does not return it.
const std::vector<std::string>& formFields(std::string_view type) {
  static const std::vector<std::string> bank = {
      "instructingAgent", "instructedAgent", "remmitanceInformation",
      "amount",           "debitor",         "creditor",
      "message",          "address"};
  static const std::vector<std::string> user = {
      "debitorPartyName",      "debitorAccount",  "debitorAgent",      "instructingAgent",
      "remmitanceInformation", "amount",          "creditorPartyName", "creditorAccount",
      "creditorAgent",         "instructedAgent", "message",           "address"};
  return type == "BANK" ? bank : user;
}

std::string sentence(std::string_view field) {
  std::string out;
  out.reserve(field.size() + 8);
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // The index test keeps a leading capital from getting a space in front of it.
    if (i > 0 && c >= 'A' && c <= 'Z') out.push_back(' ');
    out.push_back(c);
  }
  // In ASCII a small letter lies 32 above its capital, so 'd' (100) becomes 'D' (68) whatever the
  // locale.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

std::optional<FormPlace> formPlaceOf(std::string_view path, std::string_view type) {
  // An input of the form itself; the message's transaction element as a whole is no input.
  if (!startsWith(path, "CdtTrfTxInf.")) return std::nullopt;
  for (const auto& [field, fieldPath] : fieldPaths()) {
    // Without the form filter, a BANK check of "CdtTrfTxInf.Dbtr" could name an input that only
    // the USER form has.
    if (!startsWith(fieldPath, "CdtTrfTxInf.") || !inForm(field, type)) continue;
    if (atOrAbove(path, fieldPath)) return FormPlace{field, std::nullopt, sentence(field)};
  }
  // A detail of a party's stored institution, typed in that party's institution popup.
  for (const auto& [party, partyPath] : partyPaths()) {
    // The added dot stops the party at "CdtTrfTxInf.Dbtr" from claiming elements under
    // "CdtTrfTxInf.DbtrAgt".
    if (!inForm(party, type) || !startsWith(path, partyPath + ".")) continue;
    // The extra 1 drops the dot: "CdtTrfTxInf.DbtrAgt.FinInstnId.PstlAdr.PstCd" leaves
    // "FinInstnId.PstlAdr.PstCd", which gives field "postCode", party "debitorAgent" and the words
    // "Debitor Agent: Post Code".
    const std::string_view below = path.substr(partyPath.size() + 1);
    for (const auto& [detail, detailPath] : institutionPaths()) {
      if (atOrAbove(below, detailPath)) {
        return FormPlace{detail, party, sentence(party) + ": " + sentence(detail)};
      }
    }
    // The party element itself, or a part of it that no detail names.
    return FormPlace{party, std::nullopt, sentence(party)};
  }
  if (path == "CdtTrfTxInf.Dbtr" || path == "CdtTrfTxInf.Cdtr") {
    const std::string field = path == "CdtTrfTxInf.Dbtr" ? "debitorPartyName" : "creditorPartyName";
    if (inForm(field, type)) return FormPlace{field, std::nullopt, sentence(field)};
  }
  return std::nullopt;
}

}  // namespace pellar::documents
