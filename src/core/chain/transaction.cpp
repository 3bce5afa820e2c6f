/*
 * Serialises, parses and hashes transactions, and checks the fields of inputs and outputs as they
 * are constructed. toBuffer is the centre: the id is a hash of its bytes, and hashForSignature
 * edits a clone according to the hash type, serialises that clone and appends the type. toBuffer
 * allocates its buffer from _byteLength before writing, so a field added to one must be added to
 * the other. Fields are public and can change after construction, so toBuffer checks again what it
 * depends on. fromBuffer accepts only bytes that toBuffer would write back unchanged.
 */
#include "core/chain/transaction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <utility>

#include "core/chain/bytes_reader_writer.h"
#include "core/chain/check_types.h"
#include "core/chain/classify.h"
#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/chain/varuint.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"

namespace pellar {
namespace {

constexpr uint32_t kSighashNone = 2;
constexpr uint32_t kSighashSingle = 3;
constexpr uint32_t kSighashAnyoneCanPay = 0x80;

std::string bytesText(ByteView bytes) {
  return hex::encode(bytes);
}

std::string listText(const std::vector<Bytes>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += hex::encode(list[i]);
  }
  return out + "]";
}

template <typename T, typename F>
std::string optionalText(const std::optional<T>& value, F&& render) {
  return value ? render(*value) : std::string("null");
}

// Counts the length prefix as well as the script: 25 script bytes need a one-byte prefix and give
// 26.
size_t scriptSize(const Bytes& script) {
  return static_cast<size_t>(varuint::encodingLength(static_cast<int64_t>(script.size()))) +
         script.size();
}

}  // namespace

// --- Input ---------------------------------------------------------------------------------

Input::Input(Bytes hash_, int64_t index_, int64_t sequence_, Bytes script_,
             std::vector<Bytes> witness_) {
  if (hash_.size() != 32) throw Error("Invalid input hash");
  // The checks run on the 64-bit arguments before they are narrowed, so -1 or 2^32 is refused
  // instead of wrapping to a valid-looking 32-bit number.
  if (!check_types::isUint(index_, 32)) throw Error("Invalid input index");
  if (!check_types::isUint(sequence_, 32)) throw Error("Invalid input sequence");
  hash = std::move(hash_);
  index = static_cast<uint32_t>(index_);
  sequence = static_cast<uint32_t>(sequence_);
  script = std::move(script_);
  witness = std::move(witness_);
  if (!witness.empty()) signScript = witness.back();
}

bool Input::isWitness() const {
  return !witness.empty() || prevOutType == classify::types::P2WPKH ||
         prevOutType == classify::types::P2WSH;
}

bool Input::isComplete() const {
  // The test is equality: with a threshold of 2, one signature is too few and two complete the
  // input. TransactionBuilder::sign refuses to add another from then on.
  return signatures.size() == static_cast<size_t>(threshold.value_or(1));
}

void Input::addSignature(InputSignature signature) {
  signatures.push_back(std::move(signature));
  isSigned = true;
}

std::string Input::toString() const {
  std::vector<Bytes> sigs;
  for (const InputSignature& s : signatures) sigs.push_back(s.encode());
  std::ostringstream out;
  out << "Input{hash: " << bytesText(hash) << ", index: " << index << ", sequence: " << sequence
      << ", value: " << optionalText(value, [](int64_t v) { return std::to_string(v); })
      << ", script: " << bytesText(script) << ", signScript: " << bytesText(signScript)
      << ", prevOutScript: "
      << optionalText(prevOutScript, [](const Bytes& b) { return bytesText(b); })
      << ", pubkeys: " << listText(pubkeys) << ", signatures: " << listText(sigs)
      << ", witness: " << listText(witness)
      << ", prevOutType: " << optionalText(prevOutType, [](const std::string& t) { return t; })
      << "}";
  return out.str();
}

// --- Output --------------------------------------------------------------------------------

Output::Output(Bytes script_, std::optional<int64_t> value_, std::optional<Bytes> valueBuffer_) {
  // An absent value passes, because blankOutput carries only a buffer. An output with neither is
  // caught later, in toBuffer.
  if (value_ && !check_types::isSatoshi(*value_)) throw Error("Invalid ouput value");
  if (valueBuffer_ && valueBuffer_->size() != 8) throw Error("Invalid output value buffer");
  script = std::move(script_);
  value = value_;
  valueBuffer = std::move(valueBuffer_);
}

