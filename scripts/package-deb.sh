#!/bin/bash
# Builds the Debian package (installs what is missing) and prints its path as the last line.
#   bash scripts/package-deb.sh                 this machine's (amd64), built in build/
#   bash scripts/package-deb.sh --arch arm64    the Raspberry Pi's (Debian 12 / Raspberry Pi
#                                               OS, 64-bit), cross-built in build-arm64/
# The arm64 build uses Debian's cross toolchain and the arm64 libraries installed beside this
# machine's own (scripts/setup.sh); its pictures are drawn by the picture generator built for
# this machine (build-host/), as for Windows. Arguments after the options go to CMake.
# Install it with: sudo apt install ./build/KORVAVorAdf_<version>_amd64.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arch=amd64
if [ "${1:-}" = --arch ]; then
  arch="${2:-}"
  shift 2 || true
fi
case "$arch" in
  amd64)
    bash "$root/scripts/build.sh" "$root/build" "$@" >&2
    build="$root/build" ;;
  arm64)
    bash "$root/scripts/setup.sh" >&2
    jobs="${KORVA_JOBS:-2}"
    cmake -S "$root" -B "$root/build-host" -DCMAKE_BUILD_TYPE=Release -DKORVA_TESTS=OFF >/dev/null
    nice cmake --build "$root/build-host" -j"$jobs" --target picturegen >&2
    build="$root/build-arm64"
    # Only what goes into the package is built (the tests ask for theirs themselves), and
    # packing then installs it without building everything else first.
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux-gnu.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_HOST_PICTUREGEN="$root/build-host/tools/picturegen/picturegen" \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DKORVA_TESTS=OFF "$@" >/dev/null
    nice cmake --build "$build" -j"$jobs" --target KORVAVorAdf korva-bridge pictures desktop_icon package_documents >&2 ;;
  *)
    echo "package-deb.sh: --arch amd64 or arm64, not '$arch'" >&2
    exit 2 ;;
esac
cd "$build"
rm -f "$build"/KORVAVorAdf_*_"$arch".deb
cpack -G DEB >&2
ls "$build"/KORVAVorAdf_*_"$arch".deb | head -1
