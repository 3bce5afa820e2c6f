#pragma once

#include <optional>
#include <string>

#include "core/common/bytes.h"

// The kinds of output script the node tells apart, by their exact templates.
namespace pellar::devnet::output_scripts {

// The 20-byte key hash of OP_DUP OP_HASH160 <20> OP_EQUALVERIFY OP_CHECKSIG.
std::optional<Bytes> keyHashOf(ByteView script);
// The 20-byte script hash of OP_HASH160 <20> OP_EQUAL.
std::optional<Bytes> redeemHashOf(ByteView script);
// Starts with OP_RETURN.
bool isOpReturn(ByteView script);
// Bytes pushed after OP_RETURN, or none when anything but pushes follows.
std::optional<size_t> opReturnDataSize(ByteView script);

// "pubkeyhash", "scripthash", "nulldata" or "nonstandard".
std::string typeOf(ByteView script);
// The address an output pays on the Pellar network, or none for other scripts.
std::optional<std::string> addressOf(ByteView script);

}  // namespace pellar::devnet::output_scripts
