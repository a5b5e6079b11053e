#!/bin/bash
# korva-bridge between simulator doubles and the instrument, through both doors: X-Plane's
# RREF answers reach an instrument in network mode through the data server, FlightGear's
# korva.xml lines reach one in FSUIPC mode through the link. The data server's replies are
# checked number by number; a silent simulator is reported while the last values stay, and
# its return is noticed; a needle whose radio receives no station (X-Plane's flags and
# identifiers, FlightGear's in-range flags) stands parked at 90 degrees, and after 5 s of
# silence both do while the card holds; unreadable lines are told within 2 s and never
# applied; a restarted X-Plane is picked up; the bridge unsubscribes and frees the link when
# told to stop (Ctrl-C, SIGTERM, or its terminal closed); ports in use and bad arguments end
# it with code 2, socket errors in words; on an 80-column terminal the status line keeps the
# source's health and the link's rate. The data server closes a connection beyond
# --max-clients at once and drops a client that trickles a request for 10 s, while an
# instrument beside them is served throughout.
source "$(dirname "$0")/lib/harness.sh"

BRIDGE="$KORVA_BUILD_DIR/bridge/korva-bridge"
XPLANE="$KORVA_BUILD_DIR/tests/xplane-double"
FLIGHTGEAR="$KORVA_BUILD_DIR/tests/flightgear-double"
PROTOCOL="${KORVA_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/bridge/korva.xml"
for program in "$BRIDGE" "$XPLANE" "$FLIGHTGEAR"; do
  [ -x "$program" ] || { fail "not built: $program"; finish; }
done

NAV=sim/cockpit2/radios/indicators
FG_NAV0='/instrumentation/nav[0]/heading-deg'
FG_NAV1='/instrumentation/nav[1]/heading-deg'
FG_ADF0='/instrumentation/adf[0]/indicated-bearing-deg'
FG_ADF1='/instrumentation/adf[1]/indicated-bearing-deg'

# --- helpers --------------------------------------------------------------------------

# Sends a command to a double on descriptor $1 whose replies go to file $2; prints the reply.
command_to() {
  local fd=$1 out=$2; shift 2
  local lines; lines=$(grep -cv '^subscribe ' "$out")
  echo "$*" >&"$fd"
  wait_for 5 bash -c "[ \$(grep -cv '^subscribe ' '$out') -gt $lines ]"
  grep -v '^subscribe ' "$out" | tail -n 1
}

# The X-Plane double on port $1 (0: any); commands through descriptor 7.
start_xplane() {
  XP_IN="$WORK/xp-in.$RANDOM"; XP_OUT="$WORK/xp-out.$RANDOM"
  mkfifo "$XP_IN"
  "$XPLANE" --port "$1" <"$XP_IN" >"$XP_OUT" 2>&1 &
  XP_PID=$!; _pids+=($XP_PID)
  exec 7>"$XP_IN"
  wait_for 5 grep -q '^listening on port' "$XP_OUT" || { fail "X-Plane double: $(cat "$XP_OUT")"; finish; }
  XP_PORT=$(sed -n 's/^listening on port //p' "$XP_OUT")
}
xp() { command_to 7 "$XP_OUT" "$@"; }

# The FlightGear double sending to port $1; commands through descriptor 8.
start_flightgear() {
  FG_IN="$WORK/fg-in.$RANDOM"; FG_OUT="$WORK/fg-out.$RANDOM"
  mkfifo "$FG_IN"
  "$FLIGHTGEAR" --protocol "$PROTOCOL" --port "$1" --hz 20 <"$FG_IN" >"$FG_OUT" 2>&1 &
  FG_PID=$!; _pids+=($FG_PID)
  exec 8>"$FG_IN"
  wait_for 5 grep -q '^sending to' "$FG_OUT" || { fail "FlightGear double: $(cat "$FG_OUT")"; finish; }
}
fg() { command_to 8 "$FG_OUT" "$@"; }

