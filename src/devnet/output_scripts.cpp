/*
 * Recognises output scripts and derives a type name or an address from them. keyHashOf and
 * redeemHashOf compare fixed byte positions, and their different lengths keep a script from
 * matching both. typeOf and addressOf try them in turn; parsing is needed only for the data after
 * OP_RETURN.
 */
#include "devnet/output_scripts.h"

#include "core/chain/networks.h"
#include "core/crypto/base58.h"
#include "devnet/script_ops.h"

namespace pellar::devnet::output_scripts {

namespace so = script_ops;

std::optional<Bytes> keyHashOf(ByteView s) {
  // The length is tested first, which keeps the indexes after it in range.
  if (s.size() != 25 || s[0] != so::kOpDup || s[1] != so::kOpHash160 || s[2] != 20 ||
      s[23] != so::kOpEqualVerify || s[24] != so::kOpCheckSig)
    return std::nullopt;
  return Bytes(s.begin() + 3, s.begin() + 23);
}

std::optional<Bytes> redeemHashOf(ByteView s) {
  if (s.size() != 23 || s[0] != so::kOpHash160 || s[1] != 20 || s[22] != so::kOpEqual)
    return std::nullopt;
  return Bytes(s.begin() + 2, s.begin() + 22);
}

bool isOpReturn(ByteView s) {
  return !s.empty() && s[0] == so::kOpReturn;
}

std::optional<size_t> opReturnDataSize(ByteView s) {
  if (!isOpReturn(s)) return std::nullopt;
  auto ops = so::parse(s.subspan(1));
  if (!ops || !so::isPushOnly(*ops)) return std::nullopt;
  size_t total = 0;
  for (const so::Op& op : *ops) total += op.data.size();
  return total;
}

std::string typeOf(ByteView s) {
  if (keyHashOf(s)) return "pubkeyhash";
  if (redeemHashOf(s)) return "scripthash";
  // Tests for a present value, not its size: a lone OP_RETURN holds 0 bytes and is still
  // "nulldata".
  if (opReturnDataSize(s)) return "nulldata";
  return "nonstandard";
}

std::optional<std::string> addressOf(ByteView s) {
  const NetworkType& net = networks::pellar();
  std::optional<Bytes> hash;
  uint8_t version = 0;
  if ((hash = keyHashOf(s))) {
    version = net.pubKeyHash;
  } else if ((hash = redeemHashOf(s))) {
    version = net.scriptHash;
  } else {
    return std::nullopt;
  }
  // One version byte and the 20-byte hash make 21 bytes.
  Bytes payload{version};
  payload.insert(payload.end(), hash->begin(), hash->end());
  return base58check::encode(payload);
}

}  // namespace pellar::devnet::output_scripts
