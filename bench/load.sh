#!/bin/bash
# Load benchmark of korva-bridge's data server, printed as tables. One bridge flying the demo
# circuit (--from demo --serve 0, the default bound of 64 instruments) serves, in turn:
#  - the real instrument alone (network mode, PIPELINE=Y, default pace): frames sampled per
#    second, from its status file;
#  - the instrument beside 32 clients of korva_load, each asking the six values 60 times a
#    second, one request at a time and then a frame's six in one send: reply time median,
#    99th percentile and worst (each from its request's send), errors, and the instrument's
#    frames per second meanwhile;
#  - the instrument beside 1,000 idle and 200 byte-trickling connections held 15 s: how many
#    the bridge closed at once and later, and the instrument's frames per second meanwhile;
#  - 10,000 connections one after another (each one request): the bridge's open handles,
#    threads and resident memory after 10, 1,000 and 10,000 of them.
# It prints figures only; nothing here passes or fails on them.
#
# Usage: bash bench/load.sh
# Environment: KORVA_BUILD_DIR (default build/), LOAD_SECONDS (each count, default 10),
# LOAD_CLIENTS (default 32), LOAD_RATE (frames a second per client, default 60).
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib/display.sh"
build="${KORVA_BUILD_DIR:-$root/build}"
SECONDS_PER_COUNT=${LOAD_SECONDS:-10}
CLIENTS=${LOAD_CLIENTS:-32}
RATE=${LOAD_RATE:-60}
export LP_NUM_THREADS=1
export KORVA_MESSAGEBOX=stderr

APP="$build/KORVAVorAdf"
BRIDGE="$build/bridge/korva-bridge"
LOAD="$build/bench/korva_load"
PICTURES="$build/run"

say() { echo "[load $(date +%T)] $*" >&2; }
die() { say "error: $*"; exit 1; }

