#pragma once

// Every text input of the application is named by one member of `Fields`: the input's
// objectName, the key of a draft's stored values and (through the maps of `constants`) the
// ISO 20022 element it fills are all the member's name.

#include <array>
#include <optional>

#include <QString>
#include <QStringView>

namespace pellar::ui {

// The declaration order is the members' index and must not change.
enum class Fields {
  password,
  confirmPassword,
  oldPassword,
  settingPrivateKey,
  instructingAgent,
  debitorAgent,
  debitorAccount,
  creditorAccount,
  creditorAgent,
  instructedAgent,
  debitor,
  creditor,
  debitorPartyName,
  creditorPartyName,
  remmitanceInformation,
  message,
  amount,
  address,
  privateKey,
  accountName,
  draftName,
  name,
  phoneNumber,
  bankId,
  street,
  postCode,
  branchCode,
  city,
  country,
  bankAddress,
};

inline constexpr int kFieldCount = 30;

// Every member, in index order.
const std::array<Fields, kFieldCount>& allFields();

// The member's identifier exactly as declared ("debitorPartyName").
QString fieldName(Fields field);

// The member of that whole name, or none; the comparison is exact and case-sensitive.
std::optional<Fields> fieldFromName(QStringView name);

inline int fieldIndex(Fields field) {
  return static_cast<int>(field);
}

}  // namespace pellar::ui
