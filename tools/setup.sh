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
usage="Usage: tools/setup.sh play|test|fuzz|package|cross|reproducible|fresh|windows|wine|wayland"
case "$purpose" in
  play | test | fuzz | package | cross | reproducible | fresh | windows | wine | wayland) ;;
  *) echo "tools/setup.sh: unknown purpose \"$purpose\"" >&2; echo "$usage" >&2; exit 1 ;;
esac
# The game's build needs debian/control's Build-Depends (and build-essential, as every Debian
# build does), read from there by dpkg-checkbuilddeps and apt-get build-dep: without the tests'
# own (the nocheck profile) unless the tests or the package are built.
profiles=nocheck
case "$purpose" in test | package) profiles="" ;; esac
packages=()  # what the purpose needs beyond the build dependencies
if [ "$purpose" = fuzz ]; then
  # clang with its libFuzzer and sanitizer runtimes (a package of their own on Debian 12).
  packages+=(clang)
  apt-cache show libclang-rt-14-dev >/dev/null 2>&1 && packages+=(libclang-rt-14-dev)
fi
if [ "$purpose" = fresh ]; then
  # mmdebstrap for the Debian roots, an X server with screen read-back and keys to show them on,
  # sbuild (its unshare mode maps users through uidmap) and piuparts.
  packages+=(mmdebstrap git xvfb xdotool x11-apps imagemagick sbuild uidmap piuparts)
fi
if [ "$purpose" = cross ]; then
  # mmdebstrap for the Debian images and sbuild (its unshare mode maps users through uidmap): the
  # cross toolchains and the emulator are installed inside its roots.
  packages+=(mmdebstrap sbuild uidmap)
fi
if [ "$purpose" = windows ]; then
  # The mingw-w64 cross compilers (win32 threads) and windres, patch, zip, NSIS for the
  # installer, apt's source fetching, git and dpkg-dev for the tools that list and stamp the
  # sources.
  packages+=(g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 mingw-w64-x86-64-dev
             binutils-mingw-w64-x86-64 patch zip nsis debian-archive-keyring git dpkg-dev)
fi
if [ "$purpose" = wine ]; then
  # Wine, to run the Windows game in the end-to-end rig, and unzip for its zip.
  packages+=(wine64 unzip)
fi
if [ "$purpose" = reproducible ]; then
  # diffoscope's small edition, to say where two builds of an artifact differ, and reprotest,
  # with faketime for its variation of the time, for the Debian package.
  packages+=(diffoscope-minimal reprotest faketime)
fi
if [ "$purpose" = wayland ]; then
  # Headless GNOME Shell with its Xwayland and screenshots, and the buses it runs on; KDE
  # Plasma's KWin with its fake-input protocol; sway, cage and Weston, with grim for screenshots
  # through the wlroots compositors; GLib's D-Bus, Wayland's client libraries and xkbcommon (the
  # keymap of the tests' own virtual keyboard) for the tests' virtual keyboards.
  packages+=(gnome-shell gnome-screenshot xwayland dbus-daemon kwin-wayland
             plasma-wayland-protocols libglib2.0-dev libwayland-dev
             sway cage weston grim libxkbcommon-dev)
fi
if [ "$purpose" = test ]; then
  # Google Benchmark, the end-to-end rig (an X server, XTest keys, screen read-back, a window's
  # class read by xprop, a private PulseAudio server that ALSA plays into; monitors of two heads
  # or resized by RandR in Xephyr, window managers with and without full screen, twm's fonts;
  # X.Org's server with its dummy driver, for a monitor with video modes), the packaging checks
  # (the metainfo's validator and its catalog composer, the man page's linter, the licence
  # information's linter), and the latency benchmark's screen updates (XDamage) and plots
  # (gnuplot).
  packages+=(libbenchmark-dev xvfb xdotool x11-apps x11-utils imagemagick
             xserver-xephyr x11-xserver-utils openbox twm xfonts-base
             xserver-xorg-core xserver-xorg-video-dummy
             pulseaudio pulseaudio-utils libasound2-plugins
             desktop-file-utils appstream appstream-compose lintian devscripts valgrind
             mandoc reuse libxdamage-dev gnuplot-nox)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The build dependencies that are not met, as dpkg-checkbuilddeps names them; without dpkg-dev
# (a pristine system) none can be taken as met.
build_deps=met
if ! command -v dpkg-checkbuilddeps >/dev/null; then
  build_deps="all of debian/control's Build-Depends"
elif ! unmet=$(dpkg-checkbuilddeps ${profiles:+-P "$profiles"} debian/control 2>&1); then
  build_deps=${unmet#*: Unmet build dependencies: }
fi
build_dep=(apt-get build-dep -y --no-install-recommends ${profiles:+-P "$profiles"} ./)
if [ ${#missing[@]} -gt 0 ] || [ "$build_deps" != met ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      what=()
      [ ${#missing[@]} -eq 0 ] || what+=("${missing[*]}")
      [ "$build_deps" = met ] || what+=("the build dependencies ($build_deps)")
      how=()
      [ ${#missing[@]} -eq 0 ] || how+=("apt-get install ${missing[*]}")
      [ "$build_deps" = met ] || how+=("${build_dep[*]}")
      echo "tools/setup.sh: missing packages: $(printf '%s; ' "${what[@]}")install them as root" \
        "($(printf '%s; ' "${how[@]}" | sed 's/; $//') in $PWD) or run this as a user who may use sudo" >&2
      exit 1
    fi
    sudo=sudo
  fi
  # Another apt (unattended upgrades, a second build) may hold the lock: wait for it a while.
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  $sudo "${apt[@]}" update
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
  fi
  if [ "$build_deps" != met ]; then
    echo "Installing the build dependencies: $build_deps"
    $sudo "${apt[@]}" "${build_dep[@]:1}"
  fi
fi

# sbuild's unshare mode maps the root of its user namespace to a range of this user's subordinate
# ids, which a new system may not have given it yet.
if { [ "$purpose" = fresh ] || [ "$purpose" = cross ]; } &&
   ! { grep -qs "^$(id -un):" /etc/subuid && grep -qs "^$(id -un):" /etc/subgid; }; then
  echo "Giving $(id -un) subordinate user and group ids for sbuild's user namespaces"
  usermod --add-subuids 100000-165535 --add-subgids 100000-165535 "$(id -un)"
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
