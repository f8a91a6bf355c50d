#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes a fresh Wine prefix for running the Windows game: made headless and waited out (a
# headless session left alive would be joined by the next program started with a display), with
# Wine's wait at exit for a window manager turned off. Every Wine call has a time limit.
# Usage: tools/windows/new-wine-prefix.sh PREFIX
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
env -u DISPLAY timeout 300 "$wine" wineboot -i >/dev/null 2>&1
timeout 120 "$server" -w
env -u DISPLAY timeout 120 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed \
  /t REG_SZ /d N /f >/dev/null 2>&1
timeout 120 "$server" -w
