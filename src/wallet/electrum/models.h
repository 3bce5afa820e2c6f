#pragma once

// The records that the Electrum calls return, read from their JSON results. Readers throw
// TypeError when a result has another shape: a missing required member, a value of another
// type, an integer literal where a floating-point number is expected (and the reverse).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/continuous_json_decoder.h"

namespace pellar::electrum {

struct ServerVersion {
  std::string software;
  std::string protocol;
  bool operator==(const ServerVersion&) const = default;
  // The result of "server.version": an array of two texts.
  static ServerVersion fromJson(const JsonValue& result);
};

struct ScripthashBalance {
  int64_t confirmed = 0;  // smallest units
  int64_t unconfirmed = 0;
  bool operator==(const ScripthashBalance&) const = default;
  static ScripthashBalance fromJson(const JsonValue& result);
};

struct ScripthashHistory {
  int64_t height = 0;
  std::string txHash;
  std::string memo;  // always empty
  bool operator==(const ScripthashHistory&) const = default;
  static std::vector<ScripthashHistory> listFromJson(const JsonValue& result);
};

struct ScripthashUnspent {
  std::string scripthash;
  std::string txHash;
  int64_t txPos = 0;
  int64_t value = 0;  // smallest units
  int64_t height = 0;
  std::string symbol;  // always empty
  bool operator==(const ScripthashUnspent&) const = default;
  // Each entry carries the scripthash that was asked for.
  static std::vector<ScripthashUnspent> listFromJson(const JsonValue& result,
                                                     const std::string& scripthash);
};

struct TxScriptSig {
  std::string asm_;
  std::string hex;
  bool operator==(const TxScriptSig&) const = default;
};

struct TxScriptPubKey {
  std::string asm_;
  std::string hex;
  std::string type;
  std::optional<int64_t> reqSigs;
  std::optional<std::vector<std::string>> addresses;  // absent for coinbase-style keys
  std::optional<std::string> asset;
  double amount = 0;
  std::optional<int64_t> units;
  std::optional<int64_t> reissuable;
  std::optional<std::string> assetMemo;
  std::optional<std::string> ipfsHash;
  bool operator==(const TxScriptPubKey&) const = default;

  // Chooses the reading by the members present: "asset", else "reqSigs", else neither.
  static TxScriptPubKey fromScriptPubKey(const JsonValue& json, const std::string& path);
  static TxScriptPubKey fromScriptPubKeyNewAsset(const JsonValue& json, const std::string& path);
  static TxScriptPubKey fromScriptPubKeyTransaction(const JsonValue& json, const std::string& path);
  static TxScriptPubKey fromScriptPubKeyCoinbase(const JsonValue& json, const std::string& path);
};

struct TxVin {
  std::optional<std::string> coinbase;
  std::optional<int64_t> sequence;
  std::optional<std::string> txid;
  std::optional<int64_t> vout;
  std::optional<TxScriptSig> scriptSig;
  bool operator==(const TxVin&) const = default;
};

struct TxVout {
  double value = 0;  // whole coins
  int64_t n = 0;
  TxScriptPubKey scriptPubKey;
  bool operator==(const TxVout&) const = default;
};

struct Tx {
  std::string txid;
  std::string hash;
  int64_t version = 0;
  int64_t size = 0;
  int64_t vsize = 0;
  int64_t locktime = 0;
  std::vector<TxVin> vin;
  std::vector<TxVout> vout;
  std::string hex;
  std::optional<std::string> blockhash;
  std::optional<int64_t> height;
  std::optional<int64_t> confirmations;
  std::optional<int64_t> time;
  std::optional<int64_t> blocktime;
  std::optional<std::string> memo;  // always absent
  bool operator==(const Tx&) const = default;
  // A verbose "blockchain.transaction.get" result; given up, its texts are moved out of it.
  static Tx fromJson(const JsonValue& result);
  static Tx fromJson(JsonValue&& result);
  // fromJson's reading of a result's JSON text that the decoder has checked already (a kept
  // text), made straight from the text without building its values. None where the text
  // holds what this reading leaves to fromJson: a member fromJson would refuse (the error is
  // for it to tell), an escape in a key or in a text that is read, a member read twice, an
  // asset, a number out of range.
  static std::optional<Tx> fromCheckedText(std::string_view text);
};

// Text forms for diagnostic console lines; absent values print as "null".
std::string toString(const ScripthashBalance& balance);
std::string toString(const ScripthashHistory& entry);
std::string toString(const ScripthashUnspent& unspent);
std::string toString(const TxScriptPubKey& key);
std::string toString(const TxVin& vin);
std::string toString(const TxVout& vout);
std::string toString(const Tx& tx);

}  // namespace pellar::electrum
