#!/usr/bin/env bash
# Builds the benchmarks in a Release build of their own and runs every one,
# in one run on this machine, so that each figure has its baseline beside
# it. The output starts with the date, the commit, the cores and the load.
#   scripts/bench.sh [NAME...]     only the named programs (e.g. db_bench)
# ZEL_BENCH_BUILD_DIR overrides the build folder (default build-release);
# ZEL_BENCH_ARGS adds Google Benchmark options to every program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BENCH_BUILD_DIR:-"$here/build-release"}

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for src in "$here"/bench/*_bench.cc; do names+=("$(basename "$src" .cc)"); done
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZEL_BUILD_TESTS=ON -DZEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${names[@]}" zel-dbsvc zel-logsvc zelctl >/dev/null

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "commit:  $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(uname -r)"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) before the run"
cd "$build"
for n in "${names[@]}"; do
  # What the program before left for the kernel to write back is written
  # now, not while this one measures.
  sync
  sleep 1
  echo
  echo "== $n (load $(cut -d' ' -f1 /proc/loadavg))"
  # shellcheck disable=SC2086
  "bin/$n" ${ZEL_BENCH_ARGS:-} 2>&1
done
