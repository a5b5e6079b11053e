#!/bin/bash
# Benchmark of the instrument, printed as tables. Measures, in one run on this machine:
#  - FSUIPC mode at the default frame pace (no MAXFPS entry: 60) and at MAXFPS=0, with the
#    values steady and with the demo flight moving them: link exchanges per second (counted
#    by the stand-in, one per frame sampled), frames drawn per second (the status file), and
#    the instrument's CPU time (user + system, /proc/PID/stat) per second, beside the bound
#    of the unpaced loop (one exchange plus the 1 ms pause) timed in-process by korva_bench;
#  - network mode at the default pace, straight to the stand-in's data server and through a
#    loopback hop adding 0, 5 and 20 ms of round trip (korva_bench hop: bytes held in flight,
#    half the added time each way), with [LAN] PIPELINE=Y and without: frames per second
#    (six requests per frame, counted by the data server) with the values steady and with
#    the demo flight moving them, and the instrument's CPU time;
#  - the latency from a heading change in the stand-in to the first frame that shows it, in
#    FSUIPC mode at both paces and in every network setting with the values steady: the
#    stand-in changes the heading and notes the read that carried the new value out and the
#    read after it (the next frame's), and korva_bench's pixel probe notes when the window's
#    pixels on the X server changed; median and 99th percentile;
#  - one window re-creation (an arrow-key step) at 400 by 400, in-process, and the steps per
#    second a held arrow key drives in the real instrument under a fast X key repeat;
#  - open handles and resident memory after 10 and 1,000 re-creations and after 10,000
#    refused reconnection attempts.
# It prints figures only; nothing here passes or fails on them.
#
# Usage: bash bench/run.sh
# Environment: KORVA_BUILD_DIR (build folder, default build/), BENCH_SECONDS (length of each
# frame count, default 10), BENCH_HOLD_SECONDS (arrow key held, default 5), BENCH_RECREATIONS
# (default 1000), BENCH_ATTEMPTS (default 10000), BENCH_LATENCY_SAMPLES (heading changes per
# latency measurement, default 300), BENCH_LATENCY_INTERVAL_MS (pause between them, default
# 50, spread to 1.5 times), BENCH_HOPS (added round trips in ms, default "0 5 20"),
# BENCH_RAW=1 (also print every raw figure).
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib/display.sh"
build="${KORVA_BUILD_DIR:-$root/build}"
SECONDS_PER_COUNT=${BENCH_SECONDS:-10}
HOLD_SECONDS=${BENCH_HOLD_SECONDS:-5}
RECREATIONS=${BENCH_RECREATIONS:-1000}
ATTEMPTS=${BENCH_ATTEMPTS:-10000}
LATENCY_SAMPLES=${BENCH_LATENCY_SAMPLES:-300}
LATENCY_INTERVAL_MS=${BENCH_LATENCY_INTERVAL_MS:-50}
HOPS=${BENCH_HOPS:-0 5 20}
REPEAT_DELAY_MS=150
REPEAT_RATE_HZ=100

# Mesa on one rendering thread, as the tests run it: an unpaced loop would otherwise take
# both cores of a small machine and the stand-in would be starved.
export LP_NUM_THREADS=1
# Message boxes as lines on standard error: nobody is there to click a dialog away.
export KORVA_MESSAGEBOX=stderr

APP="$build/KORVAVorAdf"
STANDIN="$build/tools/simstandin/simstandin"
BENCH="$build/bench/korva_bench"
PICTURES="$build/run"

say() { echo "[bench $(date +%T)] $*" >&2; }
die() { say "error: $*"; exit 1; }

# --- processes of this run, ended by PID ------------------------------------------------
WORK=$(mktemp -d /tmp/korva-bench-XXXXXX)
_pids=()
cleanup() {
  end_processes "${_pids[@]}"
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- build if needed ---------------------------------------------------------------------
for tool in Xvfb openbox xdotool xprop xset glxinfo; do
  command -v "$tool" >/dev/null || { say "installing what is missing"; bash "$root/scripts/setup.sh"; break; }
done
if [ ! -x "$APP" ] || [ ! -x "$STANDIN" ] || [ ! -x "$BENCH" ] || [ ! -f "$PICTURES/VOR_ADF.txr" ]; then
  say "building into $build"
  bash "$root/scripts/build.sh" "$build" >&2 || die "build failed"
else
  cmake --build "$build" --target KORVAVorAdf simstandin korva_bench pictures -j"$(nproc)" \
    >"$WORK/build.log" 2>&1 || { tail -n 30 "$WORK/build.log" >&2; die "build failed"; }
fi
[ -x "$BENCH" ] || die "no korva_bench in $build/bench"

now() { echo "$EPOCHREALTIME"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

# CPU time (user + system) of a process so far, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
TICKS=$(getconf CLK_TCK)
cpu_percent() {  # ticks before, ticks after, seconds
  calc "%.0f" "($2 - $1) * 100 / $TICKS / $3"
}
# CPU time the whole machine spent busy so far (all cores), in clock ticks.
machine_busy_ticks() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9; exit }' /proc/stat; }
handles_of() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
rss_of() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }

LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)

# --- X server and window manager --------------------------------------------------------
start_virtual_display -noreset; started=$?
_pids+=("$XVFB_PID")
[ "$started" -eq 0 ] || die "Xvfb did not start"
start_window_manager; started=$?
_pids+=("$OPENBOX_PID")
[ "$started" -eq 0 ] || die "openbox did not come up"

# --- two stand-ins, each with its link and its data server on a port of its choosing -----
# The first holds the values steady (and turns the heading for the latency figures); the
# second flies the demo circuit, its values moving 50 times a second, in a link folder of
# its own.
export KORVA_LINK_DIR="$WORK/link"
mkdir -m 700 "$KORVA_LINK_DIR"
coproc SIM { exec "$STANDIN" --serve 0 --stay 2>"$WORK/standin.err"; }
SIM_PID=$SIM_PID; _pids+=($SIM_PID)
SIM_OUT=${SIM[0]}; SIM_IN=${SIM[1]}
DEMO_LINK="$WORK/demo-link"
mkdir -m 700 "$DEMO_LINK"
# A second coprocess: bash warns that the first still runs, which is meant. Its pipes, like
# the first's, are closed in the programs the script starts, so that they count no extra
# handles.
{ coproc DEMO { KORVA_LINK_DIR="$DEMO_LINK" exec "$STANDIN" --serve 0 --demo 2>"$WORK/demo.err"; }; } 2>/dev/null
DEMO_PID=$DEMO_PID; _pids+=($DEMO_PID)
DEMO_OUT=${DEMO[0]}; DEMO_IN=${DEMO[1]}
# Reads a stand-in's start-up lines up to "ready" and prints its data server's port.
standin_port() {
  local line port=""
  while IFS= read -r -t 10 line <&"$1"; do
    case $line in
      "data server listening on port "*) port=${line##* } ;;
      ready) break ;;
    esac
  done
  echo "$port"
}
PORT=$(standin_port "$SIM_OUT")
[ -n "$PORT" ] || die "the stand-in did not start: $(cat "$WORK/standin.err")"
DEMO_PORT=$(standin_port "$DEMO_OUT")
[ -n "$DEMO_PORT" ] || die "the demo stand-in did not start: $(cat "$WORK/demo.err")"
# One command, one reply line, waited for up to the given seconds.
ask() {
  local in=$1 out=$2 wait=$3 reply; shift 3
  echo "$*" >&"$in"; IFS= read -r -t "$wait" reply <&"$out" || return 1; echo "$reply"
}
sim_slow() { local wait=$1; shift; ask "$SIM_IN" "$SIM_OUT" "$wait" "$@"; }
sim() { sim_slow 5 "$@"; }
demo() { ask "$DEMO_IN" "$DEMO_OUT" 5 "$@"; }
# Counters of either stand-in. (The replies are taken into a variable first: the
# coprocess's pipes are not there for the subshells of a pipeline.)
exchanges_of() { local l; l=$($1 stats); sed -n 's/^exchanges \([0-9]*\).*/\1/p' <<<"$l"; }
net_field_of() { local l; l=$($1 net stats); sed -n "s/.*$2 \([0-9]*\).*/\1/p" <<<"$l"; }
exchanges() { exchanges_of sim; }
demo_exchanges() { exchanges_of demo; }
requests() { net_field_of sim requests; }
demo_requests() { net_field_of demo requests; }
# Whether a counter has gone more than $3 past $2 (the instrument is at work).
grows() { local n; n=$($1); [ "${n:-0}" -gt $(($2 + $3)) ]; }

# Values that make the instrument draw a turned card and needles, as in flight.
sim set 0x0580 4 0x40000000 >/dev/null
sim set 0x02A0 2 -1000 >/dev/null
sim set 0x0C56 2 40 >/dev/null
sim set 0x0C5C 2 300 >/dev/null
sim set 0x0C6A 2 -8192 >/dev/null
sim set 0x02D8 2 16384 >/dev/null

