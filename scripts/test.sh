#!/usr/bin/env bash
# Builds and tests both builds: the native portable core (AddressSanitizer, UBSan), then the
# Windows program with its tests under Wine inside Xvfb. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# The tests run with the Wine prefix's heap checks on (scripts/wine-prefix.sh).
PIXELSHROUD_HEAP_CHECKS=on "$root/scripts/setup.sh" >/dev/null

status=0
run_preset() {
  local preset=$1
  echo "== $preset"
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" || return 1
  if [[ $preset == windows-* ]]; then
    # One Wine server (with its services) for the whole ctest run, every descriptor detached,
    # so no test waits on services holding its output pipe.
    WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}" xvfb-run -a bash -c '
      export WINEDEBUG=-all
      wineserver -p </dev/null >/dev/null 2>&1
      wine wineboot </dev/null >/dev/null 2>&1
      ctest --preset "$0"; rc=$?
      wineserver -k </dev/null >/dev/null 2>&1
      exit $rc' "$preset"
  else
    ctest --preset "$preset"
  fi
}
for preset in native-debug windows-debug; do
  run_preset "$preset" || status=1
done
exit $status
