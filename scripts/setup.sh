#!/bin/bash
# Installs what building, running and testing the instrument need on Debian 12 (as root),
# also on a minimal root (debootstrap --variant=minbase): netbase for /etc/services (port
# names such as "http"), and a localhost entry where /etc/hosts has none. For the arm64
# package (the Raspberry Pi) it adds the arm64 architecture and installs Debian's cross
# toolchain, the arm64 libraries beside this machine's own and qemu-user; where those cannot
# be had it says so and goes on (scripts/test-arm64.sh then skips its checks).
# Installs only what is missing, so a second run is quick.
set -euo pipefail

packages=(
  cmake g++ make pkg-config git
  libglfw3-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri mesa-utils
  libcairo2-dev fonts-dejavu-core
  libgtest-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth openbox wmctrl xdotool x11-utils x11-xserver-utils imagemagick
  locales procps psmisc
  # the Debian package: dpkg-shlibdeps computes its library dependencies, dpkg-buildflags
  # gives the hardening flags, lintian checks the package, man renders its manual pages
  dpkg-dev lintian man-db
  netbase
  # the Windows build and its tests under wine64
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64
  wine wine64 zip unzip file googletest
  # korva-bridge's web server (Boost.Beast and Asio, header-only) and the browser that checks
  # its page
  libboost1.74-dev chromium fonts-dejavu-core
)
# node and npm drive the browser checks; a node that is there already (from any source) is kept.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# arm64: the cross toolchain, the libraries the programs and their unit tests link, Mesa to
# draw with under emulation, and qemu-user to run them here.
arm64_packages=(
  crossbuild-essential-arm64 qemu-user-static
  libglfw3-dev:arm64 libgl1-mesa-dev:arm64 libglu1-mesa-dev:arm64 libgl1-mesa-dri:arm64 libgtest-dev:arm64
)
missing=()
for p in "${arm64_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing for arm64: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # --no-remove: an arm64 library that would take this machine's own away is refused instead.
  if ! { { dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64; } &&
         apt-get update -qq &&
         apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}" >/dev/null; }; then
    echo "setup: the arm64 packages could not be installed; the arm64 package and its checks are left out"
  fi
fi

# A locale with a decimal comma, for the tests of server replies written that way.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

# A bare root (debootstrap, some containers) may have no /etc/hosts; "localhost" must resolve
# for the socket tests and the stand-in's data server. An existing file is left alone unless
# it lacks the name.
if ! getent hosts localhost >/dev/null; then
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >> /etc/hosts
fi

# The browser checks' own packages (tests/browser/package-lock.json): puppeteer-core, which
# drives the system's chromium, and a PNG reader. Installed again when the lock file changes.
browser="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
if [ ! -f "$browser/node_modules/.package-lock.json" ] || [ "$browser/package-lock.json" -nt "$browser/node_modules/.package-lock.json" ]; then
  echo "setup: installing the browser checks' packages (npm ci)"
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
