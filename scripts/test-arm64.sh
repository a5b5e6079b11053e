#!/bin/bash
# The arm64 side of the tests (called by scripts/test.sh, or alone after setup and a build in
# build/): the Raspberry Pi's package, built by scripts/package-deb.sh --arch arm64, and its
# programs run here by qemu-user:
#   1. the unit tests whose code depends on the processor (byte order, char signedness,
#      layouts of files and records, number conversions, sockets), cross-built in build-arm64/
#      and run through qemu as CMake's cross-compiling emulator;
#   2. tests/arm64/package_qemu.sh: the package's contents and dependencies, the instrument
#      drawing under Xvfb against this machine's one, korva-bridge serving the demo flight.
# Left out under emulation, for want of the emulator and not of the programs: tests that
# start programs of the build themselves (qemu-user cannot start an arm64 program from an
# arm64 program without the kernel's binfmt support, which a shared machine does not get
# from a test), and the FSUIPC link round trips, whose liveness check reads the process's
# start time from /proc, which qemu-user makes up anew for each thread.
# Skipped, with a line that says so, where the cross toolchain, the arm64 libraries or qemu
# are not installed (scripts/setup.sh installs them where the package sources have them).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
say() { echo "[arm64] $*"; }
status=0

missing=""
command -v aarch64-linux-gnu-g++ >/dev/null || missing+="the cross compiler (crossbuild-essential-arm64) "
command -v qemu-aarch64-static >/dev/null || missing+="qemu-user-static "
for p in libglfw3-dev:arm64 libgl1-mesa-dri:arm64 libglu1-mesa-dev:arm64 libgtest-dev:arm64; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+="$p "
done
if [ -n "$missing" ]; then
  say "skipped: the arm64 package and its checks need $missing(not installed here)"
  exit 0
fi

# The processor-dependent unit tests, by program (tests/unit/<name>_test.cpp).
unit_tests="bitmap;icon;profile;configuration;conversion;atoms;valuerequest;kvsocket;networksampling"
unit_tests+=";bridge_conversion;bridge_sources;demoflight;framepace"
# Of those, the cases that check a setting in a fresh process of the test program.
started_anew='^(Runtime\.StrToFloatUsesACommaWhenTheUserSettingsSaySo|ValueRequestLocale\.DecimalCommaFromTheUserSettings)$'

deb=$(bash "$root/scripts/package-deb.sh" --arch arm64 -DKORVA_TESTS=ON -DKORVA_UNIT_TESTS="$unit_tests" | tail -n 1)
if [ ! -f "$deb" ]; then say "FAIL: the arm64 package was not built"; exit 1; fi
say "package: $deb"
build="$root/build-arm64"
targets=$(tr ';' '\n' <<<"$unit_tests" | sed 's/$/_test/' | tr '\n' ' ')
# shellcheck disable=SC2086
nice cmake --build "$build" -j"${KORVA_JOBS:-2}" --target $targets >/dev/null \
  || { say "FAIL: the arm64 unit tests do not build"; exit 1; }
(cd "$build" && ctest -j2 --timeout 300 --output-on-failure -E "$started_anew") && say "ok: arm64 unit tests under qemu" \
  || { say "FAIL: arm64 unit tests under qemu"; status=1; }

KORVA_BUILD_DIR="$root/build" KORVA_SOURCE_DIR="$root" ARM64_BUILD="$build" ARM64_DEB="$deb" \
  bash "$root/tests/arm64/package_qemu.sh" && say "ok: the arm64 package and its programs under qemu" \
  || { say "FAIL: the arm64 package and its programs under qemu"; status=1; }

[ $status -eq 0 ] && say "all arm64 checks passed" || say "some arm64 checks failed"
exit $status