WORK=$(mktemp -d /tmp/korva-load-XXXXXX)
_pids=()
cleanup() {
  end_processes "${_pids[@]}"
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

command -v Xvfb >/dev/null || bash "$root/scripts/setup.sh"
[ -d "$build" ] || bash "$root/scripts/build.sh" "$build" >&2 || die "build failed"
cmake -S "$root" -B "$build" >/dev/null && \
  cmake --build "$build" --target KORVAVorAdf korva-bridge korva_load pictures -j2 >"$WORK/build.log" 2>&1 \
  || { tail -n 30 "$WORK/build.log" >&2; die "build failed"; }

calc() { awk "BEGIN { printf \"$1\", $2 }"; }
handles_of() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
rss_of() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
threads_of() { awk '/^Threads:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
field() { sed -n "s/.* $1 \([^ ]*\).*/\1/p" <<<" $2"; }
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)

start_virtual_display -noreset || die "Xvfb did not start"
_pids+=("$XVFB_PID")
start_window_manager || die "openbox did not come up"
_pids+=("$OPENBOX_PID")

"$BRIDGE" --from demo --serve 0 >"$WORK/bridge.out" 2>&1 &
BRIDGE_PID=$!; _pids+=($BRIDGE_PID)
wait_for 5 grep -q 'data server listening' "$WORK/bridge.out" || die "bridge: $(cat "$WORK/bridge.out")"
PORT=$(sed -n 's/.*data server listening on .* port \([0-9]*\)$/\1/p' "$WORK/bridge.out")

RUN="$WORK/run"; mkdir -p "$RUN"
cp "$PICTURES"/*.txr "$PICTURES"/font.bmp "$PICTURES"/plane2.ico "$RUN"/
printf '[LAN]\nUSELAN=Y\nKORVASERVER=127.0.0.1\nKORVAPORT=%s\nPIPELINE=Y\n' "$PORT" >"$RUN/KORVAVorAdf.INI"
(cd "$RUN" && KORVA_STATUS_FILE="$RUN/status.txt" exec "$APP" 2>"$RUN/stderr.txt" >/dev/null) &
APP_PID=$!; _pids+=($APP_PID)
wait_for 15 bash -c "grep -q '^samples=' '$RUN/status.txt' 2>/dev/null" || die "instrument: $(cat "$RUN/stderr.txt")"
sleep 2
samples() { sed -n 's/^samples=//p' "$RUN/status.txt"; }
# The instrument's frames sampled per second over the next SECONDS_PER_COUNT seconds.
instrument_rate() {
  local s0 t0 s1 t1
  s0=$(samples); t0=$EPOCHREALTIME
  sleep "$SECONDS_PER_COUNT"
  s1=$(samples); t1=$EPOCHREALTIME
  calc "%.1f" "($s1 - $s0) / ($t1 - $t0)"
}

say "the instrument alone"
ALONE=$(instrument_rate)
declare -A R
for mode in one pipeline; do
  say "$CLIENTS clients at $RATE frames a second, $mode"
  "$LOAD" clients "$PORT" "$CLIENTS" "$RATE" "$SECONDS_PER_COUNT" $([ $mode = pipeline ] && echo pipeline) >"$WORK/$mode.txt" &
  load_pid=$!; _pids+=($load_pid)
  sleep 0.3
  R[$mode.app]=$(instrument_rate)
  wait "$load_pid"
  R[$mode]=$(cat "$WORK/$mode.txt")
done

say "1,000 idle and 200 trickling connections, held 15 s"
"$LOAD" hostile "$PORT" 1000 200 15 >"$WORK/hostile.txt" &
load_pid=$!; _pids+=($load_pid)
sleep 1
HOSTILE_APP=$(SECONDS_PER_COUNT=12 instrument_rate)
wait "$load_pid"
HOSTILE=$(cat "$WORK/hostile.txt")
sleep 0.5
HOSTILE_AFTER=$(grep -o '[0-9]* instruments\?, [0-9]* refused[^|]*' "$WORK/bridge.out" | tail -n 1)

# The instrument goes, so that the churn's connections are the only ones the bridge serves.
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null
sleep 0.5
say "10,000 connections one after another"
declare -A C
C[0]="$(handles_of $BRIDGE_PID) $(threads_of $BRIDGE_PID) $(rss_of $BRIDGE_PID)"
done_so_far=0
for target in 10 1000 10000; do
  "$LOAD" churn "$PORT" $((target - done_so_far)) >"$WORK/churn-$target.txt"
  done_so_far=$target
  sleep 0.5
  C[$target]="$(handles_of $BRIDGE_PID) $(threads_of $BRIDGE_PID) $(rss_of $BRIDGE_PID)"
done
CHURN_MS=$(field ms_per_connection "$(cat "$WORK/churn-10000.txt")")
CHURN_FAIL=0
for target in 10 1000 10000; do CHURN_FAIL=$((CHURN_FAIL + $(field failures "$(cat "$WORK/churn-$target.txt")"))); done

echo
echo "korva-bridge --from demo --serve 0 on $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "load average at the start: $LOAD_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-44s %s\n' "Instrument alone (PIPELINE=Y), frames/s" "$ALONE"
for mode in one pipeline; do
  r=${R[$mode]}
  printf '%-44s median %s ms, p99 %s ms, worst %s ms; %s replies, %s errors, %s late frames; %s frames/s a client; instrument %s frames/s (%s of alone)\n' \
    "$CLIENTS clients x 6 values x $RATE/s, $([ $mode = pipeline ] && echo 'six at once' || echo 'one at a time')" \
    "$(field median_ms "$r")" "$(field p99_ms "$r")" "$(field max_ms "$r")" "$(field replies "$r")" \
    "$(field errors "$r")" "$(field late "$r")" "$(field frames_per_client_per_s "$r")" "${R[$mode.app]}" \
    "$(calc "%.2f" "${R[$mode.app]} / $ALONE")"
done
printf '%-44s made in %s s; closed within 1 s %s, later %s (the last %s s after its connection), still open after 15 s %s; instrument %s frames/s (%s of alone)\n' \
  "1,000 idle + 200 trickling connections" "$(field connecting_s "$HOSTILE")" "$(field closed_at_once "$HOSTILE")" "$(field closed_later "$HOSTILE")" \
  "$(field last_closed_after_s "$HOSTILE")" "$(field still_open "$HOSTILE")" "$HOSTILE_APP" "$(calc "%.2f" "$HOSTILE_APP / $ALONE")"
printf '%-44s %s\n' "  the bridge's status line afterwards" "${HOSTILE_AFTER:-(no refusals counted)}"
echo
echo "The bridge over 10,000 connections one after another ($CHURN_MS ms each, $CHURN_FAIL failed): handles, threads, resident kB"
for target in 0 10 1000 10000; do printf '  after %6s: %s\n' "$target" "${C[$target]}"; done
