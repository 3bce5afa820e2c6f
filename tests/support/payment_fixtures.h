/*
 * Builds JSON objects that map dotted field paths to strings and keep their insertion order. The
 * full builders write the form's inputs first and then append each party's stored details through
 * addInstitution(); the minimal ones have the inputs alone. request() wraps such an object with
 * the address, amount and type of a whole request.
 */
#pragma once

// Payment requests as the two send forms make them: every input filled, with stored details
// for each party, and the least a form can send.

#include <string>

#include <nlohmann/json.hpp>

namespace pellar::documents::test {

using Json = nlohmann::ordered_json;

inline const std::string kReceiver = "PXsW9r2bQeXk3J8bQeXk3J8bQeXk3J8b";

struct Institution {
  std::string bic, name, addressLine, postCode, city, country;
};

inline const Institution kDebtorAgent{
    "DEUTDEFF", "Deutsche Example Bank", "Taunusanlage 12", "60325", "Frankfurt", "DE"};
inline const Institution kInstructing{"INGBNL2A", "Example Bank N.V.", "Bijlmerdreef 106",
                                      "1102 CT",  "Amsterdam",         "NL"};
// The BIC has eleven characters here, with a branch code at its end; the other three institutions
// use the eight-character form.
inline const Institution kCreditorAgent{
    "NWBKGB2LXXX", "Example Westminster", "250 Bishopsgate", "EC2M 4AA", "London", "GB"};
// The &, < and > in the name must be escaped wherever it is written into XML.
inline const Institution kInstructed{
    "BARCGB22", "Example & Sons <Bank>", "1 Churchill Place", "E14 5HP", "London", "GB"};

// The details a party with a stored institution adds, in the order the form adds them.
inline void addInstitution(Json& data, const std::string& party, const Institution& details) {
  // The full builders have this key already, from the form's inputs. Assigning to an existing key
  // of an ordered_json keeps its place, so the BIC stays among the inputs and only the five keys
  // below are appended.
  data[party + ".FinInstnId.BICFI"] = details.bic;
  data[party + ".FinInstnId.Nm"] = details.name;
  data[party + ".FinInstnId.PstlAdr.AdrLine"] = details.addressLine;
  data[party + ".FinInstnId.PstlAdr.PstCd"] = details.postCode;
  data[party + ".FinInstnId.PstlAdr.DstrctNm"] = details.city;
  data[party + ".FinInstnId.PstlAdr.Ctry"] = details.country;
}

// The USER form in its order (left column, then right), then its parties' details.
inline Json fullUserData() {
  const std::string t = "CdtTrfTxInf.";
  // Eleven inputs, then five new keys for each of four parties: 31 members in the end.
  Json data = {{t + "Dbtr.Nm", "Alice Example"},
               {t + "DbtrAcct.Id.IBAN", "DE89370400440532013000"},
               {t + "DbtrAgt.FinInstnId.BICFI", kDebtorAgent.bic},
               {t + "InstgAgt.FinInstnId.BICFI", kInstructing.bic},
               {t + "RmtInf.Ustrd", "Invoice 2024-001 part 2"},
               {t + "IntrBkSttlmAmt", "1500"},
               {t + "Cdtr.Nm", "Bob Sample"},
               {t + "CdtrAcct.Id.IBAN", "GB29NWBK60161331926819"},
               {t + "CdtrAgt.FinInstnId.BICFI", kCreditorAgent.bic},
               {t + "InstdAgt.FinInstnId.BICFI", kInstructed.bic},
               {t + "InstrForNxtAgt.InstrInf", "Pay within 30 days"}};
  addInstitution(data, t + "DbtrAgt", kDebtorAgent);
  addInstitution(data, t + "InstgAgt", kInstructing);
  addInstitution(data, t + "CdtrAgt", kCreditorAgent);
  addInstitution(data, t + "InstdAgt", kInstructed);
  return data;
}

// The debtor and creditor are institutions themselves here, so their details sit directly under
// Dbtr and Cdtr, not under an agent. Seven inputs and four times five details make 27 members.
inline Json fullBankData() {
  const std::string t = "CdtTrfTxInf.";
  Json data = {{t + "InstgAgt.FinInstnId.BICFI", kInstructing.bic},
               {t + "InstdAgt.FinInstnId.BICFI", kInstructed.bic},
               {t + "RmtInf.Ustrd", "Cover for invoice 2024-001"},
               {t + "IntrBkSttlmAmt", "250000"},
               {t + "Dbtr.FinInstnId.BICFI", kDebtorAgent.bic},
               {t + "Cdtr.FinInstnId.BICFI", kCreditorAgent.bic},
               {t + "InstrForNxtAgt.InstrInf", "Settle today"}};
  addInstitution(data, t + "InstgAgt", kInstructing);
  addInstitution(data, t + "InstdAgt", kInstructed);
  addInstitution(data, t + "Dbtr", kDebtorAgent);
  addInstitution(data, t + "Cdtr", kCreditorAgent);
  return data;
}

// The required inputs alone, no party with stored details.
inline Json minimalUserData() {
  const std::string t = "CdtTrfTxInf.";
  return {{t + "Dbtr.Nm", "A"},
          {t + "DbtrAcct.Id.IBAN", "DE00ABC123"},
          {t + "DbtrAgt.FinInstnId.BICFI", "ABCDGB2L"},
          {t + "IntrBkSttlmAmt", "1"},
          {t + "Cdtr.Nm", "B"},
          {t + "CdtrAcct.Id.IBAN", "DE00ABC124"},
          {t + "CdtrAgt.FinInstnId.BICFI", "ABCDGB2LXYZ"}};
}

inline Json minimalBankData() {
  const std::string t = "CdtTrfTxInf.";
  return {{t + "IntrBkSttlmAmt", "1"},
          {t + "Dbtr.FinInstnId.BICFI", "ABCDGB2L"},
          {t + "Cdtr.FinInstnId.BICFI", "ABCDGB2LXYZ"}};
}

// The outer amount is fixed at "1" and does not follow IntrBkSttlmAmt, which is "1500" in
// fullUserData().
inline Json request(const std::string& type, Json data) {
  return {{"address", kReceiver}, {"amount", "1"}, {"data", std::move(data)}, {"type", type}};
}

}  // namespace pellar::documents::test