std::string Output::toString() const {
  std::ostringstream out;
  out << "Output{script: " << bytesText(script)
      << ", value: " << optionalText(value, [](int64_t v) { return std::to_string(v); })
      << ", valueBuffer: " << optionalText(valueBuffer, [](const Bytes& b) { return bytesText(b); })
      << ", pubkeys: " << listText(pubkeys) << ", signatures: " << listText(signatures) << "}";
  return out.str();
}

// --- constants -----------------------------------------------------------------------------

namespace transaction {

const Bytes& emptyScript() {
  static const Bytes value;
  return value;
}

const std::vector<Bytes>& emptyWitness() {
  static const std::vector<Bytes> value;
  return value;
}

const Bytes& valueUint64Max() {
  static const Bytes value = hex::decode("ffffffffffffffff");
  return value;
}

const Output& blankOutput() {
  // The amount goes in as raw bytes because 2^64-1 fits neither the signed value field nor the
  // range the constructor accepts.
  static const Output value(emptyScript(), std::nullopt, valueUint64Max());
  return value;
}

const Bytes& one() {
  static const Bytes value =
      hex::decode("0000000000000000000000000000000000000000000000000000000000000001");
  return value;
}

}  // namespace transaction

// --- Transaction ---------------------------------------------------------------------------

Transaction::Transaction() : Transaction(currentTime()) {}

Transaction::Transaction(uint32_t time_) : time(time_) {}

uint32_t Transaction::currentTime() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // 1,499 ms gives 1 and 1,500 ms gives 2, so the result can be up to half a second ahead of the
  // clock.
  return static_cast<uint32_t>(std::llround(static_cast<double>(ms) / 1000.0));
}

size_t Transaction::addInput(Bytes hash, int64_t index, std::optional<int64_t> sequence,
                             std::optional<Bytes> script) {
  // If Input's constructor throws, nothing is appended and the existing positions stay valid.
  inputs.emplace_back(std::move(hash), index, sequence.value_or(Input::kDefaultSequence),
                      script ? std::move(*script) : transaction::emptyScript(),
                      transaction::emptyWitness());
  return inputs.size() - 1;
}

size_t Transaction::addOutput(Bytes script, int64_t value) {
  outputs.emplace_back(std::move(script), value);
  return outputs.size() - 1;
}

bool Transaction::hasWitnesses() const {
  return std::any_of(inputs.begin(), inputs.end(), [](const Input& in) { return in.isWitness(); });
}

size_t Transaction::_byteLength() const {
  // The fixed 12 bytes are version, time and lock time. Each input adds 40 for hash, index and
  // sequence, and each output adds 8 for the amount. One input with an empty script and one output
  // with a 25-byte script give 12 + 1 + 1 + 41 + 34 = 89.
  size_t size = 12;
  size += static_cast<size_t>(varuint::encodingLength(static_cast<int64_t>(inputs.size())));
  size += static_cast<size_t>(varuint::encodingLength(static_cast<int64_t>(outputs.size())));
  for (const Input& in : inputs) size += 40 + scriptSize(in.script);
  for (const Output& out : outputs) size += 8 + scriptSize(out.script);
  return size;
}

size_t Transaction::weight() const {
  return 3 * _byteLength() + _byteLength();
}

size_t Transaction::virtualSize() const {
  // Witness data is not part of the serialisation, so this comes back to _byteLength: for 89 bytes
  // the weight is 356, and 359 / 4 rounds down to 89. hashForSignature relies on that equality.
  return (weight() + 3) / 4;
}

