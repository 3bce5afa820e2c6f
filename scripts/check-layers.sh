#!/usr/bin/env bash
# check-layers.sh [SOURCE_DIR]: fails when a layer includes a header of a layer above it.
#   core   may not include base, wallet, ui, cli, devnet or host
#   base   may not include wallet, ui, cli, devnet or host
#   wallet may not include ui, cli, devnet or host
#   devnet may not include wallet, ui, cli or host
#   ui     may not include cli, devnet or host
# and the core includes no Qt header.
# The build runs it (target check_layers), so that such an include fails the build.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root/src"

status=0
check() {
  local layer=$1 forbidden=$2
  local found
  found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($forbidden)/" "$layer" || true)
  if [ -n "$found" ]; then
    echo "$layer includes a layer above it:" >&2
    echo "$found" | sed 's/^/  src\//' >&2
    status=1
  fi
}

check core 'base|wallet|ui|cli|devnet|host'
check base 'wallet|ui|cli|devnet|host'
check wallet 'ui|cli|devnet|host'
check devnet 'wallet|ui|cli|host'
check ui 'cli|devnet|host'

# The core has no Qt at all.
qt=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q[A-Za-z]|qcoro|qt6keychain)' core || true)
if [ -n "$qt" ]; then
  echo "core includes Qt:" >&2
  echo "$qt" | sed 's/^/  src\//' >&2
  status=1
fi
exit $status