# --- the real instrument ----------------------------------------------------------------
# A run folder with the pictures and the icon, and a configuration text unless it is empty.
make_run_dir() {
  RUN="$WORK/$1"; mkdir -p "$RUN"
  cp "$PICTURES"/*.txr "$PICTURES"/font.bmp "$PICTURES"/plane2.ico "$RUN"/
  if [ -n "${2:-}" ]; then printf '%s' "$2" >"$RUN/KORVAVorAdf.INI"; fi
}
# Starts the instrument in $RUN, as shipped, but for the status file named by $1 (none when
# empty) and the environment assignments that follow (a link folder).
start_app() {
  local status=${1:-}; shift
  (cd "$RUN" && exec env ${status:+KORVA_STATUS_FILE="$status"} "$@" "$APP" 2>"$RUN/stderr.txt" >/dev/null) &
  APP_PID=$!; _pids+=($APP_PID)
  wait_for 15 bash -c '[ -n "$(xdotool search --onlyvisible --name "^TAVRO" 2>/dev/null)" ]' \
    || die "no instrument window: $(cat "$RUN/stderr.txt")"
}
find_window() { xdotool search --onlyvisible --name '^TAVRO' 2>/dev/null | head -1; }
focus_app() {
  local w; w=$(find_window); [ -n "$w" ] || return 1
  xdotool windowactivate --sync "$w" >/dev/null 2>&1 || xdotool windowfocus --sync "$w" >/dev/null 2>&1
}
stop_app() {
  focus_app && xdotool key Escape
  wait_for 5 bash -c "! kill -0 $APP_PID 2>/dev/null" || kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
}
ini_x() {
  awk 'BEGIN { IGNORECASE=1 } /^\[/ { s = (toupper($0) ~ /^\[WINDOW\]/); next }
       s && /^ *X *=/ { sub(/^[^=]*= */, ""); sub(/\r$/, ""); print; exit }' "$RUN/KORVAVorAdf.INI" 2>/dev/null
}
# One entry of the running instrument's status file (frames drawn, samples taken).
status_of() { sed -n "s/^$1=//p" "$RUN/status.txt" 2>/dev/null; }

# Counts over SECONDS_PER_COUNT seconds with a counter function; the second argument is the
# stand-in that serves the instrument. Sets COUNT, SPAN, the instrument's CPU ticks
# (APP_TICKS), the frames it drew and sampled meanwhile (DRAWN, SAMPLED, from its status
# file, which it rewrites every 100 ms) and the CPU shares of the instrument, the stand-in
# and the X server.
count_over() {
  local counter=$1 standin=$2 c0 c1 t0 t1 a0 a1 s0 s1 x0 x1 m0 m1 d0 d1 n0 n1
  a0=$(cpu_ticks "$APP_PID"); s0=$(cpu_ticks "$standin"); x0=$(cpu_ticks "$XVFB_PID")
  m0=$(machine_busy_ticks)
  d0=$(status_of frames); n0=$(status_of samples)
  c0=$($counter); t0=$(now)
  sleep "$SECONDS_PER_COUNT"
  c1=$($counter); t1=$(now)
  d1=$(status_of frames); n1=$(status_of samples)
  a1=$(cpu_ticks "$APP_PID"); s1=$(cpu_ticks "$standin"); x1=$(cpu_ticks "$XVFB_PID")
  m1=$(machine_busy_ticks)
  COUNT=$((c1 - c0)); SPAN=$(calc "%.3f" "$t1 - $t0"); APP_TICKS=$((a1 - a0))
  DRAWN=$(( ${d1:-0} - ${d0:-0} )); SAMPLED=$(( ${n1:-0} - ${n0:-0} ))
  CPU_APP=$(cpu_percent "$a0" "$a1" "$SPAN"); CPU_SIM=$(cpu_percent "$s0" "$s1" "$SPAN")
  CPU_X=$(cpu_percent "$x0" "$x1" "$SPAN")
  # Whatever else kept the machine busy meanwhile (other people's builds and tests, the hop).
  CPU_OTHER=$(calc "%.0f" "(($m1 - $m0) - ($a1 - $a0) - ($s1 - $s0) - ($x1 - $x0)) * 100 / $TICKS / $SPAN")
  [ "${CPU_OTHER#-}" = "$CPU_OTHER" ] || CPU_OTHER=0
}

# The instrument's CPU time in ms: per frame (ticks, frames) and per second (ticks, seconds).
cpu_ms_per_frame() { calc "%.2f" "$1 * 1000 / $TICKS / ($2 > 0 ? $2 : 1)"; }
cpu_ms_per_second() { calc "%.0f" "$1 * 1000 / $TICKS / $2"; }

# The figures of every counted run, by "tag.name".
declare -A F
# Keeps the figures of the count just made under the tag; $2 is the number of frames counted.
note_count() {
  local tag=$1 frames=$2
  F[$tag.frames]=$frames; F[$tag.span]=$SPAN
  F[$tag.fps]=$(calc "%.1f" "$frames / $SPAN")
  F[$tag.drawn]=$(calc "%.1f" "$DRAWN / $SPAN"); F[$tag.sampled]=$(calc "%.1f" "$SAMPLED / $SPAN")
  F[$tag.cpu_s]=$(cpu_ms_per_second "$APP_TICKS" "$SPAN")
  F[$tag.cpu_drawn]=-; [ "$DRAWN" -le 0 ] || F[$tag.cpu_drawn]=$(cpu_ms_per_frame "$APP_TICKS" "$DRAWN")
  F[$tag.shares]="$CPU_APP% / $CPU_SIM% / $CPU_X% / $CPU_OTHER%"
}