# The bridge with the given arguments; BR_PID, BR_OUT, BR_ERR; SERVE_PORT and FG_PORT when
# it serves data or listens for FlightGear.
start_bridge() {
  BR_OUT="$WORK/bridge-out.$RANDOM"; BR_ERR="$WORK/bridge-err.$RANDOM"
  "$BRIDGE" "$@" >"$BR_OUT" 2>"$BR_ERR" &
  BR_PID=$!; _pids+=($BR_PID)
  wait_for 5 grep -q 'reading from' "$BR_OUT" || { fail "bridge did not start: $(cat "$BR_ERR")"; finish; }
  SERVE_PORT=$(sed -n 's/.*data server listening on .* port \([0-9]*\)$/\1/p' "$BR_OUT")
  FG_PORT=$(sed -n 's/.*reading from FlightGear on UDP port \([0-9]*\)$/\1/p' "$BR_OUT")
}
# Stops the bridge with signal $1; sets BR_RC.
stop_bridge() {
  kill -"$1" "$BR_PID"
  wait_for 10 bash -c "! kill -0 $BR_PID 2>/dev/null" || { BR_RC=timeout; return; }
  wait "$BR_PID"; BR_RC=$?
}
bridge_says() { grep -q "$1" "$BR_OUT"; }

# Checks the six replies against the expected numbers, in the instrument's order.
# The source's first datagrams may carry only some of the six values, so each request is
# asked again for up to 3 seconds until it gives the expected number.
check_replies() {
  local what=$1; shift
  local request expected got all=true end
  for request in 1408,4,5 672,2,4 3158,2,6 3164,2,6 3178,2,6 728,2,6; do
    expected=$1; shift
    end=$(( $(date +%s%N) + 3000000000 ))
    got=$(ask "$request")
    while [ "$got" != "$expected" ] && [ "$(date +%s%N)" -lt "$end" ]; do
      sleep 0.05
      got=$(ask "$request")
    done
    if [ "$got" = "$expected" ]; then log "  $request -> $got"; else fail "$what: $request -> '$got', not $expected"; all=false; fi
  done
  $all && pass "$what: the data server answers all six as expected"
}

# Whole numbers for the fields, from degrees: rounding to nearest (never at a half here).
circle32() { awk -v d="$1" 'BEGIN { printf "%.0f", d / 360 * 4294967296 }'; }
circle16() { awk -v d="$1" 'BEGIN { printf "%.0f", d / 360 * 65536 }'; }
# The angles the instrument shows for those fields.
card_for() { awk -v h="$1" -v v="$2" 'BEGIN { printf "%.6f", h * 360 / 4294967296 - v * 360 / 65536 }'; }
adf_for() { awk -v a="$1" 'BEGIN { printf "%.6f", a * 360 / 65536 }'; }

# The status file shows key=value within 0.001 for each pair given.
shows_near() {
  local pair key want got
  for pair in "$@"; do
    key=${pair%%=*}; want=${pair#*=}
    got=$(sed -n "s/^$key=//p" "$STATUS" 2>/dev/null)
    [ -n "$got" ] || return 1
    awk -v a="$got" -v b="$want" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 0.001) }' || return 1
  done
}
export -f shows_near
wait_shows() { wait_for "$1" bash -c "STATUS='$STATUS'; shows_near ${*:2}"; }
status_line() { tr '\n' ' ' <"$STATUS" 2>/dev/null; }

start_xvfb
start_openbox

# === X-Plane, network mode ============================================================
start_xplane 0
PSI=$(xp set sim/flightmodel/position/psi 123.4 | sed 's/^ok //')
MAG=$(xp set sim/flightmodel/position/mag_psi 128.4 | sed 's/^ok //')
xp set $NAV/nav1_relative_bearing_deg 45 >/dev/null
xp set $NAV/nav2_relative_bearing_deg 200 >/dev/null
xp set $NAV/adf1_relative_bearing_deg -90 >/dev/null
xp set $NAV/adf2_relative_bearing_deg 170.5 >/dev/null
# Every radio receives its station: NAV 1 "to", NAV 2 "from", both ADFs an identifier ("K", "N").
xp set $NAV/nav1_flag_from_to_pilot 1 >/dev/null
xp set $NAV/nav2_flag_from_to_pilot 2 >/dev/null
xp set "$NAV/adf1_nav_id[0]" 75 >/dev/null
xp set "$NAV/adf2_nav_id[0]" 78 >/dev/null
log "X-Plane double on port $XP_PORT sends psi $PSI, mag_psi $MAG (float32)"

