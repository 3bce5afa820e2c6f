/*
 * Runs a private test chain behind an Electrum-style RPC interface and keeps it in a JSON state
 * file. Registered handlers check their JSON parameters, then read the chain or go through
 * broadcast and mine, which change it. Both end in changed(), which rewrites the state file and
 * arms the block timer when transactions wait. start() must run before requests can arrive: it
 * restores the chain and only then creates the server. Handlers, timer and signal receivers share
 * one chain, so a reference to a block holds only until the next block is added.
 */
#include "devnet/devnet.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/chain/address.h"
#include "core/chain/networks.h"
#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "devnet/verbose.h"

namespace pellar::devnet {

namespace {

constexpr const char* kStateFormat = "pellar-devnet state";
constexpr int kStateVersion = 1;
constexpr int kMaxBlocksPerCall = 1000;

uint32_t now() {
  return static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch());
}

// The result refers into `params`, so it must not outlive them. The bounds check has to come first
// because indexing a const JSON array past its end is undefined.
const Json& param(const Json& params, size_t i, const char* name) {
  if (params.size() <= i) throw RpcError(rpc_code::kBadRequest, std::string("missing ") + name);
  return params[i];
}

// The first parameter as 64 hex digits, lower-cased; `what` names it in the errors.
std::string hash32Param(const Json& params, const std::string& what) {
  const Json& v = param(params, 0, what.c_str());
  if (!v.is_string()) throw RpcError(rpc_code::kBadRequest, "the " + what + " must be a text");
  std::string text = v.get<std::string>();
  if (text.size() != 64 || !hex::isHex(text))
    throw RpcError(rpc_code::kBadRequest, text + " is not a valid " + what);
  // Script hashes and transaction ids are looked up as lower-case text, so "AB..." and "ab..."
  // must become one key, also in faucetPaid_. The unsigned char cast keeps std::tolower within its
  // defined range.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string scriptHashParam(const Json& params) {
  return hash32Param(params, "script hash");
}

std::string txidParam(const Json& params) {
  return hash32Param(params, "transaction id");
}

// Version texts such as "1.4" as numbers, for comparing.
std::vector<int> versionParts(const Json& v) {
  if (!v.is_string()) throw RpcError(rpc_code::kBadRequest, "a protocol version is a text");
  const std::string text = v.get<std::string>();
  // Numbers compare part by part, which text would get wrong: "1.10" becomes {1, 10} and ranks
  // above {1, 4}. Trailing zeros are dropped at the end, so "1.4.0" equals "1.4", while a lone "0"
  // stays {0}.
  std::vector<int> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string piece = text.substr(start, dot == std::string::npos ? dot : dot - start);
    // Six digits at most keep std::stoi within int. The empty check refuses "", "1..4" and "1.",
    // whose last piece is empty.
    if (piece.empty() || piece.size() > 6 ||
        piece.find_first_not_of("0123456789") != std::string::npos)
      throw RpcError(rpc_code::kBadRequest, "invalid protocol version \"" + text + "\"");
    parts.push_back(std::stoi(piece));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
  return parts;
}

Bytes outputScriptOf(const std::string& address) {
  try {
    return address::addressToOutputScript(address, networks::pellar());
  } catch (const Error& e) {
    throw Error("invalid address: " + std::string(e.what()));
  }
}

}  // namespace

Devnet::Devnet(Options options, std::function<void(const std::string&)> log, QObject* parent)
    : QObject(parent), options_(std::move(options)), log_(std::move(log)) {
  // One shot per arming: changed() starts it again when transactions are waiting, so an idle chain
  // makes no blocks by itself.
  blockTimer_.setSingleShot(true);
  connect(&blockTimer_, &QTimer::timeout, this, [this] {
    // The mempool may have been emptied since the timer started, by devnet.mine or a faucet
    // payment; then no block is made.
    if (!chain_.mempoolEmpty()) mine();
  });
  addMethods();
}

Devnet::~Devnet() {
  stop();
}

void Devnet::say(const std::string& line) const {
  // Quiet silences progress lines only; changed() calls log_ directly so that a failed save is
  // still reported.
  if (log_ && !options_.quiet) log_(line);
}

quint16 Devnet::port() const {
  return server_ ? server_->port() : 0;
}

