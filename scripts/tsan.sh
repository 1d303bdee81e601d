#!/usr/bin/env bash
# Builds the concurrency tests with ThreadSanitizer in build-tsan and runs
# them with ctest. A concurrency test is every test of a program whose
# tests start threads (label "concurrency", see tests/CMakeLists.txt).
#   scripts/tsan.sh
# ZEL_TSAN_BUILD_DIR overrides the build folder. Packages must be installed
# already (scripts/install-deps.sh). Exits non-zero when a test fails or
# ThreadSanitizer reports a race.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_TSAN_BUILD_DIR:-"$here/build-tsan"}

# No -Werror here: the ASan build holds the code to it, and g++'s value
# range warnings (-Wformat-truncation) differ under -fsanitize=thread.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEL_TSAN=ON -DZEL_WERROR=OFF -DZEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zel_concurrency_tests

# halt_on_error: the first report fails the test that caused it.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=4}
cd "$build"
ctest --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600 -L concurrency
