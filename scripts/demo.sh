#!/usr/bin/env bash
# The main job, on a fresh machine (as root): installs the packages, builds,
# creates a machine root with a realistic configuration, starts the log
# service, the database service, a local SMTP server (aiosmtpd), an SNMP
# trap receiver (snmptrapd) and a syslog socket, seeds detections that cross
# the outbreak limits, runs one round of zel-masterd, and shows what arrived:
# the alert mail, the trap, the event-log entry and an excerpt of the trace.
# Everything it started is stopped at the end or on Ctrl-C.
#   scripts/demo.sh [--check]
# --check (the smoke test of CI) also verifies what arrived: both alert
# mails, both traps, both event-log entries, and that every process it
# started stopped on SIGTERM; it exits non-zero otherwise.
# ZEL_DEMO_BUILD_DIR picks the build folder (default build/), ZEL_DEMO_KEEP=1
# keeps the machine root, ZEL_DEMO_NO_DEPS=1 skips the package install.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_DEMO_BUILD_DIR:-"$here/build"}
py=/usr/bin/python3   # Debian's python, which sees python3-aiosmtpd
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/demo.sh [--check]" >&2; exit 2 ;;
esac

[ -n "${ZEL_DEMO_NO_DEPS:-}" ] || bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
bin="$build/bin"
# When the build folder is a sanitizer build, the services' process-wide
# state left to the exit is not worth a leak report here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

root=$(mktemp -d /tmp/zel-demo.XXXXXX)
export ZEL_ROOT="$root"
demo="$root/demo"
mkdir -p "$demo/mail" "$root/dev" "$root/etc/zel"
pids=()
# Stops what the demo started: SIGTERM, then SIGKILL for a process still
# there after 10 s (which --check counts as a failure).
cleanup() {
  local rc=$? p stuck=0
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 1 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$p" 2>/dev/null; then
      echo "demo: process $p did not stop on SIGTERM" >&2
      kill -KILL "$p" 2>/dev/null || true
      stuck=1
    fi
    wait "$p" 2>/dev/null || true
  done
  if [ -n "${ZEL_DEMO_KEEP:-}" ]; then echo "machine root kept: $root"; else rm -rf "$root"; fi
  if [ "$check" -eq 1 ]; then
    [ "$stuck" -ne 0 ] && [ "$rc" -eq 0 ] && rc=1
    if [ "$rc" -eq 0 ]; then echo "demo check: passed"; else echo "demo check: FAILED"; fi
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {  # $1: tcp or udp
  "$py" -c 'import socket,sys
k = socket.SOCK_STREAM if sys.argv[1] == "tcp" else socket.SOCK_DGRAM
s = socket.socket(socket.AF_INET, k); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' "$1"
}
wait_for() {  # $1: what, then a test command
  local what=$1; shift
  for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done
  echo "demo: $what did not come up" >&2
  return 1
}
zelctl() { "$bin/zelctl" "$@"; }

smtp_port=$(free_port tcp)
trap_port=$(free_port udp)
local_path="$root/opt/zel/"
mkdir -p "$local_path/Private" "$local_path/Log" "$local_path/temp"

echo "== machine root $root"
echo "== configuration"
cat > "$demo/settings.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Corvane\\service\\Information]
"Local_Path"="$local_path"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert]
"SMTP_Server"="127.0.0.1"
"SMTP_Port"=dword:$(printf '%08x' "$smtp_port")
"SMTP_Send_To"="security-team@example.com"
"SMTP_Send_From"="zel-demo@example.com"
"SMTP_Subject"="Virus outbreak: %cv detections on %cc computers"
"SMTP_Message"="The antivirus server found %cv virus detections on %cc computers.\\\\n"
"Virus_Information"=dword:0000001f
"Action_Length"=dword:00000028
"NTEvent_Message"="Virus outbreak: %cv detections on %cc computers"
"SNMP_Server"="127.0.0.1"
"SNMP_Community"="public"
"SNMP_Message"="Virus outbreak: %cv detections on %cc computers"
"debug"=dword:00000000
REG
zelctl reg import "$demo/settings.reg"
cat > "$local_path/zelscan.ini" <<'INI'
[INI_NOTIFICATION_SECTION]
Enable_ESMTP=0

[INI_OUTBREAK_ALERT_SECTION]
Outbreak_Alert_UniqueSource_Check=0
Outbreak_Alert_SMTP_ShowScanType=1

