#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in the
# normal build (build/), then in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/). SANITIZE=0 skips the second pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

run_suite() {
    (cd "$1" && ctest --output-on-failure -j"$(nproc)")
}

echo "== normal build"
scripts/build.sh -DKRY2NC_WERROR=ON
run_suite "${BUILD_DIR:-build}"

if [[ "${SANITIZE:-1}" != 0 ]]; then
    echo "== sanitizer build (address, undefined)"
    BUILD_DIR=build-asan scripts/build.sh -DKRY2NC_SANITIZE=ON -DKRY2NC_WERROR=ON
    # Any sanitizer report fails the test that caused it.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    run_suite build-asan
fi
