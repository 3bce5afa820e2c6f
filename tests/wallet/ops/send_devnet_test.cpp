// Payments sent to a running pellar-devnet over TLS, as the send page sends them: an account
// sealed in the (in-memory) credential store, a queue record in a real box file, then the send.
// What reached the chain is read back from the devnet: the raw transactions, their outputs and
// the bytes that the reveals show.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "core/chain/address.h"
#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "core/iso/iso_data.h"
#include "core/iso/payload.h"
#include "core/store/box_store.h"
#include "fetch_support.h"
#include "support/run_task.h"
#include "support/test_data.h"
#include "wallet/ops/fetch.h"
#include "wallet/ops/queue.h"
#include "wallet/ops/send.h"
#include "wallet/records/boxes.h"
#include "wallet/security/memory_store.h"
#include "wallet/security/password.h"
#include "wallet/security/secure_store.h"
#include "wallet/security/vault.h"

namespace pellar::ops {
namespace {

namespace fs = std::filesystem;
using electrum::PellarElectrumClient;
using records::QueuedTransaction;

constexpr const char* kPassword = "Correct horse 42";

Bytes scriptOf(const std::string& address) {
  return address::addressToOutputScript(address, network());
}

// The data map of a payment whose payload is exactly `length` bytes: a few fields, the
// remittance text filling up, and the settlement amount 5 last, so that the payload ends in the
// byte 0x05 (a one-byte piece that a single opcode pushes, for 1,041 bytes). Only transaction
// fields: group-header fields beside them would leave a BANK payment without a document.
Json isoDataOfLength(size_t length, const std::string& type, const std::string& receiver) {
  Json data = type == "BANK" ? Json{{"CdtTrfTxInf.InstgAgt.FinInstnId.BICFI", "AAAABBCC"},
                                    {"CdtTrfTxInf.Dbtr.FinInstnId.BICFI", "EEEEFFGG"},
                                    {"CdtTrfTxInf.Cdtr.FinInstnId.BICFI", "DDDDEEFF"}}
                             : Json{{"CdtTrfTxInf.Dbtr.Nm", "Alice"},
                                    {"CdtTrfTxInf.Cdtr.Nm", "Bob"},
                                    {"CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI", "AAAABBCC"}};
  const int pacsType = type == "BANK" ? 9 : 8;
  Json withAmount = data;
  withAmount["CdtTrfTxInf.IntrBkSttlmAmt"] = "5";
  const size_t base = iso::DataMain::fromDataList(withAmount, pacsType, receiver).rawData.size();
  if (length < base) throw Error("no payment this short: " + std::to_string(length));
  if (length >= base + 4) {
    std::string text;
    for (size_t i = 0; text.size() < length - base - 4; ++i)
      text += "Invoice " + std::to_string(i) + "; ";
    text.resize(length - base - 4);
    data["CdtTrfTxInf.RmtInf.Ustrd"] = text;
  }
  data["CdtTrfTxInf.IntrBkSttlmAmt"] = "5";
  return data;
}

Json paymentRequest(const std::string& to, const std::string& amount, Json data,
                    const std::string& type) {
  return Json{{"address", to}, {"amount", amount}, {"data", std::move(data)}, {"type", type}};
}

// The queue record under `id` as the box file on disk holds it, read by a store of its own.
std::shared_ptr<QueuedTransaction> queuedOnDisk(const fs::path& home, const std::string& id) {
  test::TempDir copy;
  const auto files = store::BoxFiles::of(home, records::kQueuedTransactionBox);
  if (!fs::exists(files.data)) return nullptr;
  fs::copy_file(files.data, store::BoxFiles::of(copy.path(), records::kQueuedTransactionBox).data);
  store::BoxStore reader(copy.path(), [](std::string_view) {});
  records::registerAdapters(reader);
  auto box = reader.openBox<QueuedTransaction>(records::kQueuedTransactionBox);
  auto record = box.get(id);
  if (!record) return nullptr;
  // A copy that does not belong to the reader's box, which closes with it.
  return std::make_shared<QueuedTransaction>(
      record->id, record->data, record->encryptedKey, record->dataDropOutputTx, record->failed,
      record->commitmentTx, record->paymentTx, record->reason);
}

// The bytes a reveal's input 0 shows between the signature and the redeem script, read from
// the script bytes (a one-byte piece 1..16 is written as its opcode).
std::vector<Bytes> revealedPieces(const Transaction& tx) {
  const auto chunks = script::decompile(tx.inputs.at(0).script);
  std::vector<Bytes> pieces;
  if (!chunks || chunks->size() < 3) return pieces;
  for (size_t i = 1; i + 1 < chunks->size(); ++i) {
    const auto& c = (*chunks)[i];
    if (c.isData())
      pieces.push_back(c.data());
    else if (c.opcode() >= opcodes::OP_1 && c.opcode() <= opcodes::OP_16)
      pieces.push_back(Bytes{static_cast<uint8_t>(c.opcode() - opcodes::OP_1 + 1)});
    else
      pieces.push_back(Bytes{0xEE, c.opcode()});  // not a push: shows as a mismatch
  }
  return pieces;
}

std::string txidOfInput(const Input& in) {
  return hex::encode(Bytes(in.hash.rbegin(), in.hash.rend()));
}

// One test: a devnet, a box store in a temporary folder and an in-memory credential store
// holding the password's salt and the accounts' sealed keys.
class SendOnDevnet : public ::testing::Test {
 protected:
  void SetUp() override {
    records::initialiseBoxStore(home_.path(), [](std::string_view) {});
    store_ = std::make_shared<security::MemoryStore>();
    security::installStore(store_);
    test::runTask(data::storeRandomSalt());
    control_ = test::runTask(PellarElectrumClient::connect(devnet_.details()));
  }
  void TearDown() override {
    if (control_) control_->close();
    records::closeBoxStore();
  }

