#include "ui/forms/constants.h"

namespace pellar::ui::constants {

ValidationRule createValidationMap(std::optional<QString> regex, std::optional<int> length) {
  return ValidationRule{std::move(regex), length};
}

const FieldPaths& fieldMap() {
  static const FieldPaths map = {
      {Fields::instructingAgent, "CdtTrfTxInf.InstgAgt.FinInstnId.BICFI"},
      {Fields::instructedAgent, "CdtTrfTxInf.InstdAgt.FinInstnId.BICFI"},
      {Fields::debitor, "CdtTrfTxInf.Dbtr.FinInstnId.BICFI"},
      {Fields::creditor, "CdtTrfTxInf.Cdtr.FinInstnId.BICFI"},
      {Fields::amount, "CdtTrfTxInf.IntrBkSttlmAmt"},
      {Fields::remmitanceInformation, "CdtTrfTxInf.RmtInf.Ustrd"},
      {Fields::message, "CdtTrfTxInf.InstrForNxtAgt.InstrInf"},
      {Fields::debitorPartyName, "CdtTrfTxInf.Dbtr.Nm"},
      {Fields::creditorPartyName, "CdtTrfTxInf.Cdtr.Nm"},
      {Fields::debitorAccount, "CdtTrfTxInf.DbtrAcct.Id.IBAN"},
      {Fields::creditorAccount, "CdtTrfTxInf.CdtrAcct.Id.IBAN"},
      {Fields::bankId, "FinInstnId.BICFI"},
      {Fields::name, "FinInstnId.Nm"},
      {Fields::bankAddress, "FinInstnId.PstlAdr.AdrLine"},
      {Fields::country, "FinInstnId.PstlAdr.Ctry"},
      {Fields::postCode, "FinInstnId.PstlAdr.PstCd"},
      {Fields::city, "FinInstnId.PstlAdr.DstrctNm"},
      {Fields::debitorAgent, "CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI"},
      {Fields::creditorAgent, "CdtTrfTxInf.CdtrAgt.FinInstnId.BICFI"},
  };
  return map;
}

const FieldPaths& parentFieldMap() {
  static const FieldPaths map = {
      {Fields::instructingAgent, "CdtTrfTxInf.InstgAgt"},
      {Fields::instructedAgent, "CdtTrfTxInf.InstdAgt"},
      {Fields::debitor, "CdtTrfTxInf.Dbtr"},
      {Fields::creditor, "CdtTrfTxInf.Cdtr"},
      {Fields::debitorAgent, "CdtTrfTxInf.DbtrAgt"},
      {Fields::creditorAgent, "CdtTrfTxInf.CdtrAgt"},
  };
  return map;
}

const FieldPaths& childMap() {
  static const FieldPaths map = {
      {Fields::bankId, "FinInstnId.BICFI"},
      {Fields::name, "FinInstnId.Nm"},
      {Fields::bankAddress, "FinInstnId.PstlAdr.AdrLine"},
      {Fields::country, "FinInstnId.PstlAdr.Ctry"},
      {Fields::postCode, "FinInstnId.PstlAdr.PstCd"},
      {Fields::city, "FinInstnId.PstlAdr.DstrctNm"},
  };
  return map;
}

const std::vector<std::pair<Fields, ValidationRule>>& validationMap() {
  static const std::vector<std::pair<Fields, ValidationRule>> map = [] {
    const auto bic = createValidationMap(QString::fromLatin1(kBicPattern), std::nullopt);
    const auto iban = createValidationMap(QString::fromLatin1(kIbanPattern), std::nullopt);
    return std::vector<std::pair<Fields, ValidationRule>>{
        {Fields::instructingAgent, bic},
        {Fields::instructedAgent, bic},
        {Fields::debitor, bic},
        {Fields::creditor, bic},
        {Fields::debitorAgent, bic},
        {Fields::creditorAgent, bic},
        {Fields::message, createValidationMap(std::nullopt, 60)},
        {Fields::remmitanceInformation, createValidationMap(std::nullopt, 60)},
        {Fields::debitorPartyName, createValidationMap(std::nullopt, 20)},
        {Fields::creditorPartyName, createValidationMap(std::nullopt, 20)},
        {Fields::debitorAccount, iban},
        {Fields::creditorAccount, iban},
        {Fields::country, createValidationMap(QString::fromLatin1(kCountryPattern), std::nullopt)},
    };
  }();
  return map;
}

std::optional<QString> pathOf(const FieldPaths& map, Fields field) {
  for (const auto& [f, path] : map) {
    if (f == field) return path;
  }
  return std::nullopt;
}

std::optional<ValidationRule> ruleOf(Fields field) {
  for (const auto& [f, rule] : validationMap()) {
    if (f == field) return rule;
  }
  return std::nullopt;
}

}  // namespace pellar::ui::constants
