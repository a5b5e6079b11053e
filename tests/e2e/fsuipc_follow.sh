#!/bin/bash
# FSUIPC mode against the simulator stand-in: with no simulator the instrument shows 0 and
# keeps sampling; a simulator started later is found within 3 s with no key pressed, and the
# card and needles follow its values, one exchange per frame, drawn only when they change;
# F1 switches needle 1 from its VOR to its ADF value; when the simulator goes away the
# instrument shows 0, keeps its frame pace and its keys, and follows the simulator again
# within 3 s when it is back; Escape ends it.
source "$(dirname "$0")/lib/harness.sh"

STANDIN="$KORVA_BUILD_DIR/tools/simstandin/simstandin"
[ -x "$STANDIN" ] || { fail "no stand-in at $STANDIN"; finish; }


# Starts the stand-in; commands go in through descriptor 8, replies come out in $SIM_OUT.
start_simulator() {
  SIM_IN="$WORK/sim-in.$RANDOM"; SIM_OUT="$WORK/sim-out.$RANDOM"
  mkfifo "$SIM_IN"
  "$STANDIN" --stay <"$SIM_IN" >"$SIM_OUT" 2>&1 &
  SIM_PID=$!
  _pids+=($SIM_PID)
  exec 8>"$SIM_IN"
  wait_for 10 grep -q '^ready' "$SIM_OUT" || { fail "stand-in did not start: $(cat "$SIM_OUT")"; finish; }
}
sim() {
  local lines; lines=$(wc -l <"$SIM_OUT")
  echo "$*" >&8
  wait_for 5 bash -c "[ \$(wc -l <'$SIM_OUT') -gt $lines ]"
  tail -n 1 "$SIM_OUT"
}
exchanges() { sim stats | sed -n 's/^exchanges \([0-9]*\).*/\1/p'; }
shows() {  # key=value pairs that must all stand in the status file
  local pair; for pair in "$@"; do grep -qx "$pair" "$STATUS" 2>/dev/null || return 1; done
}
export -f shows
status_line() { tr '\n' ' ' <"$STATUS" 2>/dev/null; }

start_xvfb
start_openbox

# --- no simulator: zeros, and frames keep coming (sampled; drawn only when changed) --------------------------------------
make_run_dir
start_app
wait_window 15 || { fail "no window: $(cat "$APP_ERR")"; finish; }
wait_for 10 bash -c "STATUS='$STATUS'; shows card=0 needle1=0 needle2=0" \
  && pass "no simulator: card and needles at 0" || fail "no simulator: $(status_line)"
f1=$(samples); sleep 0.5; f2=$(samples)
[ -n "$f1" ] && [ -n "$f2" ] && [ "$f2" -gt "$f1" ] && pass "keeps sampling without a simulator ($f1 -> $f2)" \
  || fail "frames '$f1' '$f2' without a simulator"

# --- the simulator starts: found within 3 s, no key pressed ----------------------------
start_simulator
sim set 0x0580 4 0x40000000 >/dev/null   # true heading 90
sim set 0x02A0 2 0 >/dev/null            # no variation
sim set 0x0C56 2 400 >/dev/null          # VOR 1: 400, not reduced
sim set 0x0C5C 2 90 >/dev/null           # VOR 2
sim set 0x0C6A 2 -8192 >/dev/null        # ADF 1: -45
sim set 0x02D8 2 16384 >/dev/null        # ADF 2: 90
wait_for 3.5 bash -c "STATUS='$STATUS'; shows card=90 needle1=400 needle2=90 needle1vor=1" \
  && pass "a simulator started later is followed: card 90, needles 400 and 90" || fail "not found: $(status_line)"
press F12
wait_for 10 bash -c "STATUS='$STATUS'; shows card=90 needle1=400 needle2=90 needle1vor=1" \
  && pass "still following after F12 (a new window)" || fail "after F12: $(status_line)"

# One exchange per frame, counted from both ends.
e1=$(exchanges); f1=$(samples); sleep 2; e2=$(exchanges); f2=$(samples)
if [ -n "$e1" ] && [ -n "$e2" ] && [ -n "$f1" ] && [ -n "$f2" ] && [ "$e2" -gt "$e1" ]; then
  de=$((e2 - e1)); df=$((f2 - f1))
  log "in 2 s: $de exchanges, $df frames (about $((de / 2)) frames per second in FSUIPC mode)"
  # The status file is read at moments of its own, so allow some slack between the counts.
  [ $((de - df)) -le $((df / 5 + 20)) ] && [ $((df - de)) -le $((df / 5 + 20)) ] \
    && pass "one exchange per frame" || fail "exchanges $de vs frames $df"
else
  fail "exchanges not counting: '$e1' '$e2', frames '$f1' '$f2'"
fi

