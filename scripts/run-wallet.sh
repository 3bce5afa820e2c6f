#!/usr/bin/env bash
# Starts what exists of the wallet against a local devnet.
set -euo pipefail
build=${1:-build}
missing=()
[ -x "$build/src/devnet/pellar-devnet" ] || missing+=("pellar-devnet (local chain)")
[ -x "$build/src/host/pellarx" ] || missing+=("pellarx (desktop program)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "Not built yet: ${missing[*]}."
  if [ -x "$build/src/cli/pellarx-cli" ]; then
    echo "Available now: $build/src/cli/pellarx-cli --help"
    "$build/src/cli/pellarx-cli" --help
  fi
  exit 0
fi