start_bridge --from "xplane=127.0.0.1:$XP_PORT" --serve 0
[ -n "$SERVE_PORT" ] || { fail "no data server port: $(cat "$BR_OUT")"; finish; }
wait_for 5 bridge_says 'receiving from X-Plane' && pass "bridge receives from X-Plane" \
  || fail "bridge: $(cat "$BR_OUT" "$BR_ERR")"
subs=$(xp subs)
[ "$(awk '{print $2}' <<<"$subs")" = 10 ] && [ "$(awk '{print $4}' <<<"$subs")" -ge 20 ] \
  && pass "ten subscriptions at 20 a second or more ($subs)" || fail "subscriptions: $subs"

HEADING=$(circle32 "$PSI")
VARIATION=$(circle16 "$(awk -v t="$PSI" -v m="$MAG" 'BEGIN { print t - m }')")
ADF2=$(circle16 170.5)
check_replies "X-Plane" "$HEADING" "$VARIATION" 45 200 "$(circle16 -90)" "$ADF2"

make_run_dir $'[LAN]\nUSELAN=Y\nKORVASERVER=127.0.0.1\nKORVAPORT='"$SERVE_PORT"$'\n'
start_app
wait_window 15 || { fail "no window: $(cat "$APP_ERR")"; finish; }
CARD=$(card_for "$HEADING" "$VARIATION")
wait_shows 10 card="$CARD" needle1=45 needle2=200 \
  && pass "network mode: card $CARD (the magnetic heading), VOR needles 45 and 200" || fail "network mode: $(status_line)"
press F1 F2
wait_shows 5 needle1=-90 needle2="$(adf_for "$ADF2")" \
  && pass "network mode: ADF needles -90 and $(adf_for "$ADF2")" || fail "ADF needles: $(status_line)"
wait_for 5 bridge_says 'data server: 1 instrument connected' && pass "the bridge counts the instrument" \
  || fail "instrument not counted: $(cat "$BR_OUT")"

# The simulator turns: the instrument follows.
xp set sim/flightmodel/position/psi 10 >/dev/null
xp set sim/flightmodel/position/mag_psi 5 >/dev/null
xp set $NAV/adf1_relative_bearing_deg 179.99 >/dev/null
wait_shows 5 card="$(card_for "$(circle32 10)" "$(circle16 5)")" needle1="$(adf_for "$(circle16 179.99)")" \
  && pass "follows a turn: east variation, ADF just short of +180" || fail "after the turn: $(status_line)"

# A second instrument beside the first, sending each frame's six requests at once: the
# bridge answers them in order.
RUN_FIRST=$RUN STATUS_FIRST=$STATUS PID_FIRST=$APP_PID
make_run_dir $'[LAN]\nUSELAN=Y\nKORVASERVER=127.0.0.1\nKORVAPORT='"$SERVE_PORT"$'\nPIPELINE=Y\n'
start_app
wait_shows 15 card="$(card_for "$(circle32 10)" "$(circle16 5)")" needle1=45 needle2=200 \
  && bridge_says 'data server: 2 instruments connected' \
  && pass "a second instrument (PIPELINE=Y) follows too" || fail "second instrument: $(status_line)"
[ ! -s "$APP_ERR" ] && pass "PIPELINE=Y: the bridge answers requests sent together" || fail "said: $(cat "$APP_ERR")"
kill "$APP_PID"; wait_for 10 bridge_says 'data server: 1 instrument connected'
RUN=$RUN_FIRST STATUS=$STATUS_FIRST APP_PID=$PID_FIRST

# X-Plane goes away and comes back on the same port: the renewed subscriptions find it. After
# 5 s without a sample both needles stand parked at 3 o'clock and the card keeps its heading.
xp quit >/dev/null
exec 7>&-
wait_for 10 bash -c "! kill -0 $XP_PID 2>/dev/null"
wait_for 8 bridge_says "no sample from X-Plane.*for 5 s; both needles parked at 3 o'clock (90 degrees), the card held" \
  && pass "silent X-Plane reported" || fail "silence not reported: $(cat "$BR_OUT")"
wait_shows 3 card="$(card_for "$(circle32 10)" "$(circle16 5)")" needle1=90 needle2=90 \
  && pass "X-Plane away: both needles parked at 90, the card held" || fail "values while away: $(status_line)"
