#pragma once

#include <string_view>

#include "core/chain/networks.h"
#include "core/common/bytes.h"

namespace pellar::address {

// The output script that pays an address of the network.
//
// A base58check address gives a P2PKH script (version network.pubKeyHash, 20-byte hash,
// else Error("Invalid P2PKH public key hash length")) or a P2SH script (version
// network.scriptHash, else Error("Invalid version or Network mismatch"); 20-byte hash, else
// Error("Invalid P2SH script hash length")).
// Any other text is read as a segwit address; when that fails too the error is
// Error(address + " has no matching Script"). A segwit address must carry network.bech32
// (Error("Invalid prefix or Network mismatch")), witness version 0 (Error("Invalid address
// version")) and a 20- or 32-byte program (Error("The bech32 witness program is not the
// correct size")). The segwit decoder knows only foreign human-readable parts, so in effect
// only base58 addresses of the network turn into scripts.
Bytes addressToOutputScript(std::string_view address, const NetworkType& network);

// Whether addressToOutputScript succeeds.
bool validateAddress(std::string_view address, const NetworkType& network);

}  // namespace pellar::address
