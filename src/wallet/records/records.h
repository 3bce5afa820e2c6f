#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/iso/iso_data.h"
#include "core/iso/payload.h"
#include "core/store/record.h"
#include "wallet/records/json_value.h"

namespace pellar::records {

// Type ids of the stored records. They are what the box files hold (plus 32): never change them.
enum RecordTypeId : int {
  kPrivateKeyType = 0,
  kInstitutionDetailsType = 1,
  kQueuedTransactionType = 2,
  kDraftTransactionType = 3,
  kIsoDataType = 4,
  kDataMainType = 5,
};

// One account: its name, its storage key (the first 12 characters of its address, also the
// name of the credential-store entry holding its encrypted key) and its address.
class PrivateKey : public store::Record {
 public:
  static constexpr std::string_view kTypeName = "PrivateKey";
  PrivateKey(std::string name, std::string key, std::string address);
  ~PrivateKey() override;

  std::string name;
  std::string key;
  std::string address;
  // The key in wallet import format once decrypted for a password; in memory only, never
  // stored, logged or printed.
  std::optional<std::string> decryptedKey;

  std::string_view typeName() const override { return kTypeName; }
  store::FieldList toFields() const override;
  static std::shared_ptr<PrivateKey> fromFields(store::StoredFields& f);
};

// The details of a financial institution as the user entered them. A plain value: it does not
// remember where it is stored, and storing it again puts it under its current bankId.
class InstitutionDetails : public store::Record {
 public:
  static constexpr std::string_view kTypeName = "InstitutionDetails";
  InstitutionDetails() = default;
  InstitutionDetails(std::string bankId, std::optional<std::string> name,
                     std::optional<std::string> bankAddress, std::optional<std::string> postCode,
                     std::optional<std::string> city, std::optional<std::string> country);

  std::string bankId;
  std::optional<std::string> name;
  std::optional<std::string> bankAddress;
  std::optional<std::string> postCode;
  std::optional<std::string> city;
  std::optional<std::string> country;

  std::string_view typeName() const override { return kTypeName; }
  store::FieldList toFields() const override;
  bool remembersBoxAndKey() const override { return false; }
  static std::shared_ptr<InstitutionDetails> fromFields(store::StoredFields& f);
};

// A payment handed to the send operation.
//
// Fields 5 to 7 came later; records written before them load with the three empty. The two
// signed transactions are stored before their broadcast, so that a send resumed after a crash
// recognises a transaction that may already be out instead of paying a second time.
class QueuedTransaction : public store::Record {
 public:
  static constexpr std::string_view kTypeName = "QueuedTransaction";
  QueuedTransaction(std::string id, Json data, std::string encryptedKey,
                    std::optional<std::string> dataDropOutputTx = std::nullopt,
                    std::optional<bool> failed = false,
                    std::optional<std::string> commitmentTx = std::nullopt,
                    std::optional<std::string> paymentTx = std::nullopt,
                    std::optional<std::string> reason = std::nullopt);

  std::string id;
  Json data;  // the payment request: "address", "amount", "data", "type"
  std::string encryptedKey;
  std::optional<std::string> dataDropOutputTx;  // the commitment's id once it is out
  std::optional<bool> failed;
  // The signed commitment (hex), stored before it is broadcast.
  std::optional<std::string> commitmentTx;
  // The signed transaction that pays the receiver (the single one or the reveal), in hex,
  // stored before it is broadcast.
  std::optional<std::string> paymentTx;
  // Why the send failed, for the user: an error text, never a secret.
  std::optional<std::string> reason;

  std::string_view typeName() const override { return kTypeName; }
  store::FieldList toFields() const override;
  bool isSecretField(uint8_t index) const override { return index == 2; }  // encryptedKey
  static std::shared_ptr<QueuedTransaction> fromFields(store::StoredFields& f);
};

// A send form saved under a name.
class DraftTransaction : public store::Record {
 public:
  static constexpr std::string_view kTypeName = "DraftTransaction";
  DraftTransaction(std::string name, Json data, std::string type, int64_t timestamp);

  std::string name;
  Json data;              // field name -> text
  std::string type;       // "user" or "bank"
  int64_t timestamp = 0;  // whole seconds since 1970-01-01T00:00:00Z

  // A time as the draft's timestamp: seconds, rounded to the nearest (a half rounds up).
  static int64_t timestampOf(std::chrono::system_clock::time_point time);

  std::string_view typeName() const override { return kTypeName; }
  store::FieldList toFields() const override;
  static std::shared_ptr<DraftTransaction> fromFields(store::StoredFields& f);
};

// A decoded payload as stored (inside an IsoData; it has no box of its own). Read back, its two
// views (fields 0 and 1) are checked and kept as their stored bytes, and decoded only when
// they are first read: listing, serving and fetching a cache again do not need them.
class DataMainRecord : public store::Record, public iso::DataMain {
 public:
  static constexpr std::string_view kTypeName = "DataMain";
  static constexpr uint64_t kKeptEncoded = 0b11;
  explicit DataMainRecord(iso::DataMain data) : iso::DataMain(std::move(data)) {}
  // A record whose fields are those of `payload`, which it borrows instead of copying: for
  // the fields of an IsoDataRecord, used while that record lives.
  static std::shared_ptr<DataMainRecord> borrowing(const iso::DataMain& payload);

  std::string_view typeName() const override { return kTypeName; }
  store::FieldList toFields() const override;
  bool encodeFields(Bytes& out, const store::TypeRegistry& registry, int depth) const override;
  static std::shared_ptr<DataMainRecord> fromFields(store::StoredFields& f);

 private:
  const iso::DataMain* borrowed_ = nullptr;
};

// A payment found on chain as stored in "isoData" under its txid. Read back, its document is
// the stored text; it is not built again.
class IsoDataRecord : public store::Record, public iso::IsoData {
 public:
  static constexpr std::string_view kTypeName = "IsoData";
  explicit IsoDataRecord(iso::IsoData data) : iso::IsoData(std::move(data)) {}

  std::string_view typeName() const override { return kTypeName; }
  store::FieldList toFields() const override;
  // The fields of toFields(), written without copying the payload's trees and texts.
  bool encodeFields(Bytes& out, const store::TypeRegistry& registry, int depth) const override;
  static std::shared_ptr<IsoDataRecord> fromFields(store::StoredFields& f);
};

}  // namespace pellar::records