[ "$(grep -c 'no sample from X-Plane' "$BR_OUT")" = 1 ] && pass "silence said once" \
  || fail "silence said $(grep -c 'no sample from X-Plane' "$BR_OUT") times"
start_xplane "$XP_PORT"
xp set sim/flightmodel/position/psi 300 >/dev/null
xp set sim/flightmodel/position/mag_psi 300 >/dev/null
wait_for 10 bridge_says 'samples from X-Plane.* again' && pass "restarted X-Plane picked up" \
  || fail "restart not noticed: $(cat "$BR_OUT")"
wait_shows 5 card=300 needle1=90 needle2=90 \
  && pass "instrument follows the restarted X-Plane (card 300); its radios receive nothing: needles parked at 90" \
  || fail "after restart: $(status_line)"

# Its terminal closed (SIGHUP): the subscriptions are ended, the bridge exits 0.
stop_bridge HUP
[ "$BR_RC" = 0 ] && pass "SIGHUP ends the bridge with code 0" || fail "exit code $BR_RC: $(cat "$BR_ERR")"
wait_for 3 bash -c "[ \$(grep -c '^subscribe 0 [0-9] ' '$XP_OUT') -ge 10 ]" \
  && [ "$(grep '^subscribe 0 ' "$XP_OUT" | awk '{print $3}' | sort -u | wc -l)" = 10 ] \
  && pass "all ten subscriptions ended with frequency 0" || fail "unsubscribed: $(grep '^subscribe 0' "$XP_OUT")"
press Escape
wait_exit 15 || fail "instrument did not end"
xp quit >/dev/null
exec 7>&-

# === FlightGear, FSUIPC mode (and the data server beside it) ==========================
start_bridge --from flightgear=0 --link --serve 0
[ -n "$FG_PORT" ] && [ -n "$SERVE_PORT" ] || { fail "ports: $(cat "$BR_OUT")"; finish; }
start_flightgear "$FG_PORT"
fg set /orientation/heading-deg 123.4 >/dev/null
fg set /orientation/heading-magnetic-deg 128.4 >/dev/null
fg set "$FG_NAV0" 168.4 >/dev/null    # true bearings: 45 and 200 right of the nose
fg set "$FG_NAV1" 323.4 >/dev/null
fg set "$FG_ADF0" -90 >/dev/null
fg set "$FG_ADF1" 170.5 >/dev/null
for radio in 'nav[0]' 'nav[1]' 'adf[0]' 'adf[1]'; do fg set "/instrumentation/$radio/in-range" 1 >/dev/null; done
wait_for 5 bridge_says 'receiving from FlightGear' && pass "bridge receives from FlightGear" \
  || fail "bridge: $(cat "$BR_OUT" "$BR_ERR")"
sleep 0.3
HEADING=$(circle32 123.4)
check_replies "FlightGear" "$HEADING" "$(circle16 -5)" 45 200 "$(circle16 -90)" "$ADF2"

make_run_dir
start_app
wait_window 15 || { fail "no window: $(cat "$APP_ERR")"; finish; }
CARD=$(card_for "$HEADING" "$(circle16 -5)")
wait_shows 10 card="$CARD" needle1=45 needle2=200 \
  && pass "FSUIPC mode: card $CARD, VOR needles 45 and 200" || fail "FSUIPC mode: $(status_line)"
press F1 F2
wait_shows 5 needle1=-90 needle2="$(adf_for "$ADF2")" \
  && pass "FSUIPC mode: ADF needles -90 and $(adf_for "$ADF2")" || fail "ADF needles: $(status_line)"

# ADF 2 loses its station: its needle alone stands parked at 3 o'clock; found again, it points.
fg set '/instrumentation/adf[1]/in-range' 0 >/dev/null
wait_shows 3 needle1=-90 needle2=90 && pass "ADF 2 out of range: needle 2 parked at 90, needle 1 still -90" \
  || fail "out of range: $(status_line)"
fg set '/instrumentation/adf[1]/in-range' 1 >/dev/null
wait_shows 3 needle2="$(adf_for "$ADF2")" && pass "ADF 2 in range again: needle 2 at $(adf_for "$ADF2")" \
  || fail "in range again: $(status_line)"

