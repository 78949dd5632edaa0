#!/usr/bin/env bash
# Installs what is missing, builds Vantor and runs the whole test suite:
# the normal build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the server and threading tests under
# ThreadSanitizer, and the Windows build under Wine.
#
# The normal and Windows stages build every target; the sanitizer stages
# build only what their tests run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

stage_start=$SECONDS
stage() {
    if [ -n "${stage_name:-}" ]; then
        printf '=== %s: %d s\n' "$stage_name" $((SECONDS - stage_start))
    fi
    stage_name="$*" stage_start=$SECONDS
    [ -z "$stage_name" ] || printf '\n=== %s\n' "$stage_name"
}
trap 'stage ""' EXIT

stage "normal build"
scripts/build.sh default
ctest --preset default

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh asan --tests
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --preset asan

stage "ThreadSanitizer (server and threading tests)"
scripts/build.sh tsan --tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" ctest --preset tsan

stage "Windows build under Wine"
scripts/build.sh windows-cross
rm -rf build/windows/wineprefix
ctest --preset windows-cross
