/*
 * Tags scripts and witness stacks with a type name by trying templates in a fixed order; the first
 * match wins. Outputs and inputs that match nothing become DATA_DROP, while an unmatched witness
 * becomes NONSTANDARD.
 */
#include "core/chain/classify.h"

#include "core/chain/script.h"
#include "core/chain/templates/pubkeyhash.h"
#include "core/chain/templates/witness_script_hash.h"
#include "core/chain/templates/witnesspubkeyhash.h"
#include "core/common/error.h"

namespace pellar::classify {

namespace types {
// Built on the first call and then shared; std::less<> lets callers look up a string_view without
// making a string.
const std::map<std::string, std::string, std::less<>>& all() {
  static const std::map<std::string, std::string, std::less<>> map = {
      {"P2SM", std::string(P2SM)},
      {"NONSTANDARD", std::string(NONSTANDARD)},
      {"NULLDATA", std::string(NULLDATA)},
      {"P2PK", std::string(P2PK)},
      {"P2PKH", std::string(P2PKH)},
      {"P2SH", std::string(P2SH)},
      {"P2WPKH", std::string(P2WPKH)},
      {"P2WSH", std::string(P2WSH)},
      {"WITNESS_COMMITMENT", std::string(WITNESS_COMMITMENT)},
      {"DATA_DROP", std::string(DATA_DROP)},
  };
  return map;
}
}  // namespace types

std::string classifyOutput(ByteView script) {
  if (templates::witnesspubkeyhash::outputCheck(script)) return std::string(types::P2WPKH);
  if (templates::pubkeyhash::outputCheck(script)) return std::string(types::P2PKH);
  return std::string(types::DATA_DROP);
}

std::string classifyInput(ByteView scriptSig) {
  auto chunks = script::decompile(scriptSig);
  if (!chunks) throw Error("Invalid script");
  if (templates::pubkeyhash::inputCheck(*chunks)) return std::string(types::P2PKH);
  return std::string(types::DATA_DROP);
}

// The key-hash template is tried first, so a stack that fits both is reported as P2WPKH.
std::string classifyWitness(const std::vector<Bytes>& stack) {
  if (templates::witnesspubkeyhash::inputCheck(stack)) return std::string(types::P2WPKH);
  if (templates::witness_script_hash::inputCheck(stack)) return std::string(types::P2WSH);
  return std::string(types::NONSTANDARD);
}

}  // namespace pellar::classify
