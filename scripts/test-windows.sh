#!/bin/bash
# The Windows side of the tests (called by scripts/test.sh, or alone after setup):
#   1. builds both Windows targets and the release zip (scripts/build-windows.sh);
#   2. checks the zip: its files, a 32-bit GUI program, imports of Windows' own DLLs only,
#      a version resource on each of the three programs, CR LF line ends in every text file,
#      README.txt, and the guides' links to files that are in the zip;
#   3. runs the x86_64 twin's unit tests under wine64 in a fresh prefix, on a private Xvfb;
#      the i686 build's too where this machine can run 32-bit programs;
#   4. runs the end-to-end checks of tests/windows/ (which need the Linux build in build/
#      for the stand-in of network mode and the X-Plane double).
# Usage: scripts/test-windows.sh [--no-build]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib/display.sh"
WINE64=/usr/lib/wine/wine64
status=0
say() { echo "[windows] $*"; }
bad() { say "FAIL: $*"; status=1; }

if [ "${1:-}" != "--no-build" ]; then
  zip=$(bash "$root/scripts/build-windows.sh" --no-setup | tail -n 1) || { say "FAIL: the Windows build failed"; exit 1; }
else
  zip=$(ls "$root"/build-win32/KORVAVorAdf-*-win32.zip | head -n 1)
fi
[ -f "$zip" ] || { say "FAIL: no zip"; exit 1; }
say "release zip: $zip"