  // An account as onboarding leaves it: its record in "privateKey" and its key sealed under
  // the password in the credential store.
  test::Account account(const std::string& seed) {
    test::Account a = test::Account::fromSeed(seed);
    const QString storageKey = QString::fromStdString(privatekey::getKeyFromAddress(a.address));
    const QString salt = *test::runTask(data::getSalt());
    const QString sealed =
        privatekey::encryptData(QString::fromStdString(a.key.toWIF()), kPassword, salt);
    test::runTask(data::writeSecureData(storageKey, sealed));
    records::privateKeyBox().put(
        storageKey.toStdString(),
        std::make_shared<records::PrivateKey>(seed, storageKey.toStdString(), a.address));
    return a;
  }

  void fund(const std::string& address, const std::string& coins) {
    auto params = nlohmann::ordered_json::array({address, coins});
    test::runTask(control_->request("devnet.fund", std::move(params)));
  }

  int64_t balance(const std::string& address) {
    const auto b = test::runTask(control_->getBalance(getScriptHash(address)));
    return b.confirmed + b.unconfirmed;
  }
  size_t historyLength(const std::string& address) {
    return test::runTask(control_->getHistory(getScriptHash(address))).size();
  }
  Transaction onChain(const std::string& txid) {
    const electrum::Tx tx = test::runTask(control_->getTransaction(txid));
    Transaction parsed = Transaction::fromHex(tx.hex);
    EXPECT_EQ(parsed.getId(), txid);
    return parsed;
  }

  // The send page's steps from the password on: open the account's key, make and store the
  // queue record, start the send.
  struct Started {
    std::shared_ptr<QueuedTransaction> record;
    QCoro::Task<std::optional<std::string>> task;
  };
  Started start(const test::Account& from, Json request) {
    const auto storageKey = QString::fromStdString(privatekey::getKeyFromAddress(from.address));
    const QString sealed = *test::runTask(data::getSecureData(storageKey));
    std::optional<QString> wif = test::runTask(privatekey::decryptPrivateKey(sealed, kPassword));
    EXPECT_TRUE(wif);
    std::optional<ECPair> key = data::getECWallet(*wif);
    wif->fill(QChar(0));
    EXPECT_TRUE(key);
    auto record = makeQueuedTransaction(std::move(request), sealed.toStdString());
    storeQueuedTransaction(record);
    auto task = sendQueuedTransaction(devnet_.details(), *key, record);
    return Started{record, std::move(task)};
  }

  // Mines a block once the record shows its commitment (data-drop sends), then waits for the
  // send to end.
  std::optional<std::string> finish(Started& s, bool dataDrop) {
    if (dataDrop) {
      EXPECT_TRUE(test::waitUntil([&] { return s.record->dataDropOutputTx.has_value(); }, 30000));
      test::runTask(test::mine(*control_));
    }
    return test::runTask(std::move(s.task));
  }

