#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/chain/ecpair.h"
#include "core/chain/input_signature.h"
#include "core/chain/networks.h"
#include "core/chain/transaction.h"
#include "core/common/bytes.h"

namespace pellar {

// Assembles a transaction from previous outputs and payment outputs, signs its inputs and
// hands out the finished copy. Used once: construct, add inputs and outputs, sign every
// input, build. After a SIGHASH_ALL signature no input or output may be added.
class TransactionBuilder {
 public:
  // Largest accepted fee rate, in smallest units per virtual byte.
  static constexpr int64_t maximumFeeRate = 2500;

  // An empty builder whose transaction has version 2 and the current time. The network is
  // kept by identity: every signing key must carry this same object.
  explicit TransactionBuilder(const NetworkType& network);
  // The same with a fixed transaction time.
  TransactionBuilder(const NetworkType& network, uint32_t time);

  void setVersion(int32_t version);

  // Spends output vout of the transaction with id txHash (hex, display order). Returns the
  // input's position. Throws Error("No, this would invalidate signatures") when an input
  // already carries a signature without SIGHASH_ANYONECANPAY, Error("txHash invalid") for
  // text that is not hex, Error("Invalid hash") unless it is 32 bytes,
  // Error("coinbase inputs not supported") for 32 zero bytes, and
  // Error("Duplicate TxOut: <hash hex>:<vout>") for an outpoint already spent here.
  size_t addInput(std::string_view txHash, int64_t vout,
                  std::optional<int64_t> sequence = std::nullopt);

  // Pays `value` to an address of the network (address::addressToOutputScript's errors pass
  // through) or to an output script. Throws Error("No, this would invalidate signatures")
  // when a signature commits to the outputs. Returns the output's position.
  size_t addOutput(std::string_view address, int64_t value);
  size_t addOutput(ByteView scriptPubKey, int64_t value);

  // An OP_RETURN output of value 0 carrying `data`; Error("Too much data, max OP_RETURN size
  // is 80") for more than the network's limit.
  size_t addNullOutput(ByteView data);

  // Signs input vin with SIGHASH_ALL. Without a redeem script the input pays to the key's
  // public-key hash; with dataScript and redeemScript it spends a data-drop output, revealing
  // the pieces of dataScript; with a redeem script alone it spends a multisig
  // pay-to-script-hash output. Throws Error with "Inconsistent network", "No input at index:
  // <vin>", "Transaction needs outputs", "Can't sign a complete transaction input", "Key pair
  // cannot sign for this input", "Require previous output value for witness inputs", in that
  // order, or the redeem script's own parse errors.
  void sign(const ECPair& keyPair, size_t vin,
            const std::optional<std::vector<Bytes>>& dataScript = std::nullopt,
            const std::optional<Bytes>& redeemScript = std::nullopt);

  // The finished transaction with every input script written, as a copy (the builder keeps
  // its own unchanged). Throws Error("Transaction has no inputs"), Error("Transaction has no
  // outputs"), Error("Transaction is not complete") while an input lacks signatures, and
  // Error("Transaction has absurd fees") above maximumFeeRate.
  Transaction build() const;

  const NetworkType& network() const { return *network_; }
  // The transaction under construction (input scripts empty until build).
  const Transaction& transaction() const { return tx_; }
  // What signing recorded for each input, in input order.
  const std::vector<Input>& inputs() const { return inputs_; }

 private:
  bool canModifyInputs() const;
  bool canModifyOutputs() const;
  std::vector<Bytes> orderedEncodedSignatures(size_t vin, const Input& input) const;

  const NetworkType* network_;
  std::vector<Input> inputs_;
  Transaction tx_;
  std::set<std::string> spentOutpoints_;
};

}  // namespace pellar