void Devnet::start() {
  // Addresses are resolved before anything else, so a bad one ends the start before the
  // certificate or the state file is touched.
  std::vector<Chain::Payment> funds;
  for (const auto& [address, units] : options_.funds)
    funds.push_back(Chain::Payment{outputScriptOf(address), units});

  identity_ =
      loadOrCreateIdentity(options_.certDir.isEmpty() ? defaultCertificateDir() : options_.certDir);
  say(std::string(identity_.created ? "made" : "using") + " certificate " +
      identity_.certificatePath.toStdString());
  say("certificate fingerprint " + identity_.fingerprint.toStdString());

  loadState();
  server_ = std::make_unique<ElectrumServer>(identity_, dispatcher_);
  // Listening comes before the first mine and save, so an exception here leaves the state file
  // unchanged.
  server_->listen(options_.port);
  say("listening on 127.0.0.1:" + std::to_string(server_->port()) + " (TLS)");

  if (!funds.empty()) {
    // Only an empty chain is funded; restarting with the same options and a state file that holds
    // blocks does not pay again.
    if (chain_.height() == 0) {
      const Block& block = mine(funds);
      say("funded in block 1: " + block.transactions.front().getId());
    } else {
      say("--fund left out: the state file already holds a chain");
    }
  }
  // Unlike the save inside changed(), a failure here leaves start() as an exception, so an
  // unwritable state path shows at once.
  saveState();
}

void Devnet::stop() {
  blockTimer_.stop();
  // server_ is null until start() creates it, so this also works on a devnet that was never
  // started. The destructor calls it again after an explicit stop.
  if (server_) server_->close();
}