Bytes Transaction::toBuffer() const {
  Bytes buffer(_byteLength());
  BytesReaderWriter writer(buffer);
  writer.writeUInt32(static_cast<uint32_t>(version));
  writer.writeUInt32(time);
  writer.writeVarInt(static_cast<int64_t>(inputs.size()));
  for (const Input& in : inputs) {
    // A default-constructed Input has an empty hash. Writing one of the wrong length would shift
    // every later field and no longer match the allocated size.
    if (in.hash.size() != 32) throw Error("Invalid input hash");
    writer.writeSlice(in.hash);
    writer.writeUInt32(in.index);
    writer.writeVarInt(static_cast<int64_t>(in.script.size()));
    writer.writeSlice(in.script);
    writer.writeUInt32(in.sequence);
  }
  writer.writeVarInt(static_cast<int64_t>(outputs.size()));
  for (const Output& out : outputs) {
    if (out.valueBuffer) {
      writer.writeSlice(*out.valueBuffer);
    } else if (out.value) {
      writer.writeUInt64(static_cast<uint64_t>(*out.value));
    } else {
      // Writing a made-up amount would move coins nobody chose to move.
      throw Error("Invalid ouput value");
    }
    writer.writeVarInt(static_cast<int64_t>(out.script.size()));
    writer.writeSlice(out.script);
  }
  writer.writeUInt32(locktime);
  return buffer;
}

std::string Transaction::toHex() const {
  return hex::encode(toBuffer());
}

Transaction Transaction::clone(const Transaction& source) {
  Transaction copy(source.time);
  copy.version = source.version;
  copy.locktime = 0;
  copy.inputs.reserve(source.inputs.size());
  for (const Input& in : source.inputs) {
    // Starts from a default Input, so the constructor's checks do not run here and an unset hash
    // is only noticed by toBuffer. Witness, prevOutType and signScript stay at their defaults,
    // which is why TransactionBuilder::build fills in the type and witness itself.
    Input next;
    next.hash = in.hash;
    next.index = in.index;
    next.script = in.script;
    next.sequence = in.sequence;
    next.prevOutScript = in.prevOutScript;
    next.pubkeys = in.pubkeys;
    next.signatures = in.signatures;
    copy.inputs.push_back(std::move(next));
  }
  copy.outputs.reserve(source.outputs.size());
  for (const Output& out : source.outputs) {
    Output next;
    next.script = out.script;
    next.value = out.value;
    next.valueBuffer = out.valueBuffer;
    copy.outputs.push_back(std::move(next));
  }
  return copy;
}

Bytes Transaction::hashForSignature(size_t inIndex, ByteView prevOutScript,
                                    uint32_t hashType) const {
  if (inIndex >= inputs.size()) return transaction::one();

  auto chunks = script::decompile(prevOutScript);
  if (!chunks) throw Error("Invalid script");
  // Only chunks that are opcodes are compared, so a byte of the same value inside pushed data
  // stays in the script.
  std::erase_if(*chunks, [](const script::Chunk& c) {
    return c.isOpcode() && c.opcode() == opcodes::OP_CODESEPARATOR;
  });
  const Bytes ourScript = script::compile(*chunks);

  Transaction txTmp = clone(*this);
  // The low five bits choose how outputs are covered, and the 0x80 bit is tested separately below.
  // For 0x83 the base is 3, single, and the input list is also reduced to one.
  const uint32_t base = hashType & 0x1F;
  if (base == kSighashNone) {
    // With no outputs and the other sequences zeroed, outputs and those sequences can change later
    // without altering this hash.
    txTmp.outputs.clear();
    for (size_t i = 0; i < txTmp.inputs.size(); ++i)
      if (i != inIndex) txTmp.inputs[i].sequence = 0;
  } else if (base == kSighashSingle) {
    // This must come before the resize, which would otherwise grow the list with an output that
    // has no amount and make toBuffer throw. For inIndex 1 and three outputs, output 0 becomes
    // blank, output 1 is kept and output 2 is dropped.
    if (inIndex >= outputs.size()) return transaction::one();
    txTmp.outputs.resize(inIndex + 1);
    for (size_t i = 0; i < inIndex; ++i) txTmp.outputs[i] = transaction::blankOutput();
    for (size_t i = 0; i < txTmp.inputs.size(); ++i)
      if (i != inIndex) txTmp.inputs[i].sequence = 0;
  }

  if (hashType & kSighashAnyoneCanPay) {
    // The input is moved out before the list is cleared, and inIndex no longer applies afterwards.
    // Since the hash then covers this input alone, others can be added later, which
    // canModifyInputs in the builder depends on.
    Input only = std::move(txTmp.inputs[inIndex]);
    only.script = ourScript;
    txTmp.inputs.clear();
    txTmp.inputs.push_back(std::move(only));
  } else {
    // Input scripts hold the signatures, so a hash cannot cover their final content. All are
    // emptied first, then the signed input gets the script being committed to; in the other order
    // it would be wiped too.
    for (Input& in : txTmp.inputs) in.script = transaction::emptyScript();
    txTmp.inputs[inIndex].script = ourScript;
  }

  Bytes preimage = txTmp.toBuffer();
  // virtualSize equals the serialised length, so this adds exactly four bytes for the hash type.
  // An 89-byte serialisation grows to 93, and type 1 is written at offset 89 as 01 00 00 00.
  preimage.resize(txTmp.virtualSize() + 4);
  BytesReaderWriter tail(preimage, preimage.size() - 4);
  tail.writeUInt32(hashType);
  return crypto::hash256(preimage);
}

