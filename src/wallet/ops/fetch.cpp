#include "wallet/ops/fetch.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/crypto/hex.h"
#include "core/iso/iso_data.h"
#include "core/iso/payload.h"
#include "core/store/value.h"
#include "wallet/ops/send.h"
#include "wallet/records/boxes.h"

namespace pellar::ops {

namespace {

// The heights map as stored, or an empty one when the key is absent or holds something else
// (a map that cannot be read only costs a full read of the histories, never a payment).
store::Map storedHeights(bool* present = nullptr) {
  const store::Value* value = records::mapDataBox().get(kLastCachedHeightKey);
  if (present) *present = value != nullptr;
  if (value == nullptr) return {};
  if (const auto* map = value->as<store::Map>()) return *map;
  return {};
}

std::optional<int64_t> integerOf(const store::Value& value) {
  if (const auto* i = value.as<int64_t>()) return *i;
  if (const auto* d = value.as<double>()) return static_cast<int64_t>(*d);
  return std::nullopt;
}

// The payment a transaction carries for `address`, or none. Throws where the payload does not
// decode; the caller skips the transaction then.
std::shared_ptr<records::IsoDataRecord> decodePayment(
    const electrum::Tx& tx, const std::string& address,
    const std::map<std::string, int64_t>& heights) {
  const std::optional<Bytes> payload = isoPayloadOf(tx);
  if (!payload) return nullptr;
  iso::DataMain data = iso::DataMain::fromHex(*payload);
  const bool receiver = data.receiverTy == iso::getAddressIdentifier(address);
  std::optional<int64_t> height = tx.height;
  if (!height) {
    if (auto it = heights.find(tx.txid); it != heights.end()) height = it->second;
  }
  return std::make_shared<records::IsoDataRecord>(
      iso::IsoData(std::move(data), receiver, tx.txid, tx.time, height, address));
}

}  // namespace

std::optional<Bytes> revealPayload(ByteView unlockingScript) {
  const auto chunks = script::decompile(unlockingScript);
  if (!chunks || chunks->size() < 2) return std::nullopt;
  Bytes payload;
  for (size_t i = 1; i + 1 < chunks->size(); ++i) {
    const script::Chunk& chunk = (*chunks)[i];
    if (chunk.isData()) {
      payload.insert(payload.end(), chunk.data().begin(), chunk.data().end());
      continue;
    }
    // A piece that one opcode pushes was written as that opcode.
    const uint8_t op = chunk.opcode();
    if (op == opcodes::OP_0) continue;
    if (op == opcodes::OP_1NEGATE) {
      payload.push_back(0x81);
    } else if (op >= opcodes::OP_1 && op <= opcodes::OP_16) {
      payload.push_back(static_cast<uint8_t>(op - opcodes::OP_1 + 1));
    } else {
      return std::nullopt;
    }
  }
  return payload;
}

std::optional<Bytes> isoPayloadOf(const electrum::Tx& tx) {
  // Only the first OP_RETURN output counts, whatever the later ones carry.
  const auto marked = std::find_if(tx.vout.begin(), tx.vout.end(), [](const electrum::TxVout& o) {
    return o.scriptPubKey.asm_.find("OP_RETURN") != std::string::npos;
  });
  if (marked == tx.vout.end() || !hex::isHex(marked->scriptPubKey.hex)) return std::nullopt;
  Bytes data = iso::removeOpReturn(hex::decode(marked->scriptPubKey.hex));
  if (!iso::isIso(data)) return std::nullopt;
  if (data != iso::isoTransaction()) return data;
  // The marker alone: a reveal, whose payload is in the unlocking script of input 0. The
  // script's bytes are read, not its assembly text, which shows short pushes as numbers.
  if (tx.vin.empty() || !tx.vin[0].scriptSig || !hex::isHex(tx.vin[0].scriptSig->hex))
    return std::nullopt;
  return revealPayload(hex::decode(tx.vin[0].scriptSig->hex));
}

IsoDataList getAllIsoData(const std::string& address) {
  IsoDataList out;
  for (auto& record : records::isoDataBox().values())
    if (record->address == address) out.push_back(std::move(record));
  return out;
}

int64_t getLastStoredHeight(const std::string& address) {
  const store::Map heights = storedHeights();
  const store::Value* height = store::mapFind(heights, address);
  if (height == nullptr) return 0;
  return integerOf(*height).value_or(0);
}

void storeListIsoData(const IsoDataList& records) {
  auto box = records::isoDataBox();
  store::Box& maps = records::mapDataBox();
  bool present = false;
  store::Map heights = storedHeights(&present);
  bool raised = false;

  std::vector<std::pair<store::Key, std::shared_ptr<records::IsoDataRecord>>> fresh;
  std::set<std::string> taken;
  for (const auto& record : records) {
    if (!record || box.containsKey(record->txid) || !taken.insert(record->txid).second) continue;
    fresh.emplace_back(record->txid, record);
    if (!record->height) continue;
    auto entry = std::find_if(heights.begin(), heights.end(), [&](const auto& e) {
      const auto* key = e.first.template as<std::string>();
      return key && *key == record->address;
    });
    if (entry == heights.end()) {
      heights.emplace_back(store::Value(record->address), store::Value(*record->height));
      raised = true;
    } else if (const auto stored = integerOf(entry->second); !stored || *stored < *record->height) {
      entry->second = store::Value(*record->height);
      raised = true;
    }
  }
  if (!fresh.empty()) box.putAll(std::move(fresh));
  // An unchanged map is not written again; the key exists from the first store on.
  if (raised || !present) maps.put(kLastCachedHeightKey, store::Value(std::move(heights)));
}

QCoro::Task<IsoDataList> getIsoTransaction(electrum::PellarElectrumClient& client,
                                           std::string address) {
  const std::string scriptHash = getScriptHash(address);
  const auto history = co_await client.getHistory(scriptHash);
  const int64_t last = getLastStoredHeight(address);

  // The block at the last cached height is read again: it may have gained payments since.
  std::vector<std::string> txids;
  std::map<std::string, int64_t> heights;
  for (const auto& entry : history) {
    if (entry.height < last) continue;
    if (heights.emplace(entry.txHash, entry.height).second) txids.push_back(entry.txHash);
  }
  const auto transactions = co_await client.getTransactions(std::move(txids));

  IsoDataList result = getAllIsoData(address);
  std::set<std::string> listed;
  for (const auto& record : result) listed.insert(record->txid);
  for (const auto& tx : transactions) {
    if (listed.count(tx.txid)) continue;
    std::shared_ptr<records::IsoDataRecord> payment;
    try {
      payment = decodePayment(tx, address, heights);
    } catch (const std::exception&) {
      continue;  // not a payment this system can read
    }
    if (!payment) continue;
    listed.insert(payment->txid);
    result.push_back(std::move(payment));
  }
  storeListIsoData(result);
  co_return result;
}

QCoro::Task<IsoDataList> getDataListFromAddresses(electrum::ClientDetails details,
                                                  std::vector<std::string> addresses) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  IsoDataList all;
  try {
    for (const auto& address : addresses) {
      IsoDataList part = co_await getIsoTransaction(*client, address);
      all.insert(all.end(), std::make_move_iterator(part.begin()),
                 std::make_move_iterator(part.end()));
    }
  } catch (...) {
    client->close();
    throw;
  }
  client->close();
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    if (!a->time) return b->time.has_value();
    return b->time && *b->time < *a->time;
  });
  co_return all;
}

}  // namespace pellar::ops