# FlightGear pauses its output: after 5 s both needles park and the card holds, said once;
# then it comes back.
fg silent >/dev/null
sleep 3
shows_near card="$CARD" needle1=-90 && pass "last values kept for the first seconds of a silence" \
  || fail "values early in the silence: $(status_line)"
wait_for 5 bridge_says "no sample from FlightGear.*for 5 s; both needles parked at 3 o'clock (90 degrees), the card held" \
  && pass "silent FlightGear reported" || fail "silence not reported: $(cat "$BR_OUT")"
wait_shows 3 card="$CARD" needle1=90 needle2=90 && pass "FlightGear silent 5 s: both needles parked at 90, card held" \
  || fail "values while silent: $(status_line)"
fg set /orientation/heading-deg 350 >/dev/null
fg set /orientation/heading-magnetic-deg 355 >/dev/null
fg set "$FG_ADF0" 45 >/dev/null
fg talk >/dev/null
wait_for 5 bridge_says 'samples from FlightGear.* again' && pass "FlightGear's return noticed" \
  || fail "return not noticed: $(cat "$BR_OUT")"
wait_shows 5 card="$(card_for "$(circle32 350)" "$(circle16 -5)")" needle1=45 \
  && pass "instrument follows FlightGear again" || fail "after the return: $(status_line)"

# A FlightGear with another protocol file (one chunk more) sends 20 lines a second: told
# within 2 s and never applied.
sed 's|</output>|<chunk><node>/position/altitude-ft</node><format>%.1f</format></chunk></output>|' "$PROTOCOL" >"$WORK/korva11.xml"
"$FLIGHTGEAR" --protocol "$WORK/korva11.xml" --port "$FG_PORT" --hz 20 < <(sleep 30) >"$WORK/fg7.out" 2>&1 &
FG7_PID=$!; _pids+=($FG7_PID)
wait_for 2 bridge_says 'FlightGear sends lines with 11 fields; korva.xml sends 6 (or 10): is korva.xml the one this bridge ships?' \
  && pass "another protocol file's lines told within 2 s" || fail "11-field lines not told: $(cat "$BR_OUT")"
sleep 1
kill "$FG7_PID"
shows_near needle1=45 && pass "the 11-field lines changed nothing" || fail "after 11-field lines: $(status_line)"
fg raw not,a,sample >/dev/null
sleep 0.3
kill -0 "$BR_PID" 2>/dev/null && shows_near needle1=45 && pass "a bad line changes nothing" \
  || fail "after a bad line: $(status_line)"

# A second bridge: the data server's port and the link are taken.
"$BRIDGE" --from demo --serve "$SERVE_PORT" >/dev/null 2>"$WORK/second.err"; rc=$?
[ "$rc" = 2 ] && grep -q "port $SERVE_PORT" "$WORK/second.err" \
  && pass "port in use: code 2, \"$(cat "$WORK/second.err")\"" || fail "port in use: code $rc, $(cat "$WORK/second.err")"
"$BRIDGE" --from demo --link >/dev/null 2>"$WORK/second.err"; rc=$?
[ "$rc" = 2 ] && grep -q "FS98MAIN" "$WORK/second.err" \
  && pass "link taken: code 2, \"$(cat "$WORK/second.err")\"" || fail "link taken: code $rc, $(cat "$WORK/second.err")"
"$BRIDGE" --from "flightgear=$FG_PORT" --serve 0 >/dev/null 2>"$WORK/second.err"; rc=$?
[ "$rc" = 2 ] && grep -q "$FG_PORT.*in use" "$WORK/second.err" \
  && pass "FlightGear port in use: code 2" || fail "FlightGear port in use: code $rc, $(cat "$WORK/second.err")"

# SIGTERM: the link is given up; the instrument falls back to zeros.
stop_bridge TERM
[ "$BR_RC" = 0 ] && pass "SIGTERM ends the bridge with code 0" || fail "exit code $BR_RC: $(cat "$BR_ERR")"
[ -z "$(ls "$KORVA_LINK_DIR" | grep -v -e '\.lock$' -e '^atoms$' -e '^link.lock$')" ] \
  && pass "link released" || fail "left in the link folder: $(ls "$KORVA_LINK_DIR")"
wait_shows 10 card=0 needle1=0 needle2=0 && pass "instrument shows 0 once the bridge is gone" \
  || fail "after the bridge: $(status_line)"
