/*
 * Converts between the members of Fields, their indexes and their names. The name table is indexed
 * by the enum's numeric value, so fieldName is a direct access, while fieldFromName scans the same
 * table.
 */
#include "ui/forms/fields.h"

namespace pellar::ui {

namespace {

// Must follow the enum's order entry by entry: a swap would give two fields each other's names. A
// missing entry would leave a null pointer at the end.
constexpr std::array<const char*, kFieldCount> kNames = {
    "password",
    "confirmPassword",
    "oldPassword",
    "settingPrivateKey",
    "instructingAgent",
    "debitorAgent",
    "debitorAccount",
    "creditorAccount",
    "creditorAgent",
    "instructedAgent",
    "debitor",
    "creditor",
    "debitorPartyName",
    "creditorPartyName",
    "remmitanceInformation",
    "message",
    "amount",
    "address",
    "privateKey",
    "accountName",
    "draftName",
    "name",
    "phoneNumber",
    "bankId",
    "street",
    "postCode",
    "branchCode",
    "city",
    "country",
    "bankAddress",
};

}  // namespace

const std::array<Fields, kFieldCount>& allFields() {
  static const std::array<Fields, kFieldCount> fields = [] {
    std::array<Fields, kFieldCount> all{};
    // The cast holds because the enum's values run from 0 without gaps.
    for (int i = 0; i < kFieldCount; ++i) all[i] = static_cast<Fields>(i);
    return all;
  }();
  return fields;
}

QString fieldName(Fields field) {
  return QString::fromLatin1(kNames.at(fieldIndex(field)));
}

std::optional<Fields> fieldFromName(QStringView name) {
  for (int i = 0; i < kFieldCount; ++i) {
    if (name == QLatin1String(kNames[i])) return static_cast<Fields>(i);
  }
  return std::nullopt;
}

}  // namespace pellar::ui