Bytes Transaction::signatureHash(size_t inIndex, const Input& input, uint32_t hashType) const {
  // signScript is taken from the input passed in, not from inputs[inIndex], because the builder
  // keeps signing data in its own records and not in the transaction.
  return hashForSignature(inIndex, input.signScript, hashType);
}

bool Transaction::isCoinbaseHash(ByteView hash) {
  // Without the length check an empty hash would count as all zero, since all_of is true for an
  // empty range.
  if (hash.size() != 32) throw Error("Invalid hash");
  return std::all_of(hash.begin(), hash.end(), [](uint8_t b) { return b == 0; });
}

Bytes Transaction::getHash() const {
  return crypto::hash256(toBuffer());
}

std::string Transaction::getId() const {
  Bytes hash = getHash();
  std::reverse(hash.begin(), hash.end());
  return hex::encode(hash);
}

Transaction Transaction::fromBuffer(ByteView bytes) {
  BytesReader reader(bytes);
  // A count or length read back must be the one toBuffer would write, so that the bytes
  // (and with them the transaction id) survive a round trip.
  auto readLength = [&reader]() -> size_t {
    const size_t before = reader.offset();
    const uint64_t value = reader.readVarInt();
    // Each counted item takes at least one byte, so a count above the bytes left cannot be met and
    // is refused before any loop starts. The RangeError leaves fromBuffer as the "truncated"
    // error. The kMax test also keeps the signed cast below in range.
    if (value > static_cast<uint64_t>(varuint::kMax) || value > reader.remaining())
      throw RangeError();
    // Compares the bytes consumed with the shortest form: 5 written as fd 05 00 takes three bytes
    // where one is enough, and is refused.
    if (reader.offset() - before !=
        static_cast<size_t>(varuint::encodingLength(static_cast<int64_t>(value))))
      throw Error("Invalid transaction: non-canonical length");
    return static_cast<size_t>(value);
  };

  try {
    Transaction tx(0u);
    tx.version = static_cast<int32_t>(reader.readUInt32());
    tx.time = reader.readUInt32();
    const size_t inputCount = readLength();
    for (size_t i = 0; i < inputCount; ++i) {
      Bytes hash = reader.readSlice(32);
      const uint32_t index = reader.readUInt32();
      Bytes script = reader.readSlice(readLength());
      const uint32_t sequence = reader.readUInt32();
      tx.inputs.emplace_back(std::move(hash), index, sequence, std::move(script));
    }
    const size_t outputCount = readLength();
    for (size_t i = 0; i < outputCount; ++i) {
      const uint64_t value = reader.readUInt64();
      // The comparison is made while the amount is still unsigned. Eight 0xFF bytes, as
      // blankOutput writes them, would turn into -1 after the cast.
      if (value > static_cast<uint64_t>(check_types::satoshiMax))
        throw Error("Invalid ouput value");
      Bytes script = reader.readSlice(readLength());
      tx.outputs.emplace_back(std::move(script), static_cast<int64_t>(value));
    }
    tx.locktime = reader.readUInt32();
    if (reader.remaining() != 0) throw Error("Invalid transaction: unexpected data after the end");
    return tx;
  } catch (const RangeError&) {
    throw Error("Invalid transaction: truncated");
  }
}

Transaction Transaction::fromHex(std::string_view text) {
  return fromBuffer(hex::decode(text));
}

std::string Transaction::toString() const {
  std::string out;
  for (const Input& in : inputs) out += in.toString();
  for (const Output& o : outputs) out += o.toString();
  return out;
}

}  // namespace pellar
