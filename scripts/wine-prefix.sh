#!/usr/bin/env bash
# Creates the private Wine prefix (about 10 s and 700 MB the first time) unless it exists.
# The prefix is build/wine, or $PIXELSHROUD_WINEPREFIX when that is set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ -f "$WINEPREFIX/.ready" ]]; then exit 0; fi
echo "setup: creating the Wine prefix $WINEPREFIX"
mkdir -p "$WINEPREFIX"
wine wineboot --init </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
[[ -f "$WINEPREFIX/system.reg" ]] || { echo "setup: Wine prefix creation failed" >&2; exit 1; }
# A crashing test must end with its exit code, not wait for a debugger.
wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
  </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
touch "$WINEPREFIX/.ready"
