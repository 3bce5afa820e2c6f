/*
 * Converts between a payment form, the dotted-path map that is sent, the field-name map of a draft
 * and institution records, and decides whether the form may be sent. On the way out formDataToJson
 * collects the form's own fields and getChildFormData adds the stored details of its parties. On
 * the way back getInstit picks those details out of a decoded map and fromFields makes records of
 * them. The form functions read through currentState(), and the conversions give an empty result
 * when it is null.
 */
#include "ui/payments/form_data.h"

#include "core/chain/address.h"
#include "core/chain/networks.h"
#include "ui/forms/constants.h"
#include "ui/forms/form.h"
#include "ui/forms/rules.h"
#include "wallet/logging/logging.h"
#include "wallet/records/boxes.h"

namespace pellar::ui::sendPage {

namespace {

// The comparison is exact and case-sensitive: "bank" counts as a USER form.
bool isBank(const QString& type) {
  return type == QLatin1String(kBankType);
}

// The six details of an institution in the order the conversions write them.
constexpr Fields kDetailOrder[] = {Fields::bankId,   Fields::name, Fields::bankAddress,
                                   Fields::postCode, Fields::city, Fields::country};

// Points into `details`, so the result is valid only as long as that record. bankId gives null
// because it is a plain string in the record, not an optional; callers handle it themselves.
const std::optional<std::string>* detailOf(const records::InstitutionDetails& details,
                                           Fields field) {
  switch (field) {
    case Fields::name:
      return &details.name;
    case Fields::bankAddress:
      return &details.bankAddress;
    case Fields::postCode:
      return &details.postCode;
    case Fields::city:
      return &details.city;
    case Fields::country:
      return &details.country;
    default:
      return nullptr;
  }
}

}  // namespace

// The lists are function-local statics, so the returned reference stays valid after the call.
const std::vector<Fields>& requiredFields(const QString& type) {
  static const std::vector<Fields> bank = {Fields::address, Fields::amount, Fields::debitor,
                                           Fields::creditor};
  static const std::vector<Fields> user = {Fields::address,        Fields::amount,
                                           Fields::debitorAgent,   Fields::debitorPartyName,
                                           Fields::debitorAccount, Fields::creditorAccount,
                                           Fields::creditorAgent,  Fields::creditorPartyName};
  return isBank(type) ? bank : user;
}

const std::vector<Fields>& fieldsToVerify(const QString& type) {
  static const std::vector<Fields> bank = {
      Fields::instructingAgent, Fields::instructedAgent, Fields::remmitanceInformation,
      Fields::message,          Fields::address,         Fields::amount,
      Fields::debitor,          Fields::creditor};
  static const std::vector<Fields> user = {
      Fields::instructingAgent, Fields::instructedAgent,  Fields::remmitanceInformation,
      Fields::message,          Fields::address,          Fields::amount,
      Fields::debitorAgent,     Fields::creditorAgent,    Fields::debitorAccount,
      Fields::creditorAccount,  Fields::debitorPartyName, Fields::creditorPartyName};
  return isBank(type) ? bank : user;
}

// Works in stages: empty required fields, then the amount, then the rules, each reached only when
// the one before it passed. The result is held back until the address has been tested, so a form
// with an empty debitor and a bad address gets both marks in one go.
bool formValidator(const FormKey& form, const QString& type) {
  bool result = false;
  if (!form::multiEmptyFieldCheck(form, requiredFields(type))) {
    // The payload carries whole coins: anything but digits is refused, never dropped.
    const QString amount = form::fieldData(form, Fields::amount).value_or(QString());
    if (!rules::isWholeCoins(amount)) {
      form::invalidField(form, Fields::amount, QString::fromLatin1(rules::kWholeCoinsOnly));
    } else {
      result = form::multiValidationCheck(form, fieldsToVerify(type));
    }
  }
  const std::optional<QString> address = form::fieldData(form, Fields::address);
  if (!address) {
    qCWarning(logging::lcPayments,
              "the payment form cannot be checked: its address holds no value");
    return false;
  }
  if (!address::validateAddress(address->toStdString(), constants::networkType())) {
    form::invalidField(form, Fields::address, QString::fromLatin1(form::kInvalidAddress));
    return false;
  }
  return result;
}

// The text of a party field is the key under which its institution is looked up; fields without a
// party path and parties with no stored institution add nothing.
Json getChildFormData(const FormKey& form) {
  Json map = Json::object();
  const Form* state = form.currentState();
  if (!state) return map;
  for (const QString& name : state->fieldNames()) {
    const std::optional<Fields> member = fieldFromName(name);
    if (!member) continue;
    const std::optional<QString> partyPath =
        constants::pathOf(constants::parentFieldMap(), *member);
    if (!partyPath) continue;
    const std::optional<QString> value = state->value(name);
    if (!value) continue;
    // The full qualification is needed: from this namespace a plain institutionDetails would find
    // pellar::ui::institutionDetails, which has no such lookup.
    const auto stored = pellar::institutionDetails::getInstitutionDetails(value->toStdString());
    if (!stored) continue;
    for (Fields detail : kDetailOrder) {
      std::optional<std::string> text;
      if (detail == Fields::bankId) {
        text = stored->bankId;
      } else {
        text = *detailOf(*stored, detail);
      }
      // An empty detail would make an empty element, which the receiver's schema refuses.
      if (!text || text->empty()) continue;
      // Each member of kDetailOrder must have a path in the field map, since the optional is
      // dereferenced without a test.
      const QString key =
          *partyPath + QLatin1Char('.') + *constants::pathOf(constants::fieldMap(), detail);
      map[key.toStdString()] = *text;
    }
  }
  return map;
}

Json formDataToJson(const FormKey& form) {
  Json map = Json::object();
  const Form* state = form.currentState();
  if (!state) return map;
  for (const QString& name : state->fieldNames()) {
    const std::optional<QString> value = state->value(name);
    // An input typed into and emptied again is left out: sent as an empty text it would make
    // an empty element, which the receiver's schema refuses. (Blanks stay: the schema check
    // then names the input.)
    if (!value || value->isEmpty()) continue;
    const std::optional<Fields> member = fieldFromName(name);
    if (!member) continue;
    const std::optional<QString> path = constants::pathOf(constants::fieldMap(), *member);
    if (!path) continue;
    map[path->toStdString()] = value->toStdString();
  }
  const Json children = getChildFormData(form);
  // Json keeps insertion order, so a key already present keeps its place and only takes the stored
  // value. `children` is a named variable because items() refers to it throughout the loop.
  for (const auto& [key, value] : children.items()) map[key] = value;
  return map;
}

// Unlike formDataToJson this keeps empty texts and fields that have no path, such as the address,
// so a draft holds what was typed.
Json formDataToFieldJson(const FormKey& form) {
  Json map = Json::object();
  const Form* state = form.currentState();
  if (!state) return map;
  for (const QString& name : state->fieldNames()) {
    if (const std::optional<QString> value = state->value(name)) {
      map[name.toStdString()] = value->toStdString();
    }
  }
  return map;
}

// Names that are no member of Fields are dropped, and the map is ordered by the enum, not by the
// form.
std::map<Fields, QString> getFullFormData(const FormKey& form) {
  std::map<Fields, QString> values;
  const Form* state = form.currentState();
  if (!state) return values;
  for (const QString& name : state->fieldNames()) {
    const std::optional<Fields> member = fieldFromName(name);
    const std::optional<QString> value = state->value(name);
    if (member && value) values[*member] = *value;
  }
  return values;
}

// A string is taken out with get because dump would put quotes round it. The number 25 gives "25";
// null, booleans, arrays and objects give the empty text.
QString jsonText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
    return QString::fromStdString(value.dump());
  }
  return {};
}

