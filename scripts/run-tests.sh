#!/usr/bin/env bash
# Runs every test: the core layer in the sanitizer build, everything else in the main build.
set -euo pipefail
build=${1:-build}
asan=${2:-build-asan}
jobs=$(nproc)

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== core tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --test-dir "$asan" --output-on-failure -j "$jobs" -L core

echo "== all other tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE core