# --- the zip --------------------------------------------------------------------------
work=$(mktemp -d /tmp/korva-windows-XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && end_processes "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

top=$(basename "$zip" .zip)
texts="KORVAVorAdf.INI LICENCES.txt README.txt bridge-demo.bat bridge-second-pc.bat docs/user-guide.md
  docs/data-server.md docs/link-transport.md tools/korva.xml"
# shellcheck disable=SC2086
expected=$(printf '%s\n' KORVAVorAdf.exe $texts plane2.ico font.bmp \
  VOR_ADF.txr VOR_ADF_ind_mask.txr VOR_ADF_ind.txr VOR1_mask.txr VOR1_ago.txr VOR2_mask.txr VOR2_ago.txr \
  setpos.txr setsize.txr VOR1ADF.txr VOR2ADF.txr tools/simstandin.exe tools/korva-bridge.exe | sed "s|^|$top/|" | sort)
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
[ "$listed" = "$expected" ] && say "ok: the zip holds exactly the expected files under $top/" \
  || bad "zip contents differ: $(diff <(echo "$expected") <(echo "$listed") | grep '^[<>]' | tr '\n' ' ')"
unzip -q "$zip" -d "$work/unpacked"
exe="$work/unpacked/$top/KORVAVorAdf.exe"
kind=$(file -b "$exe")
[[ "$kind" == "PE32 executable (GUI)"* && "$kind" == *"Intel 80386"* ]] && say "ok: $kind" \
  || bad "the instrument is '$kind', not a 32-bit GUI program"
for tool in simstandin korva-bridge; do
  kind=$(file -b "$work/unpacked/$top/tools/$tool.exe")
  [[ "$kind" == "PE32 executable (console)"* && "$kind" == *"Intel 80386"* ]] && say "ok: tools/$tool.exe: $kind" \
    || bad "tools/$tool.exe is '$kind', not a 32-bit console program"
done
grep -q '<generic>' "$work/unpacked/$top/tools/korva.xml" && say "ok: tools/korva.xml is FlightGear's protocol file" \
  || bad "tools/korva.xml is not the protocol file"
system_dlls='^(kernel32|user32|gdi32|opengl32|glu32|ws2_32|wsock32|mswsock|msvcrt|advapi32|shell32|comdlg32|winmm)\.dll$'
for program in "$exe" "$work/unpacked/$top/tools/simstandin.exe" "$work/unpacked/$top/tools/korva-bridge.exe"; do
  imports=$(i686-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  others=$(grep -Ev "$system_dlls" <<<"$imports" | tr '\n' ' ')
  [ -z "$others" ] && say "ok: $(basename "$program") imports only $(tr '\n' ' ' <<<"$imports")" \
    || bad "$(basename "$program") imports $others"
done
# (whole outputs first: grep -q ending a pipe early would fail it under pipefail)
headers=$(i686-w64-mingw32-objdump -p "$exe")
grep -q 'Subsystem.*Windows GUI' <<<"$headers" && say "ok: subsystem Windows GUI" || bad "the subsystem is not Windows GUI"
sections=$(i686-w64-mingw32-objdump -h "$exe")
grep -q '\.rsrc' <<<"$sections" && say "ok: a resource section (icon, version)" || bad "no resource section"
# Each program's version resource: the zip's version, and its own file name.
for program in KORVAVorAdf.exe tools/simstandin.exe tools/korva-bridge.exe; do
  resource=$(strings -el "$work/unpacked/$top/$program")
  version=$(grep -A1 -x 'ProductVersion' <<<"$resource" | tail -n 1)
  original=$(grep -A1 -x 'OriginalFilename' <<<"$resource" | tail -n 1)
  [ "$top" = "KORVAVorAdf-$version-win32" ] && [ "$original" = "$(basename "$program")" ] \
    && say "ok: $program: version resource $version, $original" \
    || bad "$program: version resource '$version' '$original' against $top"
done
unpacked="$work/unpacked/$top"
grep -q '^;' "$unpacked/KORVAVorAdf.INI" && ! grep -Eq '^[^;[].*;' "$unpacked/KORVAVorAdf.INI" \
  && say "ok: the sample INI has its comments on lines of their own" || bad "sample INI comments"
# Every line of every text file ends in CR LF, the last one included.
bare=""
for text in $texts; do
  [ -s "$unpacked/$text" ] && [ "$(tail -c 2 "$unpacked/$text" | od -An -c | tr -d ' ')" = '\r\n' ] \
    && ! grep -q $'[^\r]$\|^$' "$unpacked/$text" || bare+="$text "
done
[ -z "$bare" ] && say "ok: CR LF line ends in all $(wc -w <<<"$texts") text files" || bad "lines without CR LF in $bare"
readme=$(tr -d '\r' <"$unpacked/README.txt")
missing=""
for topic in Unblock "Run anyway" FSUIPC "second PC" korva-bridge Troubleshooting bridge-demo.bat bridge-second-pc.bat; do
  grep -q "$topic" <<<"$readme" || missing+="'$topic' "
done
[ -z "$missing" ] && ! grep -Eqi 'linux|debian|\.sh\b|apt ' <<<"$readme" \
  && say "ok: README.txt tells Windows users what they need, and nothing of Linux" || bad "README.txt: lacks $missing"
# The guides link only to files in the zip (links to sections of a page are fine).
dead=""
for page in "$unpacked"/docs/*.md; do
  for link in $(grep -o '\](\([^)#: ]*\)[^)]*)' "$page" | sed 's/^](\([^)#]*\).*/\1/' | grep -v '^$'); do
    [ -e "$(dirname "$page")/$link" ] || dead+="$(basename "$page"): $link "
  done
done
[ -z "$dead" ] && say "ok: the guides link only to files in the zip" || bad "links to files not in the zip: $dead"

# --- a fresh wine prefix and a display -------------------------------------------------
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
say "making a fresh wine64 prefix"
"$WINE64" wineboot -i >/dev/null 2>&1
"$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# One wineserver (and with it one desktop process) for the whole run: with the server coming
# and going between short test programs, a program starting while the old desktop shut down
# was now and then refused its first window ("error 0").
/usr/lib/wine/wineserver -p
start_virtual_display -noreset || { bad "Xvfb did not start"; exit 1; }
xvfb_pid=$XVFB_PID
export LP_NUM_THREADS=1 KORVA_MESSAGEBOX=stderr

# --- unit tests ------------------------------------------------------------------------
(cd "$root/build-win64" && ctest --output-on-failure --timeout 300) && say "ok: x86_64 unit tests under wine64" \
  || bad "x86_64 unit tests"

# 32-bit programs run only with a 32-bit wine loader on a kernel that runs 32-bit code;
# then the i686 build's unit tests run too, from a build of their own with the tests.
if [ -x /usr/lib/wine/wine ] && timeout 120 env WINEPREFIX="$work/prefix32" WINEARCH=win32 /usr/lib/wine/wine \
     "$root/build-win32/tools/simstandin/simstandin.exe" --help 2>/dev/null | grep -q usage; then
  say "32-bit programs run here: the i686 unit tests too"
  cmake -S "$root" -B "$root/build-win32-tests" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DKORVA_TESTS=ON -DKORVA_HOST_PICTUREGEN="$root/build-host/tools/picturegen/picturegen" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/lib/wine-run.sh" >/dev/null &&
  nice cmake --build "$root/build-win32-tests" -j2 >/dev/null &&
  (cd "$root/build-win32-tests" && KORVA_WINE=/usr/lib/wine/wine WINEARCH=win32 WINEPREFIX="$work/prefix32" \
     ctest --output-on-failure --timeout 300) && say "ok: i686 unit tests under 32-bit wine" || bad "i686 unit tests"
else
  say "skipped: this machine cannot run 32-bit Windows programs (no 32-bit wine or kernel support)"
fi

# --- end to end ------------------------------------------------------------------------
if [ -x "$root/build/tools/simstandin/simstandin" ]; then
  KORVA_BUILD_DIR="$root/build" KORVA_WIN_BUILD="$root/build-win64" KORVA_SOURCE_DIR="$root" \
    bash "$root/tests/windows/instrument_wine.sh" && say "ok: end-to-end checks under wine64" \
    || bad "end-to-end checks under wine64"
  KORVA_BUILD_DIR="$root/build" KORVA_WIN_BUILD="$root/build-win64" KORVA_SOURCE_DIR="$root" \
    KORVA_ZIP_DIR="$unpacked" bash "$root/tests/windows/bridge_wine.sh" && say "ok: korva-bridge.exe under wine64" \
    || bad "korva-bridge.exe under wine64"
else
  bad "no Linux build in build/ (scripts/build.sh) for the network-mode stand-in"
fi

[ $status -eq 0 ] && say "all Windows checks passed" || say "some Windows checks failed"
exit $status
