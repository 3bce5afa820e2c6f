#pragma once

// A payment form turned into what the rest of the wallet takes: the ISO data map of the send
// operation (dotted ISO 20022 path -> text), the stored values of a draft (field name ->
// text), an institution record; and back, from a decoded ISO data map to the institutions of
// its parties. Also the check that decides whether a form may be sent.

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "ui/forms/fields.h"
#include "ui/forms/form_model.h"
#include "wallet/records/records.h"

namespace pellar::ui::sendPage {

using Json = nlohmann::ordered_json;

inline constexpr char kBankType[] = "BANK";
inline constexpr char kUserType[] = "USER";

// The fields that must be filled and the fields whose rules are checked, in order, for the
// BANK form ("BANK") or the USER form (any other type).
const std::vector<Fields>& requiredFields(const QString& type);
const std::vector<Fields>& fieldsToVerify(const QString& type);

// True when the form may be sent. Marks every empty required field "Please fill this field",
// or else the first field that breaks its rule "Invalid Data"; either way the receiving
// address is then tested, and one the network rejects is marked "Invalid Address". A form
// whose address field holds no value at all is logged and counts as not sendable.
bool formValidator(const FormKey& form, const QString& type);

// The ISO data map: every field of the form that holds a text (not the empty text) and has a
// path, in form order, then the stored details of the form's parties (getChildFormData),
// which replace equal keys. The address never has a path. A failing box read throws.
Json formDataToJson(const FormKey& form);

// For each party field of the form holding a value whose institution is stored, that
// institution's details under "<party path>.<detail path>" ("CdtTrfTxInf.Dbtr.FinInstnId.Nm");
// details stored empty are left out.
Json getChildFormData(const FormKey& form);

// Field name -> value of every field that holds a value, in form order: a draft's values.
Json formDataToFieldJson(const FormKey& form);

// The same keyed by the member.
std::map<Fields, QString> getFullFormData(const FormKey& form);

// For each party field of `fields`, in order, whose BIC is in the decoded map: its
// institution, made of the details the map holds.
std::map<Fields, std::shared_ptr<records::InstitutionDetails>> getInstit(
    const std::vector<Fields>& fields, const Json& isoData);

// A Json text as a QString (numbers in their text form); an empty text for anything else.
QString jsonText(const Json& value);

}  // namespace pellar::ui::sendPage

namespace pellar::ui::institutionDetails {

// An institution from field values: none when there is no bankId value; otherwise bankId,
// name, bankAddress, postCode, city and country from the entries of those fields.
std::shared_ptr<records::InstitutionDetails> fromFields(
    const std::map<Fields, std::optional<QString>>& values);
std::shared_ptr<records::InstitutionDetails> fromFields(const std::map<Fields, QString>& values);

// The record's details by field, for a form's initial values (absent details left out).
std::map<Fields, QString> toFieldValues(const records::InstitutionDetails& details);

}  // namespace pellar::ui::institutionDetails