# Latency of the running instrument (prefix of the files in $WORK): the pixel probe watches
# the window while the steady stand-in turns the heading LATENCY_SAMPLES times.
measure_latency() {
  local tag=$1 window probe reply
  say "  latency: $LATENCY_SAMPLES heading changes"
  window=$(find_window); [ -n "$window" ] || die "no instrument window to probe"
  "$BENCH" probe --window "$window" --out "$WORK/$tag-changes.txt" >"$WORK/$tag-probe.txt" &
  probe=$!; _pids+=($probe)
  sleep 0.5
  reply=$(sim_slow $((LATENCY_SAMPLES * (LATENCY_INTERVAL_MS * 3 / 2 + 2100) / 1000 + 10)) \
    latency "$LATENCY_SAMPLES" "$LATENCY_INTERVAL_MS" "$WORK/$tag-samples.txt") || die "no reply to latency"
  case $reply in latency*) ;; *) die "latency: $reply" ;; esac
  kill "$probe" 2>/dev/null; wait "$probe" || die "the pixel probe failed"
  "$BENCH" latency --samples "$WORK/$tag-samples.txt" --changes "$WORK/$tag-changes.txt" \
    >"$WORK/$tag-latency.txt" || die "korva_bench latency failed"
  cat "$WORK/$tag-probe.txt" >>"$WORK/$tag-latency.txt"
  echo "lost=$(sed -n 's/.* lost \([0-9]*\).*/\1/p' <<<"$reply")" >>"$WORK/$tag-latency.txt"
}

# 1. FSUIPC mode: the stand-in counts one exchange per frame sampled.
# fsuipc_run TAG MAXFPS (empty: no entry) steady|turning [latency]
fsuipc_run() {
  local tag=$1 maxfps=$2 values=$3 ini="" link=$KORVA_LINK_DIR counter=exchanges standin=$SIM_PID base
  [ -z "$maxfps" ] || ini=$'[DISPLAY]\nMAXFPS='"$maxfps"$'\n'
  if [ "$values" = turning ]; then link=$DEMO_LINK; counter=demo_exchanges; standin=$DEMO_PID; fi
  say "FSUIPC mode, ${maxfps:+MAXFPS=}${maxfps:-default pace}, values $values: counting for $SECONDS_PER_COUNT s"
  make_run_dir "$tag" "$ini"
  base=$($counter)
  start_app "$RUN/status.txt" KORVA_LINK_DIR="$link"
  wait_for 10 grows "$counter" "${base:-0}" 50 || die "the instrument did not open the link"
  sleep 1
  count_over "$counter" "$standin"
  note_count "$tag" "$COUNT"
  [ "${4:-}" != latency ] || measure_latency "$tag"
  stop_app
}
fsuipc_run fs-60-steady "" steady latency
fsuipc_run fs-60-turning "" turning
fsuipc_run fs-0-steady 0 steady latency
fsuipc_run fs-0-turning 0 turning

# 2. Network mode at the default pace: the data server counts six requests per frame.
# The hop between the instrument and a data server; sets HOP_PORT and HOP_PID, and prints its
# own figures into $WORK/TAG-hop.txt when stopped.
start_hop() {  # data server port, added round trip (ms), tag
  "$BENCH" hop --to "127.0.0.1:$1" --rtt-ms "$2" >"$WORK/$3-hop.txt" 2>&1 &
  HOP_PID=$!; _pids+=($HOP_PID)
  wait_for 5 grep -q '^hop listening on port ' "$WORK/$3-hop.txt" || die "the hop did not start: $(cat "$WORK/$3-hop.txt")"
  HOP_PORT=$(sed -n 's/^hop listening on port //p' "$WORK/$3-hop.txt")
}
stop_hop() { kill "$HOP_PID" 2>/dev/null; wait "$HOP_PID" 2>/dev/null; }
hop_label() { if [ "$1" = direct ]; then echo direct; else echo "+$1 ms hop"; fi; }
# network_run TAG HOP (ms added, or "direct") Y|N (PIPELINE) steady|turning [latency]
network_run() {
  local tag=$1 hop=$2 pipeline=$3 values=$4 server=$PORT ask_of=sim counter=requests standin=$SIM_PID
  local port base acc0 bat0
  if [ "$values" = turning ]; then server=$DEMO_PORT; ask_of=demo; counter=demo_requests; standin=$DEMO_PID; fi
  port=$server
  if [ "$hop" != direct ]; then start_hop "$server" "$hop" "$tag"; port=$HOP_PORT; fi
  say "network mode, $(hop_label "$hop"), PIPELINE=$pipeline, values $values: counting for $SECONDS_PER_COUNT s"
  make_run_dir "$tag" $'[LAN]\nUSELAN=Y\nKORVASERVER=127.0.0.1\nKORVAPORT='"$port"$'\n'"$([ "$pipeline" = Y ] && echo 'PIPELINE=Y')"$'\n'
  base=$($counter)
  start_app "$RUN/status.txt"
  wait_for 20 grows "$counter" "${base:-0}" 30 || die "the instrument did not reach the data server"
  sleep 1
  acc0=$(net_field_of "$ask_of" accepted); bat0=$(net_field_of "$ask_of" batched)
  count_over "$counter" "$standin"
  note_count "$tag" "$(calc "%.1f" "$COUNT / 6")"
  F[$tag.connections]=$(( $(net_field_of "$ask_of" accepted) - acc0 ))
  F[$tag.batched]=$(calc "%.2f" "($(net_field_of "$ask_of" batched) - $bat0) * 6 / ($COUNT > 0 ? $COUNT : 1)")
  [ "${5:-}" != latency ] || measure_latency "$tag"
  stop_app
  grep -q 'one value at a time' "$RUN/stderr.txt" && F[$tag.fellback]=yes || F[$tag.fellback]=no
  [ "$hop" = direct ] || stop_hop
}
NET_SETTINGS=()
for hop in direct $HOPS; do
  for pipeline in N Y; do
    NET_SETTINGS+=("$hop-$pipeline")
    network_run "net-$hop-$pipeline" "$hop" "$pipeline" steady latency
    network_run "net-$hop-$pipeline-turning" "$hop" "$pipeline" turning
  done
