#!/bin/bash
# The arm64 package (the Raspberry Pi's) on this machine, its programs run by qemu-user:
#   - its contents are the amd64 package's, file for file; its programs are aarch64 and
#     stripped; it depends on GLFW and Mesa, each dependency a package Debian has for arm64;
#     lintian finds no error and no warning;
#   - both programs answer --version;
#   - the arm64 instrument in network mode, as on a Pi behind the panel, draws the attitude
#     the stand-in's data server (this machine's build) serves: the same angles and, within a
#     few pixels of rasterising, the same picture as this machine's instrument;
#   - the arm64 korva-bridge flies the demo and its data server answers the six values,
#     each a whole number in its field's range, the heading moving; Ctrl-C ends it with 0.
# Needs KORVA_BUILD_DIR (this machine's build: stand-in, instrument, pictures), ARM64_BUILD
# (the arm64 build folder) and ARM64_DEB (the arm64 package).
source "$(dirname "$0")/../e2e/lib/harness.sh"

: "${ARM64_BUILD:?}" "${ARM64_DEB:?}"
QEMU=$(command -v qemu-aarch64-static || command -v qemu-aarch64)
STANDIN="$KORVA_BUILD_DIR/tools/simstandin/simstandin"
ARM_APP="$ARM64_BUILD/KORVAVorAdf"
ARM_BRIDGE="$ARM64_BUILD/bridge/korva-bridge"
for f in "$QEMU" "$STANDIN" "$KORVA_APP" "$ARM_APP" "$ARM_BRIDGE" "$ARM64_DEB"; do
  [ -f "$f" ] || { fail "missing $f"; finish; }
done

# --- the package -----------------------------------------------------------------------
mkdir -p "$WORK/amd64"
(cd "$WORK/amd64" && cpack -G DEB --config "$KORVA_BUILD_DIR/CPackConfig.cmake" >"$WORK/cpack.txt" 2>&1) \
  || { fail "the amd64 package for comparison: $(tail -3 "$WORK/cpack.txt")"; finish; }
AMD64_DEB=$(ls "$WORK"/amd64/KORVAVorAdf_*_amd64.deb)
contents() { dpkg-deb -c "$1" | awk '{print $1, $6}' | sort -k2; }
differ=$(diff <(contents "$AMD64_DEB") <(contents "$ARM64_DEB") | grep '^[<>]' | tr '\n' ' ')
[ -z "$differ" ] && pass "the arm64 package holds the amd64 package's files ($(contents "$ARM64_DEB" | wc -l) entries)" \
  || fail "contents differ: $differ"
[ "$(dpkg-deb -f "$ARM64_DEB" Architecture)" = arm64 ] && pass "Architecture: arm64" \
  || fail "Architecture: $(dpkg-deb -f "$ARM64_DEB" Architecture)"
TREE="$WORK/tree"
dpkg-deb -x "$ARM64_DEB" "$TREE"
for program in usr/lib/korva-voradf/KORVAVorAdf usr/bin/korva-bridge; do
  kind=$(file -b "$TREE/$program")
  [[ "$kind" == *"ARM aarch64"* && "$kind" == *", stripped"* ]] && pass "$program: aarch64, stripped" \
    || fail "$program is '$kind'"
done
depends=$(dpkg-deb -f "$ARM64_DEB" Depends)
grep -q 'libglfw3' <<<"$depends" && grep -q 'libgl1-mesa-dri' <<<"$depends" && grep -q 'libc6' <<<"$depends" \
  && pass "Depends: $depends" || fail "Depends: $depends"
# Each dependency, or one of its alternatives, is a real package of Debian's arm64 archive.
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/ //g' | sort -u | sed 's/$/:arm64/')
# shellcheck disable=SC2086
known=$(apt-cache policy $names 2>/dev/null | awk '/^[^ ]/ {n = $1} /Candidate:/ && $2 != "(none)" {print n}')
unknown=""
IFS=',' read -ra groups <<<"$depends"
for group in "${groups[@]}"; do
  found=false
  for name in $(tr '|' '\n' <<<"$group" | sed 's/(.*//; s/ //g'); do grep -qx "$name:arm64:" <<<"$known" && found=true; done
  $found || unknown+="$group "
done
[ -z "$unknown" ] && pass "every dependency is a Debian package for arm64" || fail "not known for arm64: $unknown"
if command -v lintian >/dev/null; then
  lintian --fail-on none "$ARM64_DEB" >"$WORK/lintian.txt" 2>&1
  tags=$(grep -E '^[EW]: ' "$WORK/lintian.txt")
  [ -z "$tags" ] && pass "lintian: no errors, no warnings" || fail "lintian: $tags"
fi

version=$(dpkg-deb -f "$ARM64_DEB" Version)
[ "$("$QEMU" "$ARM_APP" --version)" = "KORVAVorAdf $version" ] \
  && [ "$("$QEMU" "$ARM_BRIDGE" --version)" = "korva-bridge $version" ] \
  && pass "under qemu both answer --version ($version)" || fail "--version under qemu"

