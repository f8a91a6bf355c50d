#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian/Ubuntu packages this machine lacks (apt-get, through sudo unless root).
# play and test then configure and build the game (build-play/) or the game with its tests
# (build/); fuzz, package, cross, reproducible, fresh, windows, wine and wayland only install what
# tools/fuzz.sh, tools/package-deb.sh, its cross builds, tools/check-reproducible.sh,
# tools/fresh-machine.sh, tools/build-windows.sh, tools/test-windows.sh and tools/test-wayland.sh
# need.
# Usage: tools/setup.sh play|test|fuzz|package|cross|reproducible|fresh|windows|wine|wayland
set -euo pipefail
cd "$(dirname "$0")/.."

purpose=${1:-play}
packages=(g++ cmake make pkg-config liballegro4-dev libxrandr-dev zlib1g-dev)
if [ "$purpose" = fuzz ]; then
  # clang with its libFuzzer and sanitizer runtimes (a package of their own on Debian 12).
  packages+=(clang)
  apt-cache show libclang-rt-14-dev >/dev/null 2>&1 && packages+=(libclang-rt-14-dev)
fi
if [ "$purpose" = fresh ]; then
  # A Debian root to bootstrap, and an X server with screen read-back and keys to show it on.
  packages+=(debootstrap git xvfb xdotool x11-apps imagemagick)
fi
if [ "$purpose" = cross ]; then
  # A Debian root to bootstrap: the cross toolchains and the emulator are installed inside it.
  packages+=(debootstrap)
fi
if [ "$purpose" = windows ]; then
  # The mingw-w64 cross compilers (win32 threads) and windres, patch, zip, NSIS for the
  # installer, apt's source fetching, and git for the last commit's time, which the packages
  # carry (dpkg-dev's dpkg-parsechangelog for debian/changelog's, in a tree without git).
  packages+=(g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 mingw-w64-x86-64-dev
             binutils-mingw-w64-x86-64 patch zip nsis debian-archive-keyring git dpkg-dev)
fi
if [ "$purpose" = wine ]; then
  # Wine, to run the Windows game in the end-to-end rig, and unzip for its zip.
  packages+=(wine64 unzip)
fi
if [ "$purpose" = reproducible ]; then
  # diffoscope's small edition, to say where two builds of an artifact differ.
  packages+=(diffoscope-minimal)
fi
if [ "$purpose" = wayland ]; then
  # Headless GNOME Shell with its Xwayland and screenshots, and the buses it runs on; KDE
  # Plasma's KWin with its fake-input protocol; GLib's D-Bus and Wayland's client libraries for
  # the tests' virtual keyboards.
  packages+=(gnome-shell gnome-screenshot xwayland dbus-daemon kwin-wayland
             plasma-wayland-protocols libglib2.0-dev libwayland-dev)
fi
if [ "$purpose" = package ] || [ "$purpose" = test ]; then
  # dpkg-buildpackage (which wants build-essential itself) with debhelper, and the rest of
  # debian/control's Build-Depends.
  packages+=(build-essential dpkg-dev debhelper libx11-dev libxrandr-dev libxtst-dev libgtest-dev)
fi
if [ "$purpose" = test ]; then
  # GoogleTest, Google Benchmark, the end-to-end rig (an X server, XTest keys, screen read-back,
  # a private PulseAudio server that ALSA plays into) and the packaging checks.
  packages+=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps imagemagick
             pulseaudio pulseaudio-utils libasound2-plugins
             desktop-file-utils appstream lintian devscripts valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "tools/setup.sh: missing packages: ${missing[*]}; install them as root" \
        "(apt-get install ${missing[*]}) or run this as a user who may use sudo" >&2
      exit 1
    fi
    sudo=sudo
  fi
  echo "Installing: ${missing[*]}"
  # Another apt (unattended upgrades, a second build) may hold the lock: wait for it a while.
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  $sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update
  $sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi

case "$purpose" in fuzz | package | cross | reproducible | fresh | windows | wine | wayland) exit 0 ;; esac
# The game alone in build-play/, the game with its tests in build/: neither undoes the other.
if [ "$purpose" = test ]; then
  cmake -S . -B build -DRUDEVADUD_TESTS=ON -DRUDEVADUD_BENCH=ON
  cmake --build build --parallel "$(nproc)"
else
  cmake -S . -B build-play -DRUDEVADUD_TESTS=OFF -DRUDEVADUD_BENCH=OFF
  cmake --build build-play --parallel "$(nproc)"
fi