done

# 3. A held arrow key in position mode, under a fast X key repeat.
say "held arrow key: $HOLD_SECONDS s at repeat delay $REPEAT_DELAY_MS ms, $REPEAT_RATE_HZ per second"
make_run_dir held
STATUS="$RUN/status.txt"
start_app "$STATUS"
sleep 1
focus_app; xdotool key F11
wait_for 5 grep -qx 'position=1' "$STATUS" || die "position mode did not come on"
xset r rate "$REPEAT_DELAY_MS" "$REPEAT_RATE_HZ"
REPEAT_SET=$(xset q | sed -n 's/.*auto repeat delay: *\([0-9]*\) *repeat rate: *\([0-9]*\).*/delay \1 ms, \2 per second/p')
HELD_HANDLES_BEFORE=$(handles_of "$APP_PID"); HELD_RSS_BEFORE=$(rss_of "$APP_PID")
f0=$(sed -n 's/^frames=//p' "$STATUS")
focus_app
x0=$(ini_x); x0=${x0:-0}
t0=$(now)
xdotool keydown Right
sleep "$HOLD_SECONDS"
xdotool keyup Right
t1=$(now)
x1=$(ini_x)
f1=$(sed -n 's/^frames=//p' "$STATUS")
# Steps still queued when the key came up are counted apart.
last=$x1
for _ in $(seq 40); do sleep 0.25; x2=$(ini_x); [ "$x2" = "$last" ] && break; last=$x2; done
HELD_SPAN=$(calc "%.3f" "$t1 - $t0")
HELD_STEPS=$((x1 - x0)); HELD_LATE=$((x2 - x1))
HELD_RATE=$(calc "%.1f" "$HELD_STEPS / $HELD_SPAN")
HELD_OFFERED=$(calc "%d" "1 + int(($HELD_SPAN * 1000 - $REPEAT_DELAY_MS) * $REPEAT_RATE_HZ / 1000)")
HELD_FRAMES=$(( ${f1:-0} - ${f0:-0} ))
HELD_HANDLES_AFTER=$(handles_of "$APP_PID"); HELD_RSS_AFTER=$(rss_of "$APP_PID")
kill -0 "$APP_PID" 2>/dev/null && HELD_ALIVE=yes || HELD_ALIVE=no
stop_app

# 4. In-process figures.
say "in-process: link exchange and pause"
"$BENCH" link --exchanges 5000 --sleeps 1000 >"$WORK/link.txt" || die "korva_bench link failed"
say "in-process: value requests"
"$BENCH" net --port "$PORT" --frames 1000 --sleeps 1000 >"$WORK/net.txt" || die "korva_bench net failed"
say "in-process: $ATTEMPTS refused reconnection attempts"
"$BENCH" reconnect --attempts "$ATTEMPTS" >"$WORK/reconnect.txt" || die "korva_bench reconnect failed"
say "in-process: $RECREATIONS window re-creations (about $((RECREATIONS / 9)) s)"
"$BENCH" window --pictures "$PICTURES" --recreations "$RECREATIONS" --frames 150 >"$WORK/window.txt" \
  || die "korva_bench window failed"

# r FILE NAME: one raw figure.
r() { sed -n "s/^$2=//p" "$WORK/$1.txt"; }
ms() { calc "%.3f" "$(r "$1" "$2")"; }