# Values steady: the pace (60 a second unless set) holds the exchanges down, and nothing is
# drawn while the picture stands. Covering the window and uncovering it draws it again.
t1=$EPOCHREALTIME; e1=$(exchanges); d1=$(frames); sleep 2; d2=$(frames); e2=$(exchanges); t2=$EPOCHREALTIME
most=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%d", (b - a) * 60 + 2 }')
[ -n "$e1" ] && [ -n "$e2" ] && [ $((e2 - e1)) -gt 0 ] && [ $((e2 - e1)) -le "$most" ] \
  && pass "values steady: $((e2 - e1)) exchanges in 2 s (at most $most at 60 a second)" \
  || fail "exchanges while steady: $e1 -> $e2, at most $most"
[ -n "$d1" ] && [ "$d1" = "$d2" ] && pass "values steady: no frame drawn ($d1)" || fail "frames drawn $d1 -> $d2 while steady"
if command -v xmessage >/dev/null; then
  WIN=$(find_window); geometry "$WIN"
  shot() { import -window root -crop "${GW}x${GH}+$GX+$GY" +repage -depth 8 "$1" 2>/dev/null; }
  shot "$WORK/before.png"
  xmessage -geometry 300x300+$GX+$GY cover >/dev/null 2>&1 & cover=$!; _pids+=($cover)
  sleep 1; d1=$(frames); kill "$cover"; sleep 1; d2=$(frames)
  shot "$WORK/after.png"
  diff=$(compare -metric AE "$WORK/before.png" "$WORK/after.png" null: 2>&1)
  [ "$diff" = 0 ] && pass "covered and uncovered: the picture stands again (frames drawn $d1 -> $d2)" \
    || fail "after uncovering $diff pixels differ (frames drawn $d1 -> $d2)"
fi

# --- values change in the simulator --------------------------------------------------
sim set 0x0580 4 0xFFFFFFFF >/dev/null
sim set 0x02A0 2 -32768 >/dev/null     # variation -180: card 540, not reduced
wait_for 5 bash -c "STATUS='$STATUS'; shows card=540" && pass "card 540 for heading 2^32-1 and variation -180" \
  || fail "card: $(status_line)"
sim set 0x0580 4 0x40000000 >/dev/null
sim set 0x02A0 2 0 >/dev/null
wait_for 5 bash -c "STATUS='$STATUS'; shows card=90" || fail "card back to 90: $(status_line)"

# --- F1: needle 1 from VOR to ADF; needle 2 stays ------------------------------------
press F1
wait_for 5 bash -c "STATUS='$STATUS'; shows needle1vor=0" || fail "F1 not taken: $(status_line)"
# The status of a frame holds its flag and its angles together: the frame that first saw the
# flag already shows the ADF value.
ok=true
for _ in $(seq 10); do
  if shows needle1vor=0 && ! shows needle1=-45; then ok=false; fi
  sleep 0.1
done
$ok && shows needle1=-45 needle2=90 needle2vor=1 && pass "F1: needle 1 shows ADF 1 (-45), needle 2 still VOR 2 (90)" \
  || fail "after F1: $(status_line)"
press F1
wait_for 5 bash -c "STATUS='$STATUS'; shows needle1vor=1 needle1=400" && pass "F1 again: back to VOR 1 (400)" \
  || fail "after second F1: $(status_line)"

# --- the simulator is killed: zeros, frames and keys at their pace; back within 3 s ----
kill -9 "$SIM_PID"; exec 8>&-
wait_for 10 bash -c "STATUS='$STATUS'; shows card=0 needle1=0 needle2=0" \
  && pass "simulator gone: card and needles at 0" || fail "after the simulator was killed: $(status_line)"
kill -0 "$APP_PID" 2>/dev/null && pass "still running" || fail "the instrument ended"
# A frame that sent ten times to the dead window would take a second.
f1=$(samples); sleep 2; f2=$(samples)
[ -n "$f1" ] && [ -n "$f2" ] && [ $((f2 - f1)) -ge 40 ] && pass "frames keep their pace: $((f2 - f1)) in 2 s" \
  || fail "frames '$f1' '$f2' in 2 s after the simulator went"
t=$EPOCHREALTIME; press F1
wait_for 5 bash -c "STATUS='$STATUS'; shows needle1vor=0" \
  && pass "F1 answered in $(awk -v a="$t" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }') s" || fail "F1 not taken"
start_simulator
sim set 0x0580 4 0x20000000 >/dev/null   # true heading 45
sim set 0x0C6A 2 16384 >/dev/null        # ADF 1: 90
back=$EPOCHREALTIME
wait_for 3.5 bash -c "STATUS='$STATUS'; shows card=45 needle1=90" \
  && pass "the simulator is back: followed after $(awk -v a="$back" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s, no key pressed" \
  || fail "not followed again: $(status_line)"
sim quit >/dev/null; exec 8>&-
press Escape
wait_exit 15 && [ "$APP_RC" = 0 ] && pass "Escape ends it with code 0" || fail "exit code $APP_RC"
[ -z "$(ls "$KORVA_LINK_DIR" | grep -v -e '\.lock$' -e '^atoms$' -e '^link.lock$')" ] \
  && pass "nothing left in the link folder" || fail "left behind: $(ls "$KORVA_LINK_DIR")"

finish
