#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/bytes.h"

namespace pellar::classify {

// Script type names, by type key. Inputs and outputs are tagged with the name.
namespace types {
inline constexpr std::string_view P2SM = "multisig";
inline constexpr std::string_view NONSTANDARD = "nonstandard";
inline constexpr std::string_view NULLDATA = "nulldata";
inline constexpr std::string_view P2PK = "pubkey";
inline constexpr std::string_view P2PKH = "pubkeyhash";
inline constexpr std::string_view P2SH = "scripthash";
inline constexpr std::string_view P2WPKH = "witnesspubkeyhash";
inline constexpr std::string_view P2WSH = "witnessscripthash";
inline constexpr std::string_view WITNESS_COMMITMENT = "witnesscommitment";
inline constexpr std::string_view DATA_DROP = "datadrop";

// Every key ("P2SM", "NONSTANDARD", ...) with its name.
const std::map<std::string, std::string, std::less<>>& all();
}  // namespace types

// "witnesspubkeyhash" or "pubkeyhash" by the output templates; "datadrop" for every other
// script (OP_RETURN and pay-to-script-hash scripts included).
std::string classifyOutput(ByteView script);

// "pubkeyhash" when the input script is a signature and a public key, else "datadrop".
// Throws Error("Invalid script") when the script does not decompile.
std::string classifyInput(ByteView scriptSig);

// "witnesspubkeyhash", "witnessscripthash" or "nonstandard".
std::string classifyWitness(const std::vector<Bytes>& stack);

}  // namespace pellar::classify