EX=$(r link exchange_mean_ms); EX_MED=$(r link exchange_median_ms)
SL=$(r link sleep1_mean_ms); SL_MED=$(r link sleep1_median_ms)
FS_BOUND=$(calc "%.0f" "1000 / ($EX + $SL)")
FS_RATIO=$(calc "%.3f" "${F[fs-0-steady.fps]} / $FS_BOUND")
FS_PACE_RATIO=$(calc "%.1f" "${F[fs-0-steady.fps]} / (${F[fs-60-steady.fps]} > 0 ? ${F[fs-60-steady.fps]} : 1)")
SIX=$(r net six_requests_mean_ms); SIX_MED=$(r net six_requests_median_ms)
SIXP=$(r net six_pipelined_mean_ms)
RTT=$(r net request_mean_ms); RTT_MED=$(r net request_median_ms)
NSL=$(r net sleep1_mean_ms)
NET_BOUND=$(calc "%.0f" "1000 / ($SIX + $NSL)")
NET_BOUND_P=$(calc "%.0f" "1000 / ($SIXP + $NSL)")
DRAW=$(r window draw_swap_mean_ms)
FS_PARTS=$(calc "%.3f" "$EX + $SL + $DRAW")
NET_PARTS=$(calc "%.3f" "$SIX + $NSL + $DRAW")
NET_PARTS_P=$(calc "%.3f" "$SIXP + $NSL + $DRAW")
REC=$(r window recreate_mean_ms)
REC_CEIL=$(calc "%.1f" "1000 / $REC")
LAST_HOP=${HOPS##* }

# --- the machine ------------------------------------------------------------------------
CPU_MODEL=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
CORES=$(nproc)
MEM_GB=$(awk '/^MemTotal:/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo)
RENDERER=$(glxinfo -B 2>/dev/null | sed -n 's/^OpenGL renderer string: //p')
GL_VERSION=$(glxinfo -B 2>/dev/null | sed -n 's/^OpenGL version string: //p')
COMMIT=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)

row() { printf '  %-46s %s\n' "$1" "$2"; }
cat <<EOF

KORVAVorAdf benchmark, $(date '+%Y-%m-%d %H:%M'), commit $COMMIT
Machine: ${CPU_MODEL:-unknown CPU}, $CORES cores, $MEM_GB GB, Linux $(uname -r)
Load average at start / end: $LOAD_START / $(cut -d' ' -f1-3 /proc/loadavg) (CPU shares below: % of one core)
Display: Xvfb 1280x1024x24 with openbox; renderer ${RENDERER:-unknown} (OpenGL ${GL_VERSION:-?})
LP_NUM_THREADS=$LP_NUM_THREADS (Mesa draws on one thread, as the tests run it)

FSUIPC mode: frames sampled (link exchanges, counted by the stand-in) and drawn (status file)
per second over $SECONDS_PER_COUNT s, and the instrument's CPU time (user + system, /proc/PID/stat)
  pace           values    exchanges/s   drawn/s   CPU ms/s   CPU ms per drawn frame   CPU: instrument / stand-in / Xvfb / others
EOF
pace_row() {  # pace label, values, tag
  printf '  %-14s %-9s %11s   %7s   %8s   %22s   %s\n' "$1" "$2" "${F[$3.fps]}" "${F[$3.drawn]}" "${F[$3.cpu_s]}" \
    "${F[$3.cpu_drawn]}" "${F[$3.shares]}"
}
pace_row "MAXFPS unset" steady fs-60-steady
pace_row "MAXFPS unset" turning fs-60-turning
pace_row "MAXFPS=0" steady fs-0-steady
pace_row "MAXFPS=0" turning fs-0-turning
cat <<EOF
  values steady: MAXFPS=0 made $FS_PACE_RATIO times the exchanges of the default pace
  turning: the second stand-in flies the demo circuit, its values changing 50 times a second
  unpaced loop bound = 1 / (one exchange $(calc "%.3f" "$EX") ms + Sleep(1) $(calc "%.3f" "$SL") ms) = $FS_BOUND frames/s (means);
  MAXFPS=0 with the values steady (nothing drawn) reached $FS_RATIO of it

Network mode at the default pace: frames per second counted by the data server over
$SECONDS_PER_COUNT s (six requests a frame), straight to it or through a loopback hop adding round trip
  path         PIPELINE   frames/s steady (drawn)   frames/s turning (drawn)   CPU ms/s steady / turning   batched   connections
EOF
for setting in "${NET_SETTINGS[@]}"; do
  t=net-$setting; hop=${setting%-*}
  printf '  %-12s %-8s   %23s   %24s   %25s   %7s   %s\n' "$(hop_label "$hop" | sed 's/ hop//')" "${setting##*-}" \
    "${F[$t.fps]} (${F[$t.drawn]})" "${F[$t-turning.fps]} (${F[$t-turning.drawn]})" \
    "${F[$t.cpu_s]} / ${F[$t-turning.cpu_s]}" "${F[$t.batched]}" "${F[$t.connections]} / ${F[$t-turning.connections]}"
done
FELL=""
for key in "${!F[@]}"; do
  case $key in *.fellback) [ "${F[$key]}" = no ] || FELL+=" ${key%.fellback}" ;; esac