  std::optional<std::string> send(const test::Account& from, Json request) {
    const bool dataDrop = preparePayment(request).payload.size() >= kOpReturnThreshold;
    Started s = start(from, std::move(request));
    return finish(s, dataDrop);
  }

  test::QuietChain quiet_;
  test::DevnetProcess devnet_;
  test::TempDir home_;
  std::shared_ptr<security::MemoryStore> store_;
  std::unique_ptr<PellarElectrumClient> control_;
};

// --- USER and BANK payments, short and long ---

struct PaymentCase {
  std::string type;
  size_t length;
};

class Payments : public SendOnDevnet, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(Payments, ReachTheChainWithTheirPayload) {
  const PaymentCase& p = GetParam();
  const test::Account sender = account("sender " + p.type + std::to_string(p.length));
  const test::Account receiver =
      test::Account::fromSeed("receiver " + p.type + std::to_string(p.length));
  fund(sender.address, "10");
  const int64_t before = balance(sender.address);

  const Json data = isoDataOfLength(p.length, p.type, receiver.address);
  const Bytes payload =
      iso::DataMain::fromDataList(data, p.type == "BANK" ? 9 : 8, receiver.address).rawData;
  ASSERT_EQ(payload.size(), p.length);
  const bool dataDrop = p.length >= 80;

  Started s = start(sender, paymentRequest(receiver.address, "1.005", data, p.type));
  const std::string queueId = s.record->id;
  ASSERT_TRUE(queuedOnDisk(home_.path(), queueId));
  const std::optional<std::string> id = finish(s, dataDrop);
  ASSERT_TRUE(id);

  // The send page's end of a sent payment: the record is gone, on disk too.
  EXPECT_FALSE(records::queuedTransactionBox().get(queueId));
  EXPECT_FALSE(queuedOnDisk(home_.path(), queueId));

  const Transaction tx = onChain(*id);
  EXPECT_EQ(tx.version, 1);
  ASSERT_GE(tx.outputs.size(), 3u);
  EXPECT_EQ(tx.outputs[0].script, scriptOf(receiver.address));
  EXPECT_EQ(tx.outputs[0].value, 1'005'000);  // "1.005" read exactly
  EXPECT_EQ(tx.outputs[1].script, scriptOf(sender.address));
  const auto opReturn = script::decompile(tx.outputs.back().script);
  ASSERT_TRUE(opReturn);
  ASSERT_EQ(opReturn->size(), 2u);
  EXPECT_EQ((*opReturn)[0], script::Chunk(opcodes::OP_RETURN));
  EXPECT_EQ(tx.outputs.back().value, 0);
  EXPECT_EQ(balance(receiver.address), 1'005'000);

  if (!dataDrop) {
    EXPECT_EQ((*opReturn)[1].data(), payload);
    EXPECT_EQ(tx.outputs.size(), 3u);
    EXPECT_FALSE(s.record->dataDropOutputTx);
    EXPECT_EQ(tx.outputs[1].value, before - 1'005'000 - kFee);
    EXPECT_EQ(balance(sender.address), before - 1'005'000 - kFee);
    return;
  }

