#!/usr/bin/env bash
# Sets up a fresh machine (as root) and runs every test: installs the Debian
# packages, builds with AddressSanitizer, UndefinedBehaviorSanitizer and
# -Werror, and runs the whole suite with ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_TEST_BUILD_DIR:-"$here/build-asan"}

bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_SANITIZE=ON -DZEL_WERROR=ON -DZEL_BUILD_BENCH=OFF

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
