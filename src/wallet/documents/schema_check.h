#pragma once

// The check that a payment's document is one the receiver's systems accept: the document is
// built from the very payload that will be sent, as the receiver's wallet rebuilds it, and
// validated against the pacs.008.001.10 (USER) or pacs.009.001.10 (BANK) schema, which are
// compiled into the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wallet/documents/form_paths.h"

namespace pellar::documents {

using Json = nlohmann::ordered_json;

// One reason the schema refuses a document.
struct DocumentProblem {
  // Dotted path of the element below the message element ("CdtTrfTxInf.Dbtr.Nm"); empty when
  // the document as a whole is wrong (it cannot be built, it is not XML).
  std::string path;
  // The input that fills the element, when the form of the payment's type has one.
  std::optional<FormPlace> place;
  // What is wrong, after the element's name: "is empty", "is longer than 16 characters".
  std::string message;

  // The problem in the form's words: "Debitor Agent: Post Code is longer than 16 characters";
  // the element's path stands in for an element no input fills.
  std::string text() const;
  // {"path", "field", "party", "words", "message", "text"}, absent ones null.
  Json toJson() const;
};

// The problems of a document against the schema of its type ("BANK": pacs.009.001.10, any
// other: pacs.008.001.10), in document order, at most one per element. Empty when it is
// valid. Throws pellar::Error when the compiled-in schema cannot be read.
std::vector<DocumentProblem> schemaProblems(std::string_view document, std::string_view type);

// The document the receiver of a payment will read: `data` (dotted path -> text) encoded as
// the payload that is sent, decoded as the receiver decodes it, and made into the document
// for a transaction of `time` (seconds since 1970). The transaction id is not known yet; a
// stand-in of the same length fills the identifiers. Throws pellar::Error when the data
// cannot be encoded or the document cannot be built.
std::string receiverDocument(const Json& data, std::string_view type, std::string_view address,
                             int64_t time);

// The whole check of a payment request ("type", "data" and, when present, "address"): the
// problems of its receiver's document, or the one reason the document cannot be built.
// Empty when the receiver's systems accept it.
std::vector<DocumentProblem> checkPayment(const Json& request);

}  // namespace pellar::documents