  // The reveal: the marker alone in its OP_RETURN output, the commitment's output 0 as input 0,
  // and the payload's pieces in its unlocking script.
  EXPECT_EQ((*opReturn)[1].data(), iso::isoTransaction());
  ASSERT_TRUE(s.record->dataDropOutputTx);
  const std::string commitmentId = *s.record->dataDropOutputTx;
  EXPECT_EQ(txidOfInput(tx.inputs[0]), commitmentId);
  EXPECT_EQ(tx.inputs[0].index, 0u);
  EXPECT_EQ(tx.inputs[0].sequence, 0xFFFFFFFFu);
  const std::vector<Bytes> pieces = revealedPieces(tx);
  std::vector<size_t> sizes;
  Bytes joined;
  for (const Bytes& piece : pieces) {
    sizes.push_back(piece.size());
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  const std::vector<size_t> expectedSizes =
      p.length == 80 ? std::vector<size_t>{80} : std::vector<size_t>{520, 520, 1};
  EXPECT_EQ(sizes, expectedSizes);
  EXPECT_EQ(joined, payload);
  const auto revealChunks = script::decompile(tx.inputs[0].script);
  ASSERT_TRUE(revealChunks);
  // The last piece of 1,041 bytes is the byte 0x05, written as OP_5.
  if (p.length == 1041) {
    EXPECT_EQ((*revealChunks)[revealChunks->size() - 2], script::Chunk(opcodes::OP_5));
  }

  // The commitment: 10,000 units to the template of the revealed redeem script, change back.
  const Bytes redeemScript = revealChunks->back().data();
  const Transaction commitment = onChain(commitmentId);
  EXPECT_EQ(commitment.version, 1);
  ASSERT_EQ(commitment.outputs.size(), 2u);
  EXPECT_EQ(commitment.outputs[0].value, kDataDropOutputValue);
  const Bytes expectedScript = concat(
      {Bytes{opcodes::OP_HASH160, 20}, crypto::hash160(redeemScript), Bytes{opcodes::OP_EQUAL}});
  EXPECT_EQ(commitment.outputs[0].script, expectedScript);
  EXPECT_EQ(commitment.outputs[1].script, scriptOf(sender.address));
  EXPECT_EQ(commitment.outputs[1].value, before - kFee - kDataDropOutputValue);

  // Money: the commitment's fee, the locked 10,000 spent again as the reveal's extra fee, and
  // the reveal's own fee.
  EXPECT_EQ(balance(sender.address), before - 1'005'000 - 2 * kFee - kDataDropOutputValue);
}

INSTANTIATE_TEST_SUITE_P(UserAndBank, Payments,
                         ::testing::Values(PaymentCase{"USER", 50}, PaymentCase{"USER", 79},
                                           PaymentCase{"USER", 80}, PaymentCase{"USER", 1041},
                                           PaymentCase{"BANK", 70}, PaymentCase{"BANK", 80},
                                           PaymentCase{"BANK", 1041}),
                         [](const auto& info) {
                           return info.param.type + std::to_string(info.param.length);
                         });

// --- sent and fetched back ---

// What the send operation writes, the fetch reads: every payment comes back through the
// receiver's and the sender's histories with the fields and the document it was sent with.
TEST_F(SendOnDevnet, SentPaymentsComeBackThroughTheFetchOfBothAddresses) {
  const test::Account sender = account("round trip sender");
  const test::Account receiver = test::Account::fromSeed("round trip receiver");
  fund(sender.address, "20");
  const PaymentCase cases[] = {{"USER", 50},  {"BANK", 60},   {"USER", 80},  {"BANK", 80},
                               {"USER", 600}, {"USER", 1041}, {"BANK", 1041}};
  std::vector<std::string> order;
  std::map<std::string, iso::DataMain> sent;
  for (const PaymentCase& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.length));
    const Json data = isoDataOfLength(c.length, c.type, receiver.address);
    const auto id = send(sender, paymentRequest(receiver.address, "0.5", data, c.type));
    ASSERT_TRUE(id);
    test::runTask(test::mine(*control_));  // a block gives the payment its time
    iso::DataMain original =
        iso::DataMain::fromDataList(data, c.type == "BANK" ? 9 : 8, receiver.address);
    ASSERT_EQ(original.rawData.size(), c.length);
    order.push_back(*id);
    sent.emplace(*id, std::move(original));
  }