std::map<Fields, std::shared_ptr<records::InstitutionDetails>> getInstit(
    const std::vector<Fields>& fields, const Json& isoData) {
  std::map<Fields, std::shared_ptr<records::InstitutionDetails>> result;
  for (Fields party : fields) {
    const std::optional<QString> partyPath = constants::pathOf(constants::parentFieldMap(), party);
    if (!partyPath) continue;
    // Holds only the details whose key is in the document. Without a bankId entry fromFields
    // returns null and the party is left out of the result, even when its name or city was found.
    std::map<Fields, std::optional<QString>> kept;
    for (const auto& [child, childPath] : constants::childMap()) {
      const std::string key = (*partyPath + QLatin1Char('.') + childPath).toStdString();
      if (!isoData.is_object()) continue;
      const auto it = isoData.find(key);
      if (it != isoData.end()) kept[child] = jsonText(*it);
    }
    if (auto details = institutionDetails::fromFields(kept)) result[party] = std::move(details);
  }
  return result;
}

}  // namespace pellar::ui::sendPage

namespace pellar::ui::institutionDetails {

namespace {

// A missing key and a key without a value both count as absent; an empty text counts as a value
// and is passed on.
std::optional<std::string> entry(const std::map<Fields, std::optional<QString>>& values,
                                 Fields field) {
  const auto it = values.find(field);
  if (it == values.end() || !it->second) return std::nullopt;
  return it->second->toStdString();
}

}  // namespace

std::shared_ptr<records::InstitutionDetails> fromFields(
    const std::map<Fields, std::optional<QString>>& values) {
  const std::optional<std::string> bankId = entry(values, Fields::bankId);
  if (!bankId) return nullptr;
  return std::make_shared<records::InstitutionDetails>(
      *bankId, entry(values, Fields::name), entry(values, Fields::bankAddress),
      entry(values, Fields::postCode), entry(values, Fields::city), entry(values, Fields::country));
}

// Wraps the values so that the other overload alone decides what makes an institution. Each entry
// counts as present here, an empty bankId included.
std::shared_ptr<records::InstitutionDetails> fromFields(const std::map<Fields, QString>& values) {
  std::map<Fields, std::optional<QString>> optional;
  for (const auto& [field, value] : values) optional[field] = value;
  return fromFields(optional);
}

std::map<Fields, QString> toFieldValues(const records::InstitutionDetails& details) {
  std::map<Fields, QString> values;
  values[Fields::bankId] = QString::fromStdString(details.bankId);
  // Absent details get no entry rather than an empty one, so passing the result to fromFields
  // gives back the same absent and empty details.
  const auto put = [&](Fields field, const std::optional<std::string>& text) {
    if (text) values[field] = QString::fromStdString(*text);
  };
  put(Fields::name, details.name);
  put(Fields::bankAddress, details.bankAddress);
  put(Fields::postCode, details.postCode);
  put(Fields::city, details.city);
  put(Fields::country, details.country);
  return values;
}

}  // namespace pellar::ui::institutionDetails
