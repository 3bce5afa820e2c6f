/*
 * Turns an address text into the script that pays it, or throws an Error naming the reason.
 * Base58check is tried first, and segwit is read only when that decoding fails. The version byte
 * or the prefix ties the address to the given network, and validateAddress runs the same path and
 * reduces the outcome to true or false.
 */
#include "core/chain/address.h"

#include <exception>
#include <optional>
#include <string>

#include "core/chain/bech32/segwit.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/payments/p2sh.h"
#include "core/chain/payments/p2wpkh.h"
#include "core/chain/payments/p2wsh.h"
#include "core/common/error.h"
#include "core/crypto/base58.h"

namespace pellar::address {

Bytes addressToOutputScript(std::string_view address, const NetworkType& network) {
  std::optional<Bytes> payload;
  // A failure here only means the text is not base58check. Once it does decode, later errors are
  // final and segwit is not tried.
  try {
    payload = base58check::decode(address);
  } catch (const Error&) {
  }

  if (payload) {
    // Keeps the read of byte 0 below within bounds.
    if (payload->empty()) throw Error("Invalid version or Network mismatch");
    const uint8_t version = (*payload)[0];
    Bytes hash(payload->begin() + 1, payload->end());
    if (version == network.pubKeyHash) return payments::P2PKH(std::move(hash)).outputScript();
    if (version != network.scriptHash) throw Error("Invalid version or Network mismatch");
    return payments::P2SH(std::move(hash)).outputScript();
  }

  std::optional<segwit::Segwit> decoded;
  try {
    decoded = segwit::SegwitCodec::decode(address);
  } catch (const Error&) {
    throw Error(std::string(address) + " has no matching Script");
  }
  if (decoded->hrp != network.bech32) throw Error("Invalid prefix or Network mismatch");
  if (decoded->version != 0) throw Error("Invalid address version");
  // The program's length alone selects the script kind: 20 bytes for P2WPKH, 32 for P2WSH.
  if (decoded->program.size() == 20) return payments::P2WPKH(decoded->program).outputScript();
  if (decoded->program.size() == 32) return payments::P2WSH(decoded->program).outputScript();
  throw Error("The bech32 witness program is not the correct size");
}

bool validateAddress(std::string_view address, const NetworkType& network) {
  try {
    addressToOutputScript(address, network);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pellar::address