press Escape
wait_exit 15 || fail "instrument did not end"
fg quit >/dev/null
exec 8>&-

# === the user guide's FlightGear steps, run as written ================================
# The three commands of "Fly with FlightGear", taken from the guide itself; only the places
# change: FlightGear's folder is one of this test's, fgfs is the double (which takes fgfs's
# options), korva.xml and korva-bridge come from this build, and port 5510 is a free one so
# that other tests on this machine are not disturbed.
GUIDE="$(dirname "$PROTOCOL")/../docs/user-guide.md"
guide_lines=$(sed -n '/^## Fly with FlightGear/,/^### A needle at 3/p' "$GUIDE" \
  | grep -E '^ +(sudo cp |korva-bridge |/usr/games/fgfs )' | sed 's/^ *//')
[ "$(wc -l <<<"$guide_lines")" = 3 ] || fail "the guide's FlightGear commands: $guide_lines"
GUIDE_PORT=$FG_PORT  # the port the kernel gave the FlightGear section's bridge, free again
mkdir -p "$WORK/fgroot/Protocol"
placed() {
  sed -e "s|5510|$GUIDE_PORT|g" -e "s|^sudo ||" -e "s|/usr/share/korva-voradf/korva.xml|$PROTOCOL|" \
      -e "s|/usr/share/games/flightgear|$WORK/fgroot|" -e "s|^korva-bridge |$BRIDGE |" \
      -e "s|^/usr/games/fgfs |$FLIGHTGEAR --fg-root=$WORK/fgroot |" \
      -e "s|--from flightgear |--from flightgear=$GUIDE_PORT |" <<<"$1"
}
copy=$(placed "$(sed -n 1p <<<"$guide_lines")")
bridge=$(placed "$(sed -n 2p <<<"$guide_lines")")
fgfs=$(placed "$(sed -n 3p <<<"$guide_lines")")
log "guide: $copy; $bridge; $fgfs"
eval "$copy" && [ -f "$WORK/fgroot/Protocol/korva.xml" ] && pass "step 1 puts korva.xml into FlightGear's Protocol folder" \
  || fail "step 1: $copy"