done
cat <<EOF
  batched: reads that brought the data server several requests, per frame (values steady)
  connections: made while counting (steady / turning); back to one request at a time:${FELL:- none}
EOF
if [ -n "${F[net-$LAST_HOP-Y.fps]:-}" ]; then
  printf '  PIPELINE=Y through the +%s ms hop: %s of the direct frame rate with the values steady, %s turning\n' \
    "$LAST_HOP" "$(calc "%.2f" "${F[net-$LAST_HOP-Y.fps]} / ${F[net-direct-Y.fps]}")" \
    "$(calc "%.2f" "${F[net-$LAST_HOP-Y-turning.fps]} / ${F[net-direct-Y-turning.fps]}")"
fi
for hop in $HOPS; do
  f="net-$hop-Y-hop"
  printf '  hop +%s ms, its own lateness releasing a chunk (PIPELINE=Y, steady), median / p99: %s / %s ms out, %s / %s ms back\n' \
    "$hop" "$(ms "$f" hop_late_up_median_ms)" "$(ms "$f" hop_late_up_p99_ms)" "$(ms "$f" hop_late_down_median_ms)" \
    "$(ms "$f" hop_late_down_p99_ms)"
done
cat <<EOF
  loop bound with nothing drawn, direct = 1 / (six requests + Sleep(1) $(calc "%.3f" "$NSL") ms): one at a time
  $(calc "%.3f" "$SIX") ms, $NET_BOUND frames/s; all six at once $(calc "%.3f" "$SIXP") ms, $NET_BOUND_P frames/s (means)

Latency from a heading change in the stand-in to the first frame showing it, ms (median / p99)
  setting                        to the pixels   to the next frame's read   to the carrying read   frame period   changes
