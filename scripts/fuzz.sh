#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cc) with clang in build-fuzz and
# runs each one for a while, starting from its seed corpus.
#   scripts/fuzz.sh [SECONDS]      time per target, default 30; 0 runs
#                                  each target once over its seeds only
# ZEL_FUZZ_SECONDS sets the time when no argument is given; ZEL_FUZZ_BUILD_DIR
# overrides the build folder; ZEL_FUZZ_SEED fixes libFuzzer's seed (CI sets
# one so that a run can be repeated; unset, every run explores anew). Each target reads a copy of
# fuzz/corpus/<target>/ (or fuzz/corpus/<name without _fuzz>/) in a
# temporary folder, so new inputs never land in the repository.
# Prints one line per target (runs, seconds, result) and the path of every
# crashing input, kept under the build folder; exits non-zero when any
# target crashed or did not build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_FUZZ_BUILD_DIR:-"$here/build-fuzz"}
seconds=${1:-${ZEL_FUZZ_SECONDS:-30}}
case "$seconds" in
  '' | *[!0-9]*) echo "fuzz: time must be whole seconds, not '$seconds'" >&2; exit 2 ;;
esac

targets=()
for src in "$here"/fuzz/*_fuzz.cc; do
  targets+=("$(basename "$src" .cc)")
done

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEL_FUZZ=ON -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d /tmp/zel-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
crashes="$build/fuzz-crashes"
mkdir -p "$crashes"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
summary=()
for t in "${targets[@]}"; do
  seeds="$here/fuzz/corpus/$t"
  [ -d "$seeds" ] || seeds="$here/fuzz/corpus/${t%_fuzz}"
  corpus="$work/$t"
  mkdir -p "$corpus"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  log="$work/$t.log"
  start=$(date +%s)
  set +e
  # -timeout: one input running over 25 s counts as a hang; -rss_limit_mb
  # keeps a runaway allocation from taking the machine.
  if [ "$seconds" -eq 0 ]; then limit=(-runs=0); else limit=(-max_total_time="$seconds"); fi
  [ -n "${ZEL_FUZZ_SEED:-}" ] && limit+=(-seed="$ZEL_FUZZ_SEED")
  "$build/bin/$t" "${limit[@]}" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/$t-" "$corpus" >"$log" 2>&1
  rc=$?
  set -e
  elapsed=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $rc)"
    failed=1
    echo "== $t: last lines of its output" >&2
    tail -n 40 "$log" >&2
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    [ -n "$artifact" ] && result="$result, crashing input: $artifact"
  fi
  summary+=("fuzz: $t: ${runs:-0} runs in ${elapsed} s: $result")
done

printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FAILED"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran ${seconds} s each without a crash"
