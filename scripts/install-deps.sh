#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: safe to run again as root; it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libssl-dev libcurl4-openssl-dev libsnmp-dev libsqlite3-dev sqlite3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3-aiosmtpd snmptrapd snmp curl openssl
  locales iproute2 procps
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages (run as root): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # --no-install-recommends keeps net-snmp from pulling in Perl modules and daemons.
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales the tests switch to (code pages 1252 and 932 through iconv).
if [ "$(id -u)" -eq 0 ] && command -v locale-gen >/dev/null; then
  want=("en_US.UTF-8 UTF-8" "ja_JP.UTF-8 UTF-8")
  changed=0
  for l in "${want[@]}"; do
    if ! grep -qx "$l" /etc/locale.gen 2>/dev/null; then
      echo "$l" >> /etc/locale.gen
      changed=1
    fi
  done
  if [ "$changed" -eq 1 ] || ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'; then
    locale-gen >/dev/null
  fi
fi
echo "install-deps: all packages present"