EOF
latency_row() {  # setting, file prefix
  local f=$2-latency
  printf '  %-26s %17s   %24s   %20s   %12s   %s\n' "$1" \
    "$(ms "$f" screen_median_ms) / $(ms "$f" screen_p99_ms)" "$(ms "$f" next_median_ms) / $(ms "$f" next_p99_ms)" \
    "$(ms "$f" carried_median_ms) / $(ms "$f" carried_p99_ms)" "$(ms "$f" period_median_ms)" \
    "$(r "$f" screen_samples) seen, $(r "$f" screen_unseen) unseen, $(r "$f" lost) lost"
}
LATENCY_TAGS=(fs-60-steady fs-0-steady)
latency_row "FSUIPC, MAXFPS unset" fs-60-steady
latency_row "FSUIPC, MAXFPS=0" fs-0-steady
for setting in "${NET_SETTINGS[@]}"; do
  LATENCY_TAGS+=("net-$setting")
  latency_row "network $(hop_label "${setting%-*}" | sed 's/ hop//'), $([ "${setting##*-}" = Y ] && echo pipelined || echo single)" \
    "net-$setting"
done
POLLS=""; AFTER=""
for t in "${LATENCY_TAGS[@]}"; do
  POLLS+=" $(calc "%.2f" "$(r "$t-latency" probe_poll_interval_ms)")"; AFTER+=" $(r "$t-latency" screen_after_next)"
done
cat <<EOF
  pixels: the probe's first change of a band across the window after the carrying read; the
  frame's swap returned between the carrying read and the next frame's read (frame period:
  median of that span). Rows in order: the probe polled every$POLLS ms;
  changes whose pixels came only after the next frame's read:$AFTER

In-process timings (korva_bench, mean / median)
EOF
row "one exchange, six reads (5000)" "$(ms link exchange_mean_ms) / $(ms link exchange_median_ms) ms"
row "Sleep(1), real length (1000)" "$(ms link sleep1_mean_ms) / $(ms link sleep1_median_ms) ms"
row "exchange + Sleep(1) in a loop" "$(ms link exchange_and_sleep_loop_mean_ms) ms"
row "one RequestValue round trip (6000)" "$(ms net request_mean_ms) / $(ms net request_median_ms) ms"
row "six requests of a network frame (1000)" "$(ms net six_requests_mean_ms) / $(ms net six_requests_median_ms) ms"
row "  the same six sent at once (1000)" "$(ms net six_pipelined_mean_ms) / $(ms net six_pipelined_median_ms) ms"
row "drawing + SwapBuffers, 400x400 (150)" "$(ms window draw_swap_mean_ms) / $(ms window draw_swap_median_ms) ms"
row "  drawing to glFinish / SwapBuffers alone" "$(ms window draw_finish_mean_ms) / $(ms window swap_mean_ms) ms (means)"
row "  drawing: card and face / needles / overlays" "$(ms window draw_dial_mean_ms) / $(ms window draw_needles_mean_ms) / $(ms window draw_overlays_mean_ms) ms (means)"
row "whole FSUIPC frame with swap (150)" "$(ms window frame_fsuipc_mean_ms) / $(ms window frame_fsuipc_median_ms) ms"
row "  the same, nothing changed: not drawn (150)" "$(ms window frame_fsuipc_steady_mean_ms) / $(ms window frame_fsuipc_steady_median_ms) ms"
row "parts added: FSUIPC / network frame" "$FS_PARTS / $NET_PARTS ms = $(calc "%.0f" "1000 / $FS_PARTS") / $(calc "%.0f" "1000 / $NET_PARTS") frames/s"
row "  network frame with the six sent at once" "$NET_PARTS_P ms = $(calc "%.0f" "1000 / $NET_PARTS_P") frames/s"
cat <<EOF

Window re-creation (one arrow-key step) at $(r window window_outer_width) by $(r window window_outer_height), framed, link open: $( [ "$(r window link_open)" = 1 ] && echo yes || echo no )
EOF
row "first creation" "$(ms window first_creation_ms) ms"
row "re-creation, RecreateWindow ($RECREATIONS)" "$(ms window recreate_mean_ms) / $(ms window recreate_median_ms) ms (mean / median), p95 $(ms window recreate_p95_ms) ms"
row "first loop pass after it (messages, frame)" "$(ms window first_frame_mean_ms) ms"
row "re-creations per second, in-process ceiling" "$REC_CEIL (1 / re-creation time)"
row "  of which CreateWindowExA" "$(ms window call_create_mean_ms) ms"
row "  of which context (GetDC .. wglMakeCurrent)" "$(ms window call_context_mean_ms) ms"
row "  of which ShowWindow" "$(ms window call_show_mean_ms) ms"
row "  of which SetForegroundWindow, SetFocus" "$(ms window call_foreground_mean_ms) ms"
row "  of which twelve pictures + font" "$(ms window call_pictures_font_mean_ms) ms"
row "  of which icon file" "$(ms window call_icon_mean_ms) ms"
row "  of which teardown" "$(ms window call_destroy_mean_ms) ms"
row "held arrow key, real instrument" "$HELD_RATE steps/s ($HELD_STEPS steps in $HELD_SPAN s)"
row "  key repeat" "${REPEAT_SET:-?}: $HELD_OFFERED key-downs offered"
row "  steps after the key came up" "$HELD_LATE"
row "  frames drawn while held" "$HELD_FRAMES"
row "  instrument handles / RSS before, after" "$HELD_HANDLES_BEFORE / ${HELD_RSS_BEFORE} kB, $HELD_HANDLES_AFTER / ${HELD_RSS_AFTER} kB (alive: $HELD_ALIVE)"
cat <<EOF

Open handles and resident memory (korva_bench, /proc/self)
EOF
row "before the first window" "$(r window before_window_handles) handles, $(r window before_window_rss_kb) kB, $(r window before_window_threads) threads"
row "first window" "$(r window after_0_handles) handles, $(r window after_0_rss_kb) kB, $(r window after_0_threads) threads"
for n in $(printf '%s\n' 10 100 "$RECREATIONS" | sort -nu); do
  [ -n "$(r window after_${n}_handles)" ] || continue
  row "after $n re-creations" "$(r window after_${n}_handles) handles, $(r window after_${n}_rss_kb) kB, $(r window after_${n}_threads) threads"
done
row "before reconnection attempts" "$(r reconnect before_attempts_handles) handles, $(r reconnect before_attempts_rss_kb) kB"
for n in $(printf '%s\n' 10 1000 "$ATTEMPTS" | sort -nu); do
  [ -n "$(r reconnect after_attempts_${n}_handles)" ] || continue
  row "after $n refused attempts" "$(r reconnect after_attempts_${n}_handles) handles, $(r reconnect after_attempts_${n}_rss_kb) kB"
done
row "one refused attempt" "$(ms reconnect attempt_mean_ms) / $(ms reconnect attempt_median_ms) ms (mean / median), $(r reconnect attempts_connected) connected"

if [ "${BENCH_RAW:-0}" = 1 ]; then
  echo; echo "Raw figures"
  for f in link net reconnect window "${LATENCY_TAGS[@]/%/-latency}" "${NET_SETTINGS[@]/#/net-}"; do
    [ -f "$WORK/$f.txt" ] || f=$f-hop
    [ -f "$WORK/$f.txt" ] && sed "s/^/  $f./" "$WORK/$f.txt"
  done
  for key in $(printf '%s\n' "${!F[@]}" | sort); do echo "  $key=${F[$key]}"; done
fi