# shellcheck disable=SC2086
start_bridge ${bridge#"$BRIDGE "}
FG_IN="$WORK/fg-in.guide"; FG_OUT="$WORK/fg-out.guide"; mkfifo "$FG_IN"
eval "$fgfs" <"$FG_IN" >"$FG_OUT" 2>&1 &
FG_PID=$!; _pids+=($FG_PID)
exec 8>"$FG_IN"
wait_for 5 grep -q '^sending to' "$FG_OUT" || fail "fgfs as the guide starts it: $(cat "$FG_OUT")"
# A Cessna 172P: NAV 1, NAV 2 and ADF 1 receive their stations; there is no ADF 2.
fg set /orientation/heading-deg 90 >/dev/null
fg set /orientation/heading-magnetic-deg 95 >/dev/null
fg set "$FG_NAV0" 120 >/dev/null
fg set "$FG_ADF0" -45 >/dev/null
for radio in 'nav[0]' 'nav[1]' 'adf[0]'; do fg set "/instrumentation/$radio/in-range" 1 >/dev/null; done
wait_for 5 bridge_says "receiving from FlightGear on UDP port $GUIDE_PORT" \
  && pass "steps 2 and 3: the bridge receives from FlightGear" || fail "guide steps: $(cat "$BR_OUT" "$FG_OUT")"
make_run_dir
start_app
wait_shows 15 card="$(card_for "$(circle32 90)" "$(circle16 -5)")" needle1=30 \
  && pass "step 4: the instrument follows (card at the magnetic heading, VOR 1 at 30)" || fail "step 4: $(status_line)"
press F1 F2
wait_shows 5 needle1=-45 needle2=90 && pass "ADF 1 at -45; no ADF 2 in the aircraft: needle 2 parked at 90" \
  || fail "ADF needles: $(status_line)"
kill "$APP_PID"; wait_exit 10
stop_bridge INT
fg quit >/dev/null
exec 8>&-

# === the demo flight, a bounded data server, and what the command line refuses ========
start_bridge --from demo --speed 20 --serve 0 --max-clients 2
wait_for 5 bridge_says 'receiving from the demo flight' || fail "demo: $(cat "$BR_OUT")"
h1=$(ask 1408,4,5); sleep 0.5; h2=$(ask 1408,4,5)
[ -n "$h1" ] && [ -n "$h2" ] && [ "$h1" != "$h2" ] && pass "the demo flight moves ($h1 -> $h2)" \
  || fail "demo heading '$h1' '$h2'"

# An instrument takes one of the two places, a client trickling one request byte by byte the
# other; a third connection is closed at once, and the trickler is dropped after 10 s while the
# instrument is served throughout.
make_run_dir $'[LAN]\nUSELAN=Y\nKORVASERVER=127.0.0.1\nKORVAPORT='"$SERVE_PORT"$'\nPIPELINE=Y\n'
start_app
wait_for 15 bridge_says 'data server: 1 instrument connected' || fail "instrument: $(cat "$BR_OUT") $(cat "$APP_ERR")"
exec 5<>"/dev/tcp/127.0.0.1/$SERVE_PORT"; printf '1408' >&5
wait_for 5 bridge_says 'data server: 2 instruments connected' || fail "trickler not counted: $(cat "$BR_OUT")"
exec 6<>"/dev/tcp/127.0.0.1/$SERVE_PORT"
if IFS= read -r -t 2 -n 1 _ <&6; [ $? -eq 1 ]; then pass "a connection beyond --max-clients 2 is closed at once"
else fail "the third connection was not closed at once"; fi
exec 6>&-
wait_for 3 bridge_says 'data server: 2 instruments connected, the most it serves (--max-clients); further connections are closed at once' \
  && pass "the refusal is said: $(grep -o 'data server: 2 instruments connected, the most.*' "$BR_OUT" | head -1)" \
  || fail "refusal not said: $(cat "$BR_OUT")"
before=$(samples)
# A write after the drop fails (SIGPIPE) in a subshell, not in this script.
for _ in $(seq 12); do (printf ',' >&5) 2>/dev/null; sleep 1; done
bridge_says 'data server: dropped a client that sent no whole request for 10 s' \
  && pass "the trickling client is dropped after 10 s" || fail "trickler not dropped: $(cat "$BR_OUT")"
exec 5>&-
after=$(samples)
[ -n "$before" ] && [ -n "$after" ] && [ $((after - before)) -ge 300 ] \
  && pass "the instrument was served throughout: $((after - before)) frames in 12 s" \
  || fail "instrument frames during the trickle: $before -> $after"
[ "$(grep -c 'the most it serves' "$BR_OUT")" = 1 ] && pass "the refusal said once" \
  || fail "refusal said $(grep -c 'the most it serves' "$BR_OUT") times"
kill "$APP_PID"; wait_exit 10
stop_bridge INT
[ "$BR_RC" = 0 ] && pass "Ctrl-C ends the bridge with code 0" || fail "Ctrl-C: exit code $BR_RC: $(cat "$BR_ERR")"

# On a terminal of 80 columns, with a long source name, all five fields: the line fits and
# still tells the source's health and the link's rate. The terminal then closes (SIGHUP).
script -qfec "stty cols 80 rows 24; exec timeout --preserve-status -s HUP 2 $BRIDGE \
  --from xplane=127.100.100.100:49999 --serve 0 --link" "$WORK/pty.txt" >/dev/null 2>&1; rc=$?
drawn=$(tr '\r' '\n' <"$WORK/pty.txt" | sed 's/\x1b\[K//g' | grep ' | ' | tail -n 1)
[ "$rc" = 0 ] && [ -n "$drawn" ] && [ ${#drawn} -lt 80 ] && grep -q 'no sample' <<<"$drawn" \
  && grep -q 'link 0/s$' <<<"$drawn" && pass "80 columns: \"$drawn\" (${#drawn}), then code 0 on SIGHUP" \
  || fail "status line on 80 columns: code $rc, \"$drawn\" (${#drawn})"

# A socket error is told in words, not as a number.
"$BRIDGE" --from demo --serve 0 --bind 192.0.2.1 >/dev/null 2>"$WORK/bad.err"; rc=$?
[ "$rc" = 2 ] && grep -q 'Cannot assign requested address' "$WORK/bad.err" && ! grep -q '[0-9]\{5\}' "$WORK/bad.err" \
  && pass "an address not of this machine: \"$(cat "$WORK/bad.err")\"" || fail "bind: code $rc, $(cat "$WORK/bad.err")"

# A bridge started the way cron or a service starts it (no session environment) and an
# instrument started from a desktop session (XDG_RUNTIME_DIR set) meet in the user's one link
# folder, which the bridge names. This uses the real per-user folder, not this test's own.
default_folder="/dev/shm/korva-link-$(id -u)"; [ -d /dev/shm ] || default_folder="/tmp/korva-link-$(id -u)"
BR_OUT="$WORK/bridge-out.plain"
env -u KORVA_LINK_DIR -u XDG_RUNTIME_DIR "$BRIDGE" --from demo --speed 20 --link >"$BR_OUT" 2>"$WORK/plain.err" &
BR_PID=$!; _pids+=($BR_PID)
if wait_for 5 bridge_says "link folder $default_folder"; then
  pass "the bridge names its link folder: $(grep -o 'link folder .*' "$BR_OUT")"
  mkdir -p "$WORK/session"; chmod 700 "$WORK/session"
  make_run_dir
  (cd "$RUN" && env -u KORVA_LINK_DIR XDG_RUNTIME_DIR="$WORK/session" KORVA_STATUS_FILE="$RUN/status.txt" \
     "$KORVA_APP" 2>"$RUN/stderr.txt" >/dev/null) &
  APP_PID=$!; _pids+=($APP_PID); STATUS="$RUN/status.txt"
  wait_for 15 bash -c "grep -q '^card=' '$STATUS' && ! grep -qx 'card=0' '$STATUS'" \
    && pass "an instrument with XDG_RUNTIME_DIR follows it: $(grep "^card=" "$STATUS")" || fail "they did not meet: $(status_line) $(cat "$RUN/stderr.txt")"
  kill "$APP_PID"; wait_exit 10
  stop_bridge INT
elif grep -q 'already serves' "$WORK/plain.err"; then
  log "the user's link folder is served by another program here: that check skipped"
else
  fail "bridge without a session: $(cat "$BR_OUT" "$WORK/plain.err")"
fi

for args in "--from xplane" "--from demo --serve 70000" "--from demo --serve 0 --bind 999.1.1.1" \
            "--from xplane=:1 --link" "--from flightgear --speed 2 --link" "--from fsuipc --link" "--unknown" \
            "--from demo --serve 0 --max-clients 0" "--from demo --link --max-clients 5" \
            "--from demo --serve 0 --serve 0"; do
  # shellcheck disable=SC2086
  "$BRIDGE" $args >/dev/null 2>"$WORK/bad.err"; rc=$?
  [ "$rc" = 2 ] && [ -s "$WORK/bad.err" ] || fail "\"$args\": code $rc, \"$(cat "$WORK/bad.err")\""
done
pass "bad arguments end with code 2 and a message"
"$BRIDGE" --from fsuipc --serve 0 >/dev/null 2>"$WORK/bad.err"; rc=$?
[ "$rc" = 2 ] && grep -q Windows "$WORK/bad.err" && pass "fsuipc refused here: \"$(cat "$WORK/bad.err")\"" \
  || fail "fsuipc: code $rc, $(cat "$WORK/bad.err")"
"$BRIDGE" --help >"$WORK/help.txt"; rc=$?
[ "$rc" = 0 ] && grep -q 127.0.0.1 "$WORK/help.txt" && grep -q 0.0.0.0 "$WORK/help.txt" \
  && pass "--help names the default address and how to serve other machines" || fail "help: code $rc"
wide=$(awk 'length > 80' "$WORK/help.txt")
[ -z "$wide" ] && grep -q ' /usr/share/korva-voradf/korva.xml$' "$WORK/help.txt" \
  && pass "--help fits 80 columns and names korva.xml's installed path" || fail "help: wide lines: $wide"
[ "$("$BRIDGE" --version)" = "korva-bridge $(sed -n 's/^project(KORVAVorAdf VERSION \([0-9.]*\).*/\1/p' \
    "$(dirname "$0")/../../CMakeLists.txt")" ] && pass "--version: $("$BRIDGE" --version)" \
  || fail "--version: $("$BRIDGE" --version)"

finish
