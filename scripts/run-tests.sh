#!/usr/bin/env bash
# Runs every test: the core, wallet and ui layers in the sanitizer build, then everything but
# the core in the main build (the wallet and ui tests again, at -O2, where g++ 12's coroutine
# faults show, and with the measurements that only mean something without the sanitizers).
set -euo pipefail
build=${1:-build}
asan=${2:-build-asan}
jobs=$(nproc)
here=$(cd "$(dirname "$0")" && pwd)

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan.supp}

echo "== core, wallet and ui tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
# The screenshot program of the shell screens is for a person to look at; it runs below.
ctest --test-dir "$asan" --output-on-failure -j "$jobs" -L '^(core|wallet|ui)$' -LE screenshots

echo "== all tests but the core's"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE core
