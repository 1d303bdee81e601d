#!/usr/bin/env bash
# Sets up a fresh machine (as root), builds the project, creates a machine
# root and shows what the library exports and what the platform layer finds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_DEMO_BUILD_DIR:-"$here/build"}

bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

root=$(mktemp -d /tmp/zel-demo.XXXXXX)
trap 'rm -rf "$root"' EXIT
export ZEL_ROOT="$root"
mkdir -p "$root/opt/zel/Private" "$root/opt/zel/Log" "$root/opt/zel/temp"
"$build/bin/zelctl" reg set 'HKLM\SOFTWARE\Quillon\Corvane\service\Information' \
  Local_Path REG_SZ "$root/opt/zel/"
echo "== machine root: $root"
echo "== exported by libzelnotify.so"
nm -D --defined-only "$build/bin/libzelnotify.so" | awk '$2 == "T" {print "  " $3}' | c++filt
echo "== platform"
"$build/bin/zelctl" platform
