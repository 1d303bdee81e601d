#!/usr/bin/env bash
# Sets up a fresh machine (as root) and runs every check, in four stages:
#  1. asan:  builds with AddressSanitizer, UndefinedBehaviorSanitizer and
#            -Werror in build-asan and runs the whole suite with ctest;
#  2. demo:  the main job as a smoke test (scripts/demo.sh --check on the
#            asan build, at most 10 minutes): the whole system runs, the
#            alerts arrive, everything it started stops;
#  3. tsan:  scripts/tsan.sh, the concurrency tests under ThreadSanitizer;
#  4. fuzz:  scripts/fuzz.sh, every fuzz target for ZEL_FUZZ_SECONDS
#            seconds (default 30; 0 runs the seed corpora only), from a
#            fixed seed (ZEL_FUZZ_SEED, default 1) so a failure here can be
#            repeated; open-ended fuzzing runs scripts/fuzz.sh without one.
# Every stage runs even when an earlier one failed. The output ends with one
# line per stage and a last line "N passed, M failed" that counts the tests
# of both ctest runs and the fuzz targets (a stage that fails before it can
# count, a build for example, counts as one failure). Exits non-zero when
# anything failed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_TEST_BUILD_DIR:-"$here/build-asan"}
fuzz_seconds=${ZEL_FUZZ_SECONDS:-30}
export ZEL_FUZZ_SEED=${ZEL_FUZZ_SEED:-1}

bash "$here/scripts/install-deps.sh"

logs=$(mktemp -d /tmp/zel-test.XXXXXX)
trap 'rm -rf "$logs"' EXIT

asan_stage() {
  bash "$here/scripts/build.sh" "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_SANITIZE=ON -DZEL_WERROR=ON -DZEL_BUILD_BENCH=OFF
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  cd "$build"
  ctest --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600
}

# Counts from ctest's "NN% tests passed, F tests failed out of T" line.
ctest_counts() {
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$1" | tail -1
}

demo_stage() {
  ZEL_DEMO_BUILD_DIR="$build" ZEL_DEMO_NO_DEPS=1 timeout --kill-after=30 600 \
    bash "$here/scripts/demo.sh" --check
}

# The demo counts as one test, by its last word.
demo_counts() {
  if grep -q '^demo check: passed' "$1"; then echo "0 1"
  elif grep -q '^demo check: FAILED' "$1"; then echo "1 1"
  fi
}

# Counts from fuzz.sh's summary lines.
fuzz_counts() {
  local ok bad
  ok=$(grep -c '^fuzz: .*: ok$' "$1" || true)
  bad=$(grep -c '^fuzz: .*: FAILED' "$1" || true)
  [ $((ok + bad)) -gt 0 ] && echo "$bad $((ok + bad))"
}

passed=0
failed=0
results=()
run_stage() {
  local name=$1 counter=$2
  shift 2
  local log="$logs/$name.log" started rc counts
  started=$(date +%s)
  echo "== stage $name"
  set +e
  ( set -e; "$@" ) 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  counts=$("$counter" "$log" || true)
  local bad=0 total=0
  [ -n "$counts" ] && read -r bad total <<<"$counts"
  # A stage that failed without a failing test still counts as a failure.
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then bad=1; total=$((total + 1)); fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  local verdict=ok
  [ "$rc" -ne 0 ] && verdict="FAILED (exit $rc)"
  results+=("stage $name: $((total - bad)) passed, $bad failed, $(( $(date +%s) - started )) s: $verdict")
}

run_stage asan ctest_counts asan_stage
run_stage demo demo_counts demo_stage
run_stage tsan ctest_counts bash "$here/scripts/tsan.sh"
run_stage fuzz fuzz_counts bash "$here/scripts/fuzz.sh" "$fuzz_seconds"

echo
printf '%s\n' "${results[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
