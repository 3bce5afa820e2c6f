/*
 * Recognizes a multisig witness by shape: the last item is parsed as the script, and its threshold
 * limits the signatures before it. No signature is verified against a key.
 */
#include "core/chain/templates/witness_script_hash.h"

#include <optional>

#include "core/chain/payments/multisig.h"
#include "core/chain/script.h"
#include "core/common/error.h"

namespace pellar::templates::witness_script_hash {

bool inputCheck(const std::vector<Bytes>& stack) {
  // OP_CHECKMULTISIG pops one extra stack item, which is the empty one here.
  if (stack.size() <= 1 || !stack.front().empty()) return false;
  std::optional<payments::MultisigScript> multisig;
  try {
    multisig = payments::MultisigScript::fromScriptBytes(stack.back());
  } catch (const Error&) {
    return false;
  }
  // The 2 counts the empty item and the script, so 2-of-3 allows up to 4 items; fewer signatures
  // also pass.
  if (stack.size() > static_cast<size_t>(multisig->threshold()) + 2) return false;
  for (size_t i = 1; i + 1 < stack.size(); ++i) {
    const Bytes& item = stack[i];
    if (item.empty()) return false;
    const int hashType = item.back() & ~0x80;
    if (hashType < 1 || hashType > 3) return false;
    if (!script::bip66check(ByteView(item).first(item.size() - 1))) return false;
  }
  return true;
}

}  // namespace pellar::templates::witness_script_hash
