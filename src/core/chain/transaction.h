#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chain/input_signature.h"
#include "core/common/bytes.h"

namespace pellar {

// One input of a transaction. The same record carries what the transaction builder needs
// to sign it (the fields below the line); the serialisation reads only the fields above.
struct Input {
  static constexpr uint32_t kDefaultSequence = 0xFFFFFFFF;

  // An input with nothing set: the builder's record before signing prepares it.
  Input() = default;
  // Throws Error("Invalid input hash") unless hash is 32 bytes, Error("Invalid input index")
  // and Error("Invalid input sequence") unless index and sequence are 0..2^32-1. A non-empty
  // witness also becomes the signScript (its last item).
  Input(Bytes hash, int64_t index, int64_t sequence = kDefaultSequence, Bytes script = {},
        std::vector<Bytes> witness = {});

  Bytes hash;  // previous transaction id in internal byte order (the txid reversed)
  uint32_t index = 0;
  uint32_t sequence = kDefaultSequence;
  Bytes script;                // input script; empty until signed
  std::vector<Bytes> witness;  // always empty for the transactions this wallet makes
  // ---
  std::optional<int64_t> value;            // value of the spent output
  std::optional<Bytes> prevOutScript;      // output script of the spent output
  std::optional<std::string> prevOutType;  // a script type name (classify::types)
  Bytes signScript;                        // the script the signature hash commits to
  std::vector<Bytes> pubkeys;              // keys that may sign this input
  std::vector<InputSignature> signatures;
  std::optional<int> threshold;                 // signatures needed; none means 1
  std::optional<std::vector<Bytes>> inputData;  // data pieces a data-drop input reveals
  bool isSigned = false;

  // A non-empty witness, or prevOutType "witnesspubkeyhash" or "witnessscripthash".
  bool isWitness() const;
  // As many signatures as the threshold (1 when none).
  bool isComplete() const;
  // Appends the signature and marks the input signed.
  void addSignature(InputSignature signature);

  // "Input{hash: ..., index: ..., ...}" for diagnostics.
  std::string toString() const;
};

struct Output {
  Output() = default;
  // Throws Error("Invalid ouput value") unless the value is 0..satoshiMax, and
  // Error("Invalid output value buffer") unless a value buffer is 8 bytes.
  Output(Bytes script, std::optional<int64_t> value, std::optional<Bytes> valueBuffer = {});

  Bytes script;
  std::optional<int64_t> value;      // smallest units
  std::optional<Bytes> valueBuffer;  // 8 raw bytes written instead of value when present
  std::vector<Bytes> pubkeys;        // carried, never read
  std::vector<Bytes> signatures;     // carried, never read

  // "Output{script: ..., value: ..., ...}" for diagnostics.
  std::string toString() const;
};

namespace transaction {
// Zero bytes.
const Bytes& emptyScript();
// An empty witness stack.
const std::vector<Bytes>& emptyWitness();
// Eight 0xFF bytes.
const Bytes& valueUint64Max();
// An output with an empty script and valueUint64Max as its value buffer.
const Output& blankOutput();
// 31 zero bytes then 0x01: the signature hash of an input that has nothing to sign.
const Bytes& one();
}  // namespace transaction

// A transaction of the Pellar chain: the legacy Bitcoin-style format with a 32-bit time
// after the version. Layout (little-endian):
//   version u32 | time u32 | input count varint |
//   per input: hash 32 | index u32 | script length varint | script | sequence u32 |
//   output count varint | per output: value u64 | script length varint | script |
//   lock time u32
class Transaction {
 public:
  // Version 1, time now (see currentTime), lock time 0, no inputs or outputs.
  Transaction();
  // The same with the given time.
  explicit Transaction(uint32_t time);

  // Seconds since 1970 from the wall clock: milliseconds / 1000, rounded half away from zero.
  static uint32_t currentTime();

  int32_t version = 1;
  uint32_t time = 0;
  uint32_t locktime = 0;
  std::vector<Input> inputs;
  std::vector<Output> outputs;

  // Appends an input (sequence 0xFFFFFFFF and an empty script by default) and returns its
  // position; Input's checks apply.
  size_t addInput(Bytes hash, int64_t index, std::optional<int64_t> sequence = std::nullopt,
                  std::optional<Bytes> script = std::nullopt);
  // Appends an output and returns its position; Output's checks apply.
  size_t addOutput(Bytes script, int64_t value);

  // Whether any input is a witness input (never for transactions this wallet makes).
  bool hasWitnesses() const;

  // The serialised bytes. Throws Error("Invalid input hash") for an input whose hash is not
  // 32 bytes and Error("Invalid ouput value") for an output with neither value nor buffer.
  Bytes toBuffer() const;
  std::string toHex() const;

  // Size of toBuffer().
  size_t _byteLength() const;
  size_t weight() const;       // 4 * _byteLength
  size_t virtualSize() const;  // _byteLength

  // Legacy signature hash of input inIndex committing to prevOutScript (OP_CODESEPARATORs
  // removed) with hashType. transaction::one() when inIndex is past the inputs, or, for
  // SIGHASH_SINGLE, past the outputs. Throws Error("Invalid script") when prevOutScript does
  // not decompile.
  Bytes hashForSignature(size_t inIndex, ByteView prevOutScript, uint32_t hashType) const;
  // hashForSignature over the input's signScript.
  Bytes signatureHash(size_t inIndex, const Input& input, uint32_t hashType) const;

  // A copy as the signature hash uses it: version, time, and per input hash, index, script,
  // sequence, prevOutScript, pubkeys and signatures; per output script, value and value
  // buffer. Lock time 0; nothing else is carried over.
  static Transaction clone(const Transaction& transaction);

  // All 32 bytes zero. Throws Error("Invalid hash") unless the hash is 32 bytes.
  static bool isCoinbaseHash(ByteView hash);

  // hash256 of the serialisation (internal byte order).
  Bytes getHash() const;
  // The transaction id: getHash() reversed, as lower-case hex.
  std::string getId() const;

  // The inverse of toBuffer. Throws Error("Invalid transaction: truncated") when the bytes
  // end early, Error("Invalid transaction: unexpected data after the end") when bytes are
  // left over, Error("Invalid transaction: non-canonical length") for a count or length not
  // written in its shortest form, and Output's Error("Invalid ouput value") for a value above
  // the coin's supply.
  static Transaction fromBuffer(ByteView bytes);
  // fromBuffer of hex text; Error("Invalid hex") for text that is not hex.
  static Transaction fromHex(std::string_view hex);

  // The texts of all inputs followed by those of all outputs, for diagnostics.
  std::string toString() const;
};

}  // namespace pellar