  for (const auto& [address, isReceiver] :
       {std::pair(receiver.address, true), std::pair(sender.address, false)}) {
    const IsoDataList fetched = test::runTask(getIsoTransaction(*control_, address));
    std::vector<std::string> txids;
    for (const auto& record : fetched) txids.push_back(record->txid);
    // The sender's history also holds the commitments; they carry no payment.
    EXPECT_EQ(txids, order) << address;
    for (const auto& record : fetched) {
      const iso::DataMain& original = sent.at(record->txid);
      SCOPED_TRACE(std::to_string(original.rawData.size()) + " bytes through " + address);
      EXPECT_EQ(record->data.rawData, original.rawData);
      EXPECT_EQ(record->data.dottedData(), original.dottedData());
      EXPECT_EQ(record->data.data(), original.data());
      EXPECT_EQ(record->data.pacsType, original.pacsType);
      EXPECT_EQ(record->receiver, isReceiver);
      const iso::IsoData expected(original, isReceiver, record->txid, record->time, record->height,
                                  address);
      EXPECT_FALSE(expected.xmlData.empty());
      EXPECT_EQ(record->xmlData, expected.xmlData);
    }
  }
}

// --- coin selection on chain ---

TEST_F(SendOnDevnet, CoinSelectionTakesTheLargestOutputsAndPaysChangeOnlyWhenThereIsSome) {
  const test::Account sender = account("selecting sender");
  const test::Account receiver = test::Account::fromSeed("selecting receiver");
  fund(sender.address, "0.5");
  fund(sender.address, "0.3");
  fund(sender.address, "0.9");
  const auto listed = test::runTask(control_->getUnspent(getScriptHash(sender.address)));
  ASSERT_EQ(listed.size(), 3u);
  std::map<int64_t, std::string> byValue;
  for (const auto& u : listed) byValue[u.value] = u.txHash;

  // 0.7 + 0.3 fee = 1.0: 0.9 then 0.5, change 0.4.
  const Json data = isoDataOfLength(50, "USER", receiver.address);
  auto id = send(sender, paymentRequest(receiver.address, "0.7", data, "USER"));
  ASSERT_TRUE(id);
  Transaction tx = onChain(*id);
  ASSERT_EQ(tx.inputs.size(), 2u);
  EXPECT_EQ(txidOfInput(tx.inputs[0]), byValue.at(900'000));
  EXPECT_EQ(txidOfInput(tx.inputs[1]), byValue.at(500'000));
  ASSERT_EQ(tx.outputs.size(), 3u);
  EXPECT_EQ(tx.outputs[1].value, 400'000);
  test::runTask(test::mine(*control_));

  // Left: 0.4 (change) and 0.3. 0.4 + 0.3 fee is exactly both: no change output.
  id = send(sender, paymentRequest(receiver.address, "0.4", data, "USER"));
  ASSERT_TRUE(id);
  tx = onChain(*id);
  EXPECT_EQ(tx.inputs.size(), 2u);
  ASSERT_EQ(tx.outputs.size(), 2u);
  EXPECT_EQ(tx.outputs[0].value, 400'000);
  EXPECT_EQ(tx.outputs[1].value, 0);
  EXPECT_EQ(balance(sender.address), 0);
  EXPECT_EQ(balance(receiver.address), 1'100'000);
}

TEST_F(SendOnDevnet, APaymentToOneselfLeavesTwoOutputsThatALaterSendSpendsOnceEach) {
  const test::Account sender = account("self payer");
  const test::Account receiver = test::Account::fromSeed("self payer's receiver");
  fund(sender.address, "2");
  const Json data = isoDataOfLength(50, "USER", sender.address);
  auto id = send(sender, paymentRequest(sender.address, "1", data, "USER"));
  ASSERT_TRUE(id);
  Transaction tx = onChain(*id);
  ASSERT_EQ(tx.outputs.size(), 3u);
  EXPECT_EQ(tx.outputs[0].script, scriptOf(sender.address));
  EXPECT_EQ(tx.outputs[1].script, scriptOf(sender.address));
  EXPECT_EQ(tx.outputs[0].value, 1'000'000);
  EXPECT_EQ(tx.outputs[1].value, 700'000);
  test::runTask(test::mine(*control_));

  // 1.4 + 0.3 = 1.7: both outputs of that payment, each counted once.
  id = send(sender, paymentRequest(receiver.address, "1.4",
                                   isoDataOfLength(50, "USER", receiver.address), "USER"));
  ASSERT_TRUE(id);
  tx = onChain(*id);
  ASSERT_EQ(tx.inputs.size(), 2u);
  EXPECT_EQ(txidOfInput(tx.inputs[0]), txidOfInput(tx.inputs[1]));
  EXPECT_NE(tx.inputs[0].index, tx.inputs[1].index);
  EXPECT_EQ(tx.outputs.size(), 2u);
  EXPECT_EQ(balance(sender.address), 0);
  EXPECT_EQ(balance(receiver.address), 1'400'000);
}

// --- short funds ---

TEST_F(SendOnDevnet, UnconfirmedFundsDoNotCountAndTheRecordIsMarkedFailed) {
  const test::Account payer = account("confirmed payer");
  const test::Account sender = account("unconfirmed sender");
  const test::Account receiver = test::Account::fromSeed("unpaid receiver");
  fund(payer.address, "5");
  // 2 coins to the sender, left unconfirmed in the mempool.
  ASSERT_TRUE(send(payer, paymentRequest(sender.address, "2",
                                         isoDataOfLength(50, "USER", sender.address), "USER")));
  ASSERT_EQ(balance(sender.address), 2'000'000);

  const Json data = isoDataOfLength(50, "USER", receiver.address);
  Started s = start(sender, paymentRequest(receiver.address, "0.5", data, "USER"));
  EXPECT_FALSE(finish(s, false));
  EXPECT_EQ(s.record->failed, true);
  const auto stored = queuedOnDisk(home_.path(), s.record->id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->failed, true);
  EXPECT_FALSE(stored->dataDropOutputTx);
  EXPECT_EQ(stored->data, s.record->data);
  EXPECT_EQ(historyLength(sender.address), 1u);  // nothing was broadcast
  EXPECT_EQ(balance(receiver.address), 0);

  // Once they are confirmed the same payment goes out.
  test::runTask(test::mine(*control_));
  EXPECT_TRUE(send(sender, paymentRequest(receiver.address, "0.5", data, "USER")));
  EXPECT_EQ(balance(receiver.address), 500'000);
}

TEST_F(SendOnDevnet, ALongPayloadWhoseCommitmentCannotBeFundedSendsNothing) {
  const test::Account sender = account("poor sender");
  const test::Account receiver = test::Account::fromSeed("poor receiver");
  fund(sender.address, "0.309999");  // one unit short of the commitment's fee and locked value
  Started s =
      start(sender, paymentRequest(receiver.address, "0",
                                   isoDataOfLength(1041, "BANK", receiver.address), "BANK"));
  EXPECT_FALSE(finish(s, false));
  EXPECT_FALSE(s.record->dataDropOutputTx);
  const auto stored = queuedOnDisk(home_.path(), s.record->id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->failed, true);
  EXPECT_FALSE(stored->dataDropOutputTx);
  EXPECT_EQ(historyLength(sender.address), 1u);
}

// --- the queue record through a data-drop send ---

TEST_F(SendOnDevnet, TheQueueRecordFollowsADataDropSend) {
  const test::Account sender = account("queue sender");
  const test::Account receiver = test::Account::fromSeed("queue receiver");
  fund(sender.address, "3");
  Started s = start(sender, paymentRequest(receiver.address, "1",
                                           isoDataOfLength(600, "USER", receiver.address), "USER"));
  const std::string queueId = s.record->id;

  // Created: stored before anything is broadcast, not failed, no commitment.
  auto stored = queuedOnDisk(home_.path(), queueId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->failed, false);
  EXPECT_FALSE(stored->dataDropOutputTx);
  EXPECT_EQ(stored->encryptedKey, s.record->encryptedKey);
  EXPECT_EQ(stored->data["amount"], "1");

  // Committed: the commitment's id is saved while it waits for a block.
  ASSERT_TRUE(test::waitUntil([&] { return s.record->dataDropOutputTx.has_value(); }, 30000));
  const std::string commitmentId = *s.record->dataDropOutputTx;
  stored = queuedOnDisk(home_.path(), queueId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->dataDropOutputTx, commitmentId);
  EXPECT_EQ(stored->failed, false);
  EXPECT_FALSE(test::runTask(control_->getTransaction(commitmentId)).confirmations);

  // Unconfirmed, several polls go by without a reveal.
  test::waitUntil([] { return false; }, 5000);
  EXPECT_FALSE(s.task.isReady());
  EXPECT_EQ(historyLength(sender.address), 2u);  // the funding and the commitment
  EXPECT_EQ(balance(receiver.address), 0);

  // A block: the reveal goes out and the record is deleted.
  test::runTask(test::mine(*control_));
  const auto id = test::runTask(std::move(s.task));
  ASSERT_TRUE(id);
  EXPECT_EQ(txidOfInput(onChain(*id).inputs.at(0)), commitmentId);
  EXPECT_FALSE(records::queuedTransactionBox().get(queueId));
  EXPECT_FALSE(queuedOnDisk(home_.path(), queueId));
  EXPECT_EQ(balance(receiver.address), 1'000'000);
}

// The whole of a data-drop send is paid for before its commitment goes out: the amount, the
// fees of the commitment and of the reveal, and the value locked in the data-drop output.
// One unit short, nothing is broadcast and the record says why; exactly covered, it goes out.
TEST_F(SendOnDevnet, ADataDropSendIsRefusedBeforeItsCommitmentWhenTheWholeNeedIsNotCovered) {
  struct Case {
    const char* funds;
    const char* amount;
    bool sent;
  };
  const Case cases[] = {
      {"1393.57", "1500", false},  // the case that paid 0.31 for a commitment it never revealed
      {"0.5", "0.1", false},       // the commitment alone would have been covered
      {"0.709999", "0.1", false},  // 0.1 + 2 x 0.3 + 0.01, one unit short
      {"0.71", "0.1", true},       // exactly covered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.funds) + " for " + c.amount);
    const test::Account sender = account(std::string("whole need ") + c.funds);
    const test::Account receiver = test::Account::fromSeed(std::string("whole need to ") + c.funds);
    fund(sender.address, c.funds);
    const int64_t before = balance(sender.address);
    Started s =
        start(sender, paymentRequest(receiver.address, c.amount,
                                     isoDataOfLength(255, "BANK", receiver.address), "BANK"));
    const std::optional<std::string> id = finish(s, c.sent);
    if (c.sent) {
      ASSERT_TRUE(id);
      EXPECT_EQ(balance(sender.address), 0);
      EXPECT_EQ(balance(receiver.address), 100'000);
      continue;
    }
    EXPECT_FALSE(id);
    EXPECT_FALSE(s.record->dataDropOutputTx);
    const auto stored = queuedOnDisk(home_.path(), s.record->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->failed, true);
    EXPECT_FALSE(stored->dataDropOutputTx);
    EXPECT_FALSE(stored->commitmentTx);
    ASSERT_TRUE(stored->reason);
    EXPECT_NE(stored->reason->find("Not enough confirmed funds"), std::string::npos)
        << *stored->reason;
    EXPECT_NE(stored->reason->find(
                  std::to_string(parseAmount(c.amount) + 2 * kFee + kDataDropOutputValue)),
              std::string::npos)
        << *stored->reason;
    EXPECT_EQ(historyLength(sender.address), 1u);  // the funding alone: nothing was broadcast
    EXPECT_EQ(balance(sender.address), before);
    EXPECT_EQ(balance(receiver.address), 0);
  }
}

// The largest payload is what the redeem script's 520-byte push allows: 21 pieces. One byte
// more is refused before a connection is opened, with the limit in the message.
TEST_F(SendOnDevnet, TheLargestPayloadGoesOutAndOneByteMoreIsRefusedBeforeAnythingIsBuilt) {
  ASSERT_EQ(maxPayloadSize(), 10'920u);
  const test::Account sender = account("largest payload sender");
  const test::Account receiver = test::Account::fromSeed("largest payload receiver");
  fund(sender.address, "5");

  const Json tooLong = isoDataOfLength(10'921, "USER", receiver.address);
  const int64_t before = balance(sender.address);
  Started refused = start(sender, paymentRequest(receiver.address, "1", tooLong, "USER"));
  try {
    test::runTask(std::move(refused.task));
    ADD_FAILURE() << "a payload of 10,921 bytes was sent";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("10920"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("10921"), std::string::npos) << e.what();
  }
  EXPECT_EQ(historyLength(sender.address), 1u);
  EXPECT_EQ(balance(sender.address), before);
  const auto stored = queuedOnDisk(home_.path(), refused.record->id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->failed, true);
  EXPECT_FALSE(stored->commitmentTx);
  ASSERT_TRUE(stored->reason);
  EXPECT_NE(stored->reason->find("10920"), std::string::npos) << *stored->reason;
  // The check the send page and the CLI make before they ask for the password.
  EXPECT_THROW(preparePayment(paymentRequest(receiver.address, "1", tooLong, "USER")), Error);

  const Json largest = isoDataOfLength(10'920, "USER", receiver.address);
  const auto id = send(sender, paymentRequest(receiver.address, "1", largest, "USER"));
  ASSERT_TRUE(id);
  const std::vector<Bytes> pieces = revealedPieces(onChain(*id));
  EXPECT_EQ(pieces.size(), 21u);
  EXPECT_EQ(balance(receiver.address), 1'000'000);
}

// --- several sends at once ---

TEST_F(SendOnDevnet, DataDropSendsUnderWayTogetherEachGetTheirReveal) {
  const test::Account a = account("together a");
  const test::Account b = account("together b");
  const test::Account receiver = test::Account::fromSeed("together receiver");
  fund(a.address, "2");
  fund(b.address, "2");
  Started first = start(a, paymentRequest(receiver.address, "0.25",
                                          isoDataOfLength(1041, "USER", receiver.address), "USER"));
  Started second = start(b, paymentRequest(receiver.address, "0.5",
                                           isoDataOfLength(300, "BANK", receiver.address), "BANK"));
  ASSERT_TRUE(test::waitUntil(
      [&] {
        return first.record->dataDropOutputTx.has_value() &&
               second.record->dataDropOutputTx.has_value();
      },
      30000));
  test::runTask(test::mine(*control_));
  const auto one = test::runTask(std::move(first.task));
  const auto two = test::runTask(std::move(second.task));
  ASSERT_TRUE(one);
  ASSERT_TRUE(two);
  EXPECT_NE(*one, *two);
  EXPECT_EQ(balance(receiver.address), 750'000);
}

// --- errors reach the caller and leave the record alone ---

TEST_F(SendOnDevnet, ARejectedBroadcastIsAnErrorAndLeavesAFailedRecordWithTheRefusal) {
  const test::Account sender = account("many small coins");
  const test::Account receiver = test::Account::fromSeed("never paid");
  fund(sender.address, "7.3");
  // 700 coins of 0.01 and nothing else: a payment of 6.7 takes all of them, a transaction
  // above the devnet's 100,000-byte limit, which it refuses.
  test::Payer payer(*control_, sender);
  test::runTask(payer.split(700, 10'000));
  const int64_t before = balance(sender.address);
  const size_t historyBefore = historyLength(sender.address);

  Started s = start(sender, paymentRequest(receiver.address, "6.7",
                                           isoDataOfLength(50, "USER", receiver.address), "USER"));
  const std::string queueId = s.record->id;
  try {
    test::runTask(std::move(s.task));
    ADD_FAILURE() << "the oversized payment was accepted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("100000"), std::string::npos) << e.what();
  }
  // Failed, with the server's refusal as its reason, and the refused transaction kept so
  // that a retry recognises it.
  const auto stored = queuedOnDisk(home_.path(), queueId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->failed, true);
  ASSERT_TRUE(stored->reason);
  EXPECT_NE(stored->reason->find("100000"), std::string::npos) << *stored->reason;
  EXPECT_TRUE(stored->paymentTx);
  EXPECT_FALSE(stored->dataDropOutputTx);
  EXPECT_TRUE(records::queuedTransactionBox().get(queueId));
  EXPECT_EQ(balance(sender.address), before);
  EXPECT_EQ(historyLength(sender.address), historyBefore);
}

// --- a connection lost during the wait ---

TEST(SendWithARestartingServer, TheWaitForTheCommitmentCarriesOnOverANewConnection) {
  test::QuietChain quiet;
  test::TempDir home;
  records::initialiseBoxStore(home.path(), [](std::string_view) {});
  // Its chain and mempool in a state file, so that it starts again where it stopped.
  test::DevnetProcess devnet({.lifetimeSeconds = 300, .keepState = true});
  const test::Account sender = test::Account::fromSeed("restart sender");
  const test::Account receiver = test::Account::fromSeed("restart receiver");
  {
    auto control = test::runTask(PellarElectrumClient::connect(devnet.details()));
    auto params = nlohmann::ordered_json::array({sender.address, "2"});
    test::runTask(control->request("devnet.fund", std::move(params)));
    control->close();
  }
  auto record =
      makeQueuedTransaction(paymentRequest(receiver.address, "0.75",
                                           isoDataOfLength(700, "USER", receiver.address), "USER"),
                            "sealed");
  storeQueuedTransaction(record);
  auto task = sendQueuedTransaction(devnet.details(), sender.key, record);
  ASSERT_TRUE(test::waitUntil([&] { return record->dataDropOutputTx.has_value(); }, 30000));

  // The server goes away with the commitment in its mempool; polls fail for a while.
  ASSERT_TRUE(devnet.stop());
  test::waitUntil([] { return false; }, 4500);
  EXPECT_FALSE(task.isReady());
  devnet.start(devnet.port());
  auto control = test::runTask(PellarElectrumClient::connect(devnet.details()));
  test::runTask(test::mine(*control));

  ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }, 20000))
      << "the send is still waiting";
  const auto id = test::runTask(std::move(task));
  ASSERT_TRUE(id);
  const Transaction reveal = Transaction::fromHex(test::runTask(control->getTransaction(*id)).hex);
  EXPECT_EQ(txidOfInput(reveal.inputs.at(0)), *record->dataDropOutputTx);
  const auto b = test::runTask(control->getBalance(getScriptHash(receiver.address)));
  EXPECT_EQ(b.confirmed + b.unconfirmed, 750'000);
  EXPECT_FALSE(records::queuedTransactionBox().get(record->id));
  control->close();
  records::closeBoxStore();
}

}  // namespace
}  // namespace pellar::ops
