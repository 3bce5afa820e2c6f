/*
 * Supplies a verbose transaction twice, as JSON text and as the record built by hand, so that
 * tests can compare the reader's result with something it did not produce. The two functions must
 * be edited together: a value changed in one has to change in the other.
 */
#pragma once

// One verbose transaction as a server answers it, and the record it must become.

#include <string>

#include "wallet/electrum/models.h"

namespace pellar::test {

// The txid is pasted into the text unescaped, for both txid and hash, so it must hold no quotes or
// backslashes.
inline std::string verboseTxJson(const std::string& txid) {
  // The inputs cover both kinds, coinbase and spending. Their sequence numbers, 4294967295 and
  // 4294967294, do not fit a signed 32-bit integer.
  return R"({"txid":")" + txid + R"(","hash":")" + txid +
         R"(","version":1,"size":225,"vsize":225,"locktime":0,"time":1700000000,)"
         R"("vin":[{"coinbase":"0101","sequence":4294967295},)"
         R"({"txid":"p0","vout":1,"scriptSig":{"asm":"3044[ALL] 02ab","hex":"4730"},"sequence":4294967294}],)"
         R"("vout":[{"value":0.5,"n":0,"scriptPubKey":{"asm":"OP_DUP OP_HASH160 ab OP_EQUALVERIFY OP_CHECKSIG",)"
         R"("hex":"76a9","reqSigs":1,"type":"pubkeyhash","addresses":["PA"]}},)"
         R"({"value":0.0,"n":1,"scriptPubKey":{"asm":"OP_RETURN 6869","hex":"6a026869","type":"nulldata"}}],)"
         R"("hex":"0100","blockhash":"bh","confirmations":2,"blocktime":1700000100})";
}

inline electrum::Tx expectedTx(const std::string& txid) {
  using namespace electrum;
  // Members without a counterpart in the JSON, such as height and memo, keep their defaults.
  Tx tx;
  tx.txid = txid;
  tx.hash = txid;
  tx.version = 1;
  tx.size = 225;
  tx.vsize = 225;
  tx.locktime = 0;
  tx.time = 1700000000;
  TxVin coinbase;
  coinbase.coinbase = "0101";
  coinbase.sequence = 4294967295;
  TxVin spend;
  spend.txid = "p0";
  spend.vout = 1;
  spend.scriptSig = TxScriptSig{"3044[ALL] 02ab", "4730"};
  spend.sequence = 4294967294;
  tx.vin = {coinbase, spend};
  TxVout pay;
  pay.value = 0.5;
  pay.n = 0;
  pay.scriptPubKey.asm_ = "OP_DUP OP_HASH160 ab OP_EQUALVERIFY OP_CHECKSIG";
  pay.scriptPubKey.hex = "76a9";
  pay.scriptPubKey.type = "pubkeyhash";
  pay.scriptPubKey.reqSigs = 1;
  pay.scriptPubKey.addresses = std::vector<std::string>{"PA"};
  TxVout data;
  // This output's script has neither reqSigs nor addresses in the JSON, so both stay unset here.
  data.value = 0.0;
  data.n = 1;
  data.scriptPubKey.asm_ = "OP_RETURN 6869";
  data.scriptPubKey.hex = "6a026869";
  data.scriptPubKey.type = "nulldata";
  tx.vout = {pay, data};
  tx.hex = "0100";
  tx.blockhash = "bh";
  tx.confirmations = 2;
  tx.blocktime = 1700000100;
  return tx;
}

}  // namespace pellar::test