std::string Devnet::readyLine() const {
  Json ready;
  ready["event"] = "ready";
  ready["host"] = "127.0.0.1";
  ready["port"] = port();
  ready["cert"] = identity_.certificatePath.toStdString();
  ready["fingerprint"] = identity_.fingerprint.toStdString();
  ready["height"] = chain_.height();
  // Indent -1 keeps the object on one line for a reader that takes it line by line; invalid UTF-8
  // in the path is replaced instead of throwing.
  return ready.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- methods ------------------------------------------------------------------------------

void Devnet::addMethods() {
  dispatcher_.add("server.version", [](const Json& params) -> Json {
    static const std::vector<int> ours = {1, 4};
    // Without a second parameter no version is checked. A two-element array is an inclusive range:
    // ["1.2", "1.4.2"] fits, since {1, 2} <= {1, 4} <= {1, 4, 2}, but ["1.10", "1.12"] does not.
    // Anything else must be a text equal to 1.4.
    if (params.size() >= 2) {
      const Json& asked = params[1];
      bool fits = false;
      if (asked.is_array() && asked.size() == 2) {
        fits = versionParts(asked[0]) <= ours && ours <= versionParts(asked[1]);
      } else {
        fits = versionParts(asked) == ours;
      }
      if (!fits)
        throw RpcError(rpc_code::kBadRequest, "unsupported protocol version: " + asked.dump() +
                                                  " (this server speaks 1.4)");
    }
    return Json::array({kServerName, kProtocolVersion});
  });
  dispatcher_.add("server.ping", [](const Json&) -> Json { return nullptr; });
  // The tip's height and header. Nothing is sent later: the devnet keeps no subscriptions.
  dispatcher_.add("blockchain.headers.subscribe", [this](const Json&) -> Json {
    const int height = chain_.height();
    // Heights start at 1 and the vector at 0, so the tip is at height - 1. With no blocks the
    // height is 0 and the header is empty text.
    const std::string header =
        height > 0 ? hex::encode(blockHeader(chain_.blocks()[static_cast<size_t>(height - 1)]))
                   : "";
    return Json{{"hex", header}, {"height", height}};
  });

  dispatcher_.add("blockchain.scripthash.get_balance", [this](const Json& params) -> Json {
    const std::string sh = scriptHashParam(params);
    // Runs before the balance is read, so a first query can mine a block and already see its
    // payment. The history and unspent queries do the same.
    maybeFaucet(sh);
    const Balance b = chain_.balance(sh);
    return Json{{"confirmed", b.confirmed}, {"unconfirmed", b.unconfirmed}};
  });
  dispatcher_.add("blockchain.scripthash.get_history", [this](const Json& params) -> Json {
    const std::string sh = scriptHashParam(params);
    maybeFaucet(sh);
    Json out = Json::array();
    for (const HistoryEntry& e : chain_.history(sh)) {
      Json item{{"height", e.height}, {"tx_hash", e.txid}};
      if (e.fee) item["fee"] = *e.fee;
      out.push_back(std::move(item));
    }
    return out;
  });
  dispatcher_.add("blockchain.scripthash.listunspent", [this](const Json& params) -> Json {
    const std::string sh = scriptHashParam(params);
    maybeFaucet(sh);
    Json out = Json::array();
    for (const UnspentEntry& u : chain_.unspent(sh))
      out.push_back(
          Json{{"tx_hash", u.txid}, {"tx_pos", u.index}, {"height", u.height}, {"value", u.value}});
    return out;
  });
  dispatcher_.add("blockchain.transaction.get", [this](const Json& params) -> Json {
    const std::string txid = txidParam(params);
    bool verbose = false;
    if (params.size() >= 2 && !params[1].is_null()) {
      if (!params[1].is_boolean())
        throw RpcError(rpc_code::kBadRequest, "verbose must be true or false");
      verbose = params[1].get<bool>();
    }
    // Holds pointers into the chain, so it is used up before anything can change the chain. The
    // block pointer is null for a mempool transaction.
    const auto located = chain_.find(txid);
    if (!located)
      throw RpcError(rpc_code::kNotFound,
                     "no such transaction in the chain or the mempool: " + txid);
    if (!verbose) return located->transaction->toHex();
    return verboseTransaction(*located->transaction, located->block, chain_.height());
  });
  dispatcher_.add("blockchain.transaction.broadcast", [this](const Json& params) -> Json {
    const Json& raw = param(params, 0, "raw transaction");
    if (!raw.is_string())
      throw RpcError(rpc_code::kBadRequest, "the raw transaction must be hex text");
    return broadcast(raw.get<std::string>());
  });

  dispatcher_.add("devnet.fund", [this](const Json& params) -> Json {
    const Json& address = param(params, 0, "address");
    if (!address.is_string()) throw RpcError(rpc_code::kBadRequest, "the address must be a text");
    // Amount and address are both converted before mining, so a bad parameter adds no block. The
    // new block also takes in whatever waits in the mempool.
    const int64_t units = parseCoinsValue(param(params, 1, "coins"));
    const Bytes script = outputScriptOf(address.get<std::string>());
    const Block& block = mine({Chain::Payment{script, units}});
    return block.transactions.front().getId();
  });
  dispatcher_.add("devnet.mine", [this](const Json& params) -> Json {
    int64_t n = 1;
    if (!params.empty() && !params[0].is_null()) {
      // A number such as 2.0 is refused because JSON holds it as a float. An unsigned value of
      // 2^63 or more turns negative in int64_t and fails the range check below.
      if (!params[0].is_number_integer())
        throw RpcError(rpc_code::kBadRequest, "the number of blocks must be a whole number");
      n = params[0].get<int64_t>();
    }
    if (n < 1 || n > kMaxBlocksPerCall)
      throw RpcError(rpc_code::kBadRequest,
                     "mine 1 to " + std::to_string(kMaxBlocksPerCall) + " blocks at a time");
    Json heights = Json::array();
    // The height is copied at once, as the next mine() may move the blocks. The first block takes
    // the waiting transactions; each round also saves the whole state and emits blockMade.
    for (int64_t i = 0; i < n; ++i) heights.push_back(mine().height);
    return heights;
  });
}

std::string Devnet::broadcast(const std::string& rawHex) {
  Bytes raw;
  try {
    raw = hex::decode(rawHex);
  } catch (const Error&) {
    throw RpcError(rpc_code::kBadRequest, "the transaction was rejected: it is not hex text");
  }
  std::string txid;
  try {
    // A refusal leaves through the catch, so changed() neither saves nor arms the timer for it.
    txid = chain_.accept(raw);
  } catch (const Rejected& e) {
    say(std::string("rejected a transaction: ") + e.what());
    throw RpcError(rpc_code::kBadRequest, std::string("the transaction was rejected: ") + e.what());
  }
  say("mempool: " + txid);
  changed();
  return txid;
}

const Block& Devnet::mine(const std::vector<Chain::Payment>& payments) {
  const Block& block = chain_.mine(now(), payments);
  // Copied now because `block` may dangle once blockMade has been emitted.
  const int height = block.height;
  say("block " + std::to_string(height) + " " + block.hashHex() + " with " +
      std::to_string(block.transactions.size() - 1) + " transaction(s) and the coinbase");
  // Saving comes before the signal, so receivers find the block already written, unless the save
  // failed.
  changed();
  emit blockMade(height);
  // Looked up again: a receiver of blockMade may have added blocks.
  return chain_.blocks()[static_cast<size_t>(height - 1)];
}

void Devnet::changed() {
  try {
    saveState();
  } catch (const Error& e) {
    // The chain goes on in memory; the next change tries again.
    if (log_) log_(e.what());
  }
  // A running timer is left alone, so steady broadcasts cannot postpone the block: at an interval
  // of 10 s, transactions at 0 s and 7 s are both mined at 10 s. After a manual mine the old timer
  // keeps running, so a later transaction may wait less than the full interval.
  if (options_.blockIntervalSeconds > 0 && !chain_.mempoolEmpty() && !blockTimer_.isActive())
    blockTimer_.start(options_.blockIntervalSeconds * 1000);
}

void Devnet::maybeFaucet(const std::string& scriptHash) {
  // Each script hash is paid at most once. One whose script is still unknown is not recorded, so a
  // later query can pay it after the script has appeared in a transaction.
  if (!options_.faucetUnits || faucetPaid_.count(scriptHash)) return;
  const auto script = chain_.scriptOf(scriptHash);
  if (!script) return;  // a script hash alone does not say what to pay to
  // Marked before mining because mine() saves the state: payment and mark reach the file together.
  // It also stops a blockMade receiver that queries the same hash from triggering a second
  // payment.
  faucetPaid_.insert(scriptHash);
  const Block& block = mine({Chain::Payment{*script, *options_.faucetUnits}});
  say("faucet paid " + scriptHash + " in block " + std::to_string(block.height));
}

// ---- state file ---------------------------------------------------------------------------

void Devnet::loadState() {
  // A missing file is not an error: the chain stays empty and the first save creates the file.
  if (options_.stateFile.isEmpty() || !QFileInfo::exists(options_.stateFile)) return;
  const std::string where = "state file " + options_.stateFile.toStdString() + ": ";
  QFile file(options_.stateFile);
  if (!file.open(QIODevice::ReadOnly)) throw Error(where + file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  // With exceptions turned off, bad JSON gives a discarded value. That and non-objects are ruled
  // out first, because value() throws on anything but an object.
  const Json state =
      Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (state.is_discarded() || !state.is_object() || state.value("format", "") != kStateFormat)
    throw Error(where + "not a pellar-devnet state file");
  if (state.value("version", 0) != kStateVersion)
    throw Error(where + "written by another version (" + state.value("version", Json()).dump() +
                ")");
  try {
    for (const Json& block : state.at("blocks")) {
      std::vector<Bytes> txs;
      for (const Json& tx : block.at("transactions"))
        txs.push_back(hex::decode(tx.get<std::string>()));
      // Blocks go in from the lowest up, since each is checked against the chain built so far. The
      // recorded hash, if present, is then compared with the recomputed one; the recorded height
      // is not read.
      chain_.restoreBlock(block.at("time").get<uint32_t>(), txs);
      if (block.contains("hash") && block["hash"] != chain_.blocks().back().hashHex())
        throw Error("block " + std::to_string(chain_.height()) +
                    " does not have its recorded hash");
    }
    // The mempool follows the blocks because its transactions spend their coins. It was saved in
    // acceptance order, so a parent comes before the child that spends it.
    for (const Json& tx : state.at("mempool")) chain_.accept(hex::decode(tx.get<std::string>()));
    for (const Json& sh : state.value("faucetPaid", Json::array()))
      faucetPaid_.insert(sh.get<std::string>());
  } catch (const Rejected& e) {
    throw Error(where + e.what());
  } catch (const Error& e) {
    // Also catches the hash mismatch thrown inside the try, so that message gets the file name in
    // front too.
    throw Error(where + e.what());
  } catch (const Json::exception& e) {
    throw Error(where + "damaged: " + e.what());
  }
  say("loaded " + std::to_string(chain_.height()) + " block(s) and " +
      std::to_string(chain_.mempool().size()) + " mempool transaction(s) from " +
      options_.stateFile.toStdString());
}

void Devnet::saveState() {
  if (options_.stateFile.isEmpty()) return;
  Json state;
  state["format"] = kStateFormat;
  state["version"] = kStateVersion;
  Json blocks = Json::array();
  // The whole chain is written each time, in height order and with the coinbase first in each
  // block, as loadState() hands them to restoreBlock().
  for (const Block& b : chain_.blocks()) {
    Json txs = Json::array();
    for (const Transaction& tx : b.transactions) txs.push_back(tx.toHex());
    blocks.push_back(Json{{"height", b.height},
                          {"hash", b.hashHex()},
                          {"time", b.time},
                          {"transactions", std::move(txs)}});
  }
  state["blocks"] = std::move(blocks);
  Json mempool = Json::array();
  for (const Transaction* tx : chain_.mempool()) mempool.push_back(tx->toHex());
  state["mempool"] = std::move(mempool);
  state["faucetPaid"] = faucetPaid_;
  const std::string text = state.dump(1) + "\n";
  // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a failed
  // or short write keeps the previous state.
  QSaveFile file(options_.stateFile);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit())
    throw Error("cannot write the state file " + options_.stateFile.toStdString() + ": " +
                file.errorString().toStdString());
}

}  // namespace pellar::devnet
