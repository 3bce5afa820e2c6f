#pragma once

#include <vector>

#include "core/common/bytes.h"

namespace pellar::templates::witness_script_hash {

// A multisig witness: an empty first item, at most threshold signatures (each strict DER
// with a valid hash type byte), and a multisig script as the last item.
bool inputCheck(const std::vector<Bytes>& stack);

}  // namespace pellar::templates::witness_script_hash
