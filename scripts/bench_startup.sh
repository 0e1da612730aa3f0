#!/usr/bin/env bash
# Times the real program's start under Wine in a virtual display: from process creation to its
# tray icon and to its settings window on screen (the models load in the background), and its
# resident memory after 10 s idle, over a program folder laid out as scripts/run.sh lays it
# out with the synthetic models. Writes <build>/bench/windows/startup.json.
#
#   scripts/bench_startup.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PIXELSHROUD_BUILD_DIR:-$root/build/windows-release}"
runs="${1:-5}"

cmake --preset windows-release -S "$root" -B "$build" -DPIXELSHROUD_BENCH=ON >/dev/null
cmake --build "$build" --target pixelshroud startup_bench vision_test_models
program="$build/bench/windows/program"
data="$build/bench/windows/startup-data"
rm -rf "$program" "$data"
mkdir -p "$data/roaming" "$data/local"
"$root/scripts/program-folder.sh" "$build" "$program"

# The prefix must report a Windows build the program runs on, or the models never load.
"$root/scripts/wine-prefix.sh"
export WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  export WINEDEBUG=-all
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
  wine "$0" "Z:$1" "Z:$2" "$3" "Z:$4" </dev/null; rc=$?
  wineserver -k </dev/null >/dev/null 2>&1
  exit $rc' "$build/bench/windows/startup_bench.exe" "$program" "$data" "$runs" "$build/bench/windows/startup.json"