# --- the instrument in network mode ----------------------------------------------------
start_xvfb
cat >"$WORK/attitude.txt" <<'SCRIPT'
set 0x0580 4 0x2AAAAAAA
set 0x02A0 2 1092
set 0x0C56 2 40
set 0x0C5C 2 300
set 0x0C6A 2 -12000
set 0x02D8 2 9000
SCRIPT
"$STANDIN" --no-link --serve 0 --stay --script "$WORK/attitude.txt" </dev/null >"$WORK/standin.txt" 2>&1 &
_pids+=($!)
wait_for 10 grep -q '^ready' "$WORK/standin.txt" || { fail "stand-in did not start: $(cat "$WORK/standin.txt")"; finish; }
PORT=$(sed -n 's/^data server listening on port //p' "$WORK/standin.txt")
INI=$'[LAN]\nUSELAN=Y\nKORVASERVER=127.0.0.1\nKORVAPORT='"$PORT"$'\nPIPELINE=Y\n[WINBORDER]\nACTIVE=N\n'

# One instrument at a time on the display: starts it ($1: the command), waits for the angles,
# photographs its window into $2 and ends it with Escape.
photograph() {
  local shot=$2
  make_run_dir "$INI"
  APP_ERR="$RUN/stderr.txt"; STATUS="$RUN/status.txt"
  (cd "$RUN" && KORVA_STATUS_FILE="$STATUS" exec $1 2>"$APP_ERR" >/dev/null) &
  APP_PID=$!; _pids+=($APP_PID)
  wait_window 60 || { fail "$shot: no window: $(cat "$APP_ERR")"; return 1; }
  wait_for 60 grep -q '^card=54.00' "$STATUS" || { fail "$shot: not following: $(tr '\n' ' ' <"$STATUS")"; return 1; }
  [ "$(window_name)" = "$TITLE_NETWORK" ] || fail "$shot: title '$(window_name)'"
  sleep 1
  import -window "$WIN" "$WORK/$shot.png" 2>/dev/null
  grep -E '^(card|needle[12])=' "$STATUS" | tr '\n' ' ' >"$WORK/$shot.angles"
  press Escape
  wait_exit 30
}
photograph "$KORVA_APP" amd64 || finish
log "this machine's instrument: $(cat "$WORK/amd64.angles")"
started=$(date +%s%N)
photograph "$QEMU $ARM_APP" arm64 || finish
[ "$APP_RC" = 0 ] && pass "the arm64 instrument drew the served attitude and ended on Escape with 0 \
($(( ($(date +%s%N) - started) / 1000000 )) ms under qemu)" || fail "the arm64 instrument ended with $APP_RC"
[ "$(cat "$WORK/arm64.angles")" = "$(cat "$WORK/amd64.angles")" ] && pass "the same angles: $(cat "$WORK/arm64.angles")" \
  || fail "angles: arm64 $(cat "$WORK/arm64.angles"), amd64 $(cat "$WORK/amd64.angles")"
size=$(identify -format '%wx%h' "$WORK/arm64.png" 2>/dev/null)
differing=$(compare -metric AE -fuzz 10% "$WORK/amd64.png" "$WORK/arm64.png" null: 2>&1)
cp "$WORK/arm64.png" "$ARM64_BUILD/instrument-arm64.png" 2>/dev/null
if [ "$size" = "$(identify -format '%wx%h' "$WORK/amd64.png")" ] && [[ "$differing" =~ ^[0-9]+$ ]] \
   && [ "$differing" -lt 400 ]; then
  pass "the same picture as on amd64: $differing of the $size pixels differ by more than 10%"
else
  fail "the pictures differ: size $size, $differing pixels (kept in $ARM64_BUILD/instrument-arm64.png)"
fi

# --- korva-bridge flying the demo ------------------------------------------------------
BR_OUT="$WORK/bridge.txt"
"$QEMU" "$ARM_BRIDGE" --from demo --speed 20 --serve 0 >"$BR_OUT" 2>&1 &
BR_PID=$!; _pids+=($BR_PID)
wait_for 20 grep -q 'receiving from the demo flight' "$BR_OUT" || { fail "bridge: $(cat "$BR_OUT")"; finish; }
SERVE_PORT=$(sed -n 's/.*data server listening on .* port \([0-9]*\)$/\1/p' "$BR_OUT")
# Each request as the instrument sends it, with its field's range.
replies="" bad=""
for row in "1408,4,5 0 4294967295" "672,2,4 -32768 32767" "3158,2,6 0 359" "3164,2,6 0 359" \
           "3178,2,6 -32768 32767" "728,2,6 -32768 32767"; do
  read -r request low high <<<"$row"
  got=$(ask "$request")
  replies+="$got "
  [[ "$got" =~ ^-?[0-9]+$ ]] && [ "$got" -ge "$low" ] && [ "$got" -le "$high" ] || bad+="$request -> '$got' "
done
[ -z "$bad" ] && pass "the arm64 bridge answers the six values: $replies" || fail "replies: $bad"
h1=$(ask 1408,4,5); sleep 0.5; h2=$(ask 1408,4,5)
[ -n "$h1" ] && [ "$h1" != "$h2" ] && pass "its demo heading moves ($h1 -> $h2)" || fail "heading '$h1' '$h2'"
kill -INT "$BR_PID"
wait_for 10 bash -c "! kill -0 $BR_PID 2>/dev/null"
wait "$BR_PID"; rc=$?
[ "$rc" = 0 ] && pass "Ctrl-C ends the arm64 bridge with 0" || fail "the arm64 bridge ended with $rc"
finish