[INI_OUTBREAK_ALERT_SPYWARE_SECTION]
Outbreak_Alert_Enable_SMTP=1
Outbreak_Alert_Enable_Pager=0
Outbreak_Alert_Enable_NTEvent=1
Outbreak_Alert_Enable_SNMP=1
Outbreak_Message_Option=1
Outbreak_Alert_SMTP_Send_To=security-team@example.com
Outbreak_Alert_SMTP_Subject=Spyware outbreak: %cv detections
Outbreak_Alert_SMTP_Message=The antivirus server found %cv spyware detections.
Outbreak_Alert_NTEvent_Message=Spyware outbreak: %cv detections
Outbreak_Alert_SNMP_Message=Spyware outbreak: %cv detections
INI
: > "$local_path/Private/zelserver.ini"
cat > "$root/etc/zel/transport.conf" <<CONF
snmp_port = $trap_port
CONF
cat > "$root/etc/zel/masterd.conf" <<'CONF'
check_interval_seconds = 60
virus_window_hours = 1
virus_limit = 10
spyware_window_minutes = 60
spyware_limit = 10
channels = 13
ccca_threshold = 0
CONF
zelctl platform

echo "== peers and services"
"$py" "$here/tests/peers/smtp_peer.py" --port "$smtp_port" --spool "$demo/mail" > "$demo/smtp.out" 2>&1 &
pids+=($!)
printf 'authCommunity log public\n' > "$demo/snmptrapd.conf"
snmptrapd -f -Lf "$demo/traps.log" -C -c "$demo/snmptrapd.conf" -m "" -n -On \
  "udp:127.0.0.1:$trap_port" > "$demo/snmptrapd.out" 2>&1 &
pids+=($!)
"$py" -c 'import socket,sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.bind(sys.argv[1])
with open(sys.argv[2], "ab", 0) as f:
    while True: f.write(s.recv(1 << 17) + b"\n")' "$root/dev/log" "$demo/syslog.log" &
pids+=($!)
"$bin/zel-logsvc" > "$demo/logsvc.out" 2>&1 &
pids+=($!)
"$bin/zel-dbsvc" > "$demo/dbsvc.out" 2>&1 &
pids+=($!)
wait_for "the SMTP server" grep -q READY "$demo/smtp.out"
wait_for "the syslog socket" test -S "$root/dev/log"
wait_for "zel-logsvc" test -S "$root/run/zel/pipe/Log_ServerNamePipe"
wait_for "zel-dbsvc" test -S "$root/run/zel/pipe/DbServerNamePipe"
sleep 0.5  # snmptrapd binds quietly
echo "smtp 127.0.0.1:$smtp_port, traps udp 127.0.0.1:$trap_port, syslog $root/dev/log"

echo "== detections of the last half hour"
now=$(date +%s)
zelctl db seed --kind virus --count 40 --computers 12 --start $((now - 1800)) --span 1700 --seed 7
zelctl db seed --kind spyware --count 25 --computers 8 --start $((now - 1800)) --span 1700 --seed 8
zelctl db stats

echo "== one round of zel-masterd"
"$bin/zel-masterd" --once
wait_for "the alert mail" sh -c "ls '$demo/mail'/*.env >/dev/null 2>&1"
sleep 1

echo
echo "== mail received by the SMTP server"
for m in "$demo/mail"/*.eml; do
  echo "--- $(basename "$m")"
  sed -n '1,40{s/\r$//;p}' "$m"  # no pipe: a reader that stops early would SIGPIPE the writer
done
echo
echo "== traps received by snmptrapd"
cat "$demo/traps.log" 2>/dev/null || echo "(none)"
echo
echo "== event-log entries (syslog datagrams)"
tr -d '\357\273\277' < "$demo/syslog.log" 2>/dev/null || echo "(none)"
echo
echo "== registry after the check"
zelctl reg list 'HKLM\SOFTWARE\Quillon\Corvane\service\Outbreak_Alert' | grep -E 'Count_Current|Stamp_' || true
echo
echo "== trace log (last 15 lines)"
tail -n 15 "$root/var/log/zel/trace.log" 2>/dev/null || echo "(none)"

if [ "$check" -eq 1 ]; then
  echo
  echo "== check"
  failures=0
  expect() {  # $1: what, then a command that must succeed
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "MISSING: $what" >&2; failures=$((failures + 1)); fi
  }
  expect "virus alert mail" grep -qs "Virus outbreak" "$demo/mail"/*.eml
  expect "spyware alert mail" grep -qs "Spyware outbreak" "$demo/mail"/*.eml
  expect "two traps" test "$(grep -c 'Outbreak\|outbreak' "$demo/traps.log" 2>/dev/null || echo 0)" -ge 2
  expect "virus event entry" grep -qs "Virus outbreak" "$demo/syslog.log"
  expect "spyware event entry" grep -qs "Spyware outbreak" "$demo/syslog.log"
  [ "$failures" -eq 0 ] || exit 1
fi
