#!/usr/bin/env bash
# Runs a Windows test program under Wine (scripts/wine-run.sh) in the tests' own prefix,
# build/wine-tests or $PIXELSHROUD_TEST_WINEPREFIX, never in the one the program is run in
# (scripts/run.sh, the benchmarks), so nothing a test leaves behind reaches the program. ctest
# starts every Windows test through it; scripts/test.sh lays the prefix afresh at each run.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${PIXELSHROUD_TEST_WINEPREFIX:-$root/build/wine-tests}"
if [[ ! -f $prefix/.ready ]]; then
  echo "wine-test-run: the tests' Wine prefix $prefix is not made; scripts/test.sh lays it out" >&2
  exit 1
fi
PIXELSHROUD_WINEPREFIX="$prefix" exec "$root/scripts/wine-run.sh" "$@"
