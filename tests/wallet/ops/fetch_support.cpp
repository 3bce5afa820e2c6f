/*
 * Makes and broadcasts ISO payments for tests against a devnet. An account's key and a payload of
 * known length go into Payer, whose sending coroutines pick coins with select, build and sign, and
 * return the transaction's id after the broadcast. Its const builders instead return raw hex for
 * outpoints given by the caller, such as those from split. A data drop takes two transactions: the
 * commitment locks output 0 to the digests of the payload's pieces, and the reveal spends that
 * output by showing them, so both need the same payload and key.
 */
#include "fetch_support.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include "core/chain/address.h"
#include "core/chain/networks.h"
#include "core/chain/payments/datadrop.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/transaction_builder.h"
#include "core/common/diagnostics.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"

namespace pellar::test {

// The condition is tested before the clock, so it is checked at least once and still counts if it
// became true during the last turn. The 1 ms sleep keeps an idle loop from spinning.
bool waitUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The private key is the SHA-256 of the seed text, so equal seeds give the same address in each
// run.
Account Account::fromSeed(const std::string& seed) {
  const auto& network = constants::networkType();
  const Bytes secret = crypto::sha256(Bytes(seed.begin(), seed.end()));
  ECPair key = ECPair::fromPrivateKey(secret, true, network);
  std::string address = payments::P2PKH::fromPublicKey(key.publicKey()).address(network);
  return Account{std::move(key), std::move(address)};
}

iso::DataMain payloadOfLength(size_t length, int pacsType, const std::string& receiver,
                              uint64_t amount) {
  const Bytes amountBytes = iso::addPadFromInt(amount, 1);
  const size_t fixed = 11 + 4 + 4 + amountBytes.size();
  // At least one character of text is required; without this check a short length would wrap
  // around in the unsigned subtraction below. With a one-byte amount, fixed is 20, so a payload of
  // 80 bytes gets 60 characters.
  if (length < fixed + 1) throw std::invalid_argument("payload too short for its fields");
  static const std::string words = "Invoice 2024-117 for goods delivered, thank you. ";
  std::string remittance;
  while (remittance.size() < length - fixed) remittance += words;
  remittance.resize(length - fixed);
  if (remittance.back() == ' ') remittance.back() = '.';
  iso::Json fields = iso::Json::object();
  fields["CdtTrfTxInf.RmtInf.Ustrd"] = remittance;
  fields["CdtTrfTxInf.IntrBkSttlmAmt"] = std::to_string(amount);
  iso::DataMain data = iso::DataMain::fromDataList(fields, pacsType, receiver);
  // The sum above assumes how the fields are encoded. A mismatch stops the test here rather than
  // letting it run with another length.
  if (data.rawData.size() != length) throw std::logic_error("payload length is off");
  return data;
}

// Takes the largest outputs first until need is reached. For a need of 1,000,000 from outputs of
// 300,000, 900,000 and 500,000 it returns the last two, with a total of 1,400,000. Unconfirmed
// outputs are not filtered out, and a shortfall throws before anything is built.
QCoro::Task<std::pair<std::vector<std::pair<std::string, uint32_t>>, int64_t>> Payer::select(
    int64_t need) {
  auto unspent = co_await client_.getUnspent(scriptHashOf(account_.address));
  std::sort(unspent.begin(), unspent.end(),
            [](const auto& a, const auto& b) { return a.value > b.value; });
  std::vector<std::pair<std::string, uint32_t>> coins;
  int64_t total = 0;
  for (const auto& u : unspent) {
    if (total >= need) break;
    coins.emplace_back(u.txHash, static_cast<uint32_t>(u.txPos));
    total += u.value;
  }
  if (total < need) throw std::runtime_error("the test account has too few coins");
  co_return std::make_pair(std::move(coins), total);
}

QCoro::Task<std::string> Payer::sendInOpReturn(std::string to, int64_t units, Bytes payload) {
  const auto [coins, total] = co_await select(units + kFee);
  TransactionBuilder builder(constants::networkType());
  builder.setVersion(1);
  for (const auto& [txid, index] : coins) builder.addInput(txid, index);
  builder.addOutput(to, units);
  // Change goes out only when some is left, so inputs exceed outputs by exactly kFee. With
  // 5,000,000 in and 1,000,000 to pay, the change is 3,700,000.
  if (total - units - kFee > 0) builder.addOutput(account_.address, total - units - kFee);
  builder.addNullOutput(payload);
  for (size_t i = 0; i < coins.size(); ++i) builder.sign(account_.key, i);
  const std::string raw = builder.build().toHex();
  co_return co_await client_.broadcastTransaction(raw);
}

QCoro::Task<std::string> Payer::sendByDataDrop(std::string to, int64_t units, Bytes payload) {
  std::vector<Bytes> pieces;
  for (size_t at = 0; at < payload.size(); at += 520)
    pieces.emplace_back(payload.begin() + static_cast<long>(at),
                        payload.begin() + static_cast<long>(std::min(payload.size(), at + 520)));
  std::vector<Bytes> digests;
  for (const Bytes& piece : pieces) digests.push_back(crypto::hash160(piece));
  // The reveal pushes the pieces first to last, which leaves the last one on top of the stack, so
  // the digests go into the script in reverse.
  std::reverse(digests.begin(), digests.end());
  const auto drop = payments::DataDrop::fromData(digests, account_.key.publicKey());

  std::string commitment;
  {
    const auto [coins, total] = co_await select(kFee + kDropValue);
    TransactionBuilder builder(constants::networkType());
    builder.setVersion(1);
    for (const auto& [txid, index] : coins) builder.addInput(txid, index);
    // Has to stay output 0, which the reveal names when it spends it.
    builder.addOutput(ByteView(drop.outputScript()), kDropValue);
    if (total - kFee - kDropValue > 0)
      builder.addOutput(account_.address, total - kFee - kDropValue);
    for (size_t i = 0; i < coins.size(); ++i) builder.sign(account_.key, i);
    const std::string raw = builder.build().toHex();
    commitment = co_await client_.broadcastTransaction(raw);
  }
  co_await mine(client_);

  // Coins are selected anew after the commitment is mined, since it spent some of them. The drop's
  // 10,000 is not counted in this total, so it adds to the reveal's fee: 310,000 in all.
  const auto [coins, total] = co_await select(units + kFee);
  TransactionBuilder builder(constants::networkType());
  builder.setVersion(1);
  builder.addInput(commitment, 0, 0xFFFFFFFF);
  for (const auto& [txid, index] : coins) builder.addInput(txid, index);
  builder.addOutput(to, units);
  if (total - units - kFee > 0) builder.addOutput(account_.address, total - units - kFee);
  builder.addNullOutput(iso::isoTransaction());
  builder.sign(account_.key, 0, pieces, drop.redeemScript());
  for (size_t i = 0; i < coins.size(); ++i) builder.sign(account_.key, i + 1);
  const std::string raw = builder.build().toHex();
  co_return co_await client_.broadcastTransaction(raw);
}

QCoro::Task<std::string> Payer::send(std::string to, int64_t units, Bytes payload) {
  if (payload.size() < 80)
    co_return co_await sendInOpReturn(std::move(to), units, std::move(payload));
  co_return co_await sendByDataDrop(std::move(to), units, std::move(payload));
}

// Change, if there is some, is the output after the equal ones and is not among the outpoints
// returned. For 700 coins of 10,000 the need is 7,000,000 + 300,000 = 7,300,000.
QCoro::Task<std::vector<std::pair<std::string, uint32_t>>> Payer::split(int count, int64_t value) {
  const int64_t need = value * count + kFee;
  const auto [coins, total] = co_await select(need);
  TransactionBuilder builder(constants::networkType());
  builder.setVersion(1);
  for (const auto& [txid, index] : coins) builder.addInput(txid, index);
  for (int i = 0; i < count; ++i) builder.addOutput(account_.address, value);
  if (total - need > 0) builder.addOutput(account_.address, total - need);
  for (size_t i = 0; i < coins.size(); ++i) builder.sign(account_.key, i);
  const std::string raw = builder.build().toHex();
  const std::string txid = co_await client_.broadcastTransaction(raw);
  co_await mine(client_);
  std::vector<std::pair<std::string, uint32_t>> out;
  for (int i = 0; i < count; ++i) out.emplace_back(txid, static_cast<uint32_t>(i));
  co_return out;
}

// No change output is made and the coin's value is not checked: a coin worth units + kFee pays the
// usual fee.
std::string Payer::paymentFrom(const std::pair<std::string, uint32_t>& coin, const std::string& to,
                               int64_t units, const Bytes& payload) const {
  TransactionBuilder builder(constants::networkType());
  builder.setVersion(1);
  builder.addInput(coin.first, coin.second);
  builder.addOutput(to, units);
  builder.addNullOutput(payload);
  builder.sign(account_.key, 0);
  return builder.build().toHex();
}

namespace {

// Cuts at 520 bytes, the largest element a script may push: 600 bytes give pieces of 520 and 80,
// an empty payload gives none.
std::vector<Bytes> piecesOf(const Bytes& payload) {
  std::vector<Bytes> pieces;
  for (size_t at = 0; at < payload.size(); at += 520)
    pieces.emplace_back(payload.begin() + static_cast<long>(at),
                        payload.begin() + static_cast<long>(std::min(payload.size(), at + 520)));
  return pieces;
}

payments::DataDrop dropOf(const std::vector<Bytes>& pieces, const ECPair& key) {
  std::vector<Bytes> digests;
  for (const Bytes& piece : pieces) digests.push_back(crypto::hash160(piece));
  std::reverse(digests.begin(), digests.end());
  return payments::DataDrop::fromData(digests, key.publicKey());
}

}  // namespace

std::string Payer::commitmentFrom(const std::pair<std::string, uint32_t>& coin,
                                  const Bytes& payload) const {
  const auto drop = dropOf(piecesOf(payload), account_.key);
  TransactionBuilder builder(constants::networkType());
  builder.setVersion(1);
  builder.addInput(coin.first, coin.second);
  builder.addOutput(ByteView(drop.outputScript()), kDropValue);
  builder.sign(account_.key, 0);
  return builder.build().toHex();
}

// The drop output is input 0 and coin2 is input 1, matching the two sign calls. The redeem script
// is rebuilt from payload and key, so a payload other than the commitment's would not unlock it.
std::string Payer::revealFrom(const std::string& commitment,
                              const std::pair<std::string, uint32_t>& coin2, const std::string& to,
                              int64_t units, const Bytes& payload) const {
  const auto pieces = piecesOf(payload);
  const auto drop = dropOf(pieces, account_.key);
  TransactionBuilder builder(constants::networkType());
  builder.setVersion(1);
  builder.addInput(commitment, 0, 0xFFFFFFFF);
  builder.addInput(coin2.first, coin2.second);
  builder.addOutput(to, units);
  builder.addNullOutput(iso::isoTransaction());
  builder.sign(account_.key, 0, pieces, drop.redeemScript());
  builder.sign(account_.key, 1);
  return builder.build().toHex();
}

QCoro::Task<int64_t> mine(electrum::PellarElectrumClient& client, int blocks) {
  nlohmann::ordered_json params = nlohmann::ordered_json::array({blocks});
  const auto heights = co_await client.request("devnet.mine", std::move(params));
  co_return heights.back().get<int64_t>();
}

// Electrum's form: SHA-256 of the output script, bytes reversed, in hex.
std::string scriptHashOf(const std::string& address) {
  Bytes digest = crypto::sha256(address::addressToOutputScript(address, constants::networkType()));
  std::reverse(digest.begin(), digest.end());
  return hex::encode(digest);
}

QuietChain::QuietChain() {
  diagnostics::setSink({});
}
// Sets the standard error sink, not whichever was in place before, so the end of an inner
// QuietChain also ends the silence of an outer one.
QuietChain::~QuietChain() {
  diagnostics::setSink(diagnostics::standardErrorSink());
}

}  // namespace pellar::test
