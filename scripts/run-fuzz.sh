#!/usr/bin/env bash
# run-fuzz.sh BUILD SECONDS: each libFuzzer target for SECONDS on its corpus. New inputs go
# to a scratch folder, so that the corpora in the repository change only by hand.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pellar-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {
  local topic=$1 target=$2 corpus=$3
  echo "== $target for ${seconds}s on ${corpus#$root/}"
  mkdir -p "$scratch/$target"
  "$build/fuzz/$topic/$target" -max_total_time="$seconds" -print_final_stats=1 \
    "$scratch/$target" "$corpus" 2>&1 | tail -n 4
  # libFuzzer leaves crash-* files where it runs and exits non-zero on a finding.
  return "${PIPESTATUS[0]}"
}

cd "$scratch"
run iso fuzz_iso_payload "$root/fuzz/iso/corpus"
run json fuzz_json_decoder "$root/fuzz/json/corpus"
run store fuzz_store_box_load "$root/tests/data/vectors/box"
