#pragma once

// Which input of the payment forms fills which element of the payment document. The forms
// build their ISO data map from these tables; the schema check names a wrong element by the
// input it came from, and an imported document fills the inputs from its elements.
//
// Inputs are named by their field names ("debitorPartyName"), as the forms and drafts name
// them; paths are dotted element paths below the message element.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellar::documents {

struct FieldPath {
  std::string field;
  std::string path;
};

// Input to element, in the order the forms walk them: the inputs of the two forms with their
// full paths, and the six institution details with their paths below a party element.
const std::vector<FieldPath>& fieldPaths();
// The inputs that hold an institution's BIC, each with its party element.
const std::vector<FieldPath>& partyPaths();
// The institution details, each with its path below a party element.
const std::vector<FieldPath>& institutionPaths();

// The inputs of the USER form ("USER") or of the BANK form ("BANK"), in form order.
const std::vector<std::string>& formFields(std::string_view type);

// A field name as the forms label it: a space before every capital but the first, the first
// letter made capital ("debitorPartyName" -> "Debitor Party Name").
std::string sentence(std::string_view field);

// Where an element of a payment document is typed in the form.
struct FormPlace {
  std::string field;                 // the input: "postCode" for an institution's post code
  std::optional<std::string> party;  // for an institution detail, the party's input
  std::string words;                 // "Debitor Party Name", "Debitor Agent: Post Code"
};
// The place of a dotted path (or of an element below it: "CdtTrfTxInf.Dbtr.Nm" and
// "CdtTrfTxInf.RmtInf" name their inputs); none when no input of the form of `type` fills it.
std::optional<FormPlace> formPlaceOf(std::string_view path, std::string_view type);

}  // namespace pellar::documents
