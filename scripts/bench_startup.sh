#!/usr/bin/env bash
# Times the real program's start under Wine in a virtual display beside the floor program (a
# window with a Direct3D 11 swap chain and a tray icon): from process creation to the tray icon,
# the two alternating run by run, and ours also to its settings window (the models load in the
# background). Then the resident and private memory of ours, ours with --minimized and the
# floor after 10 s idle, read from /proc/<pid>/smaps_rollup of each Windows process. The program
# folder is laid out as scripts/run.sh lays it out, with the synthetic models. Writes Google
# Benchmark JSON to <native-release build>/bench/startup_bench.json, beside the other benchmarks.
#
#   scripts/bench_startup.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# PIXELSHROUD_WINDOWS_BUILD_DIR names a Windows build folder already configured, used as it is.
build="${PIXELSHROUD_WINDOWS_BUILD_DIR:-$root/build/windows-release}"
results="${PIXELSHROUD_BUILD_DIR:-$root/build/native-release}/bench"
runs="${1:-5}"

if [ -z "${PIXELSHROUD_WINDOWS_BUILD_DIR:-}" ]; then
  cmake --preset windows-release -S "$root" -B "$build" -DPIXELSHROUD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target pixelshroud startup_bench floor vision_test_models
program="$build/bench/windows/program"
data="$build/bench/windows/startup-data"
handover="$build/bench/windows/handover"
rm -rf "$program" "$data" "$handover"
mkdir -p "$data/roaming" "$data/local" "$handover" "$results"
"$root/scripts/program-folder.sh" "$build" "$program"

# The prefix must report a Windows build the program runs on, or the models never load.
"$root/scripts/wine-prefix.sh"
export WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}"

# Answers the benchmark's requests for memory figures: "<name>.ready" names the program file
# whose process to read; the answer is "<resident bytes> <private bytes>" in "<name>.memory".
# The process is the one of this prefix whose first argument ends in that file name.
answer_memory() {
  local handover="$1" bench="$2" ready name file dir first found
  shopt -s nocasematch
  while kill -0 "$bench" 2>/dev/null; do
    for ready in "$handover"/*.ready; do
      [ -e "$ready" ] || continue
      name="$(basename "$ready" .ready)"
      file="$(tr -d '\r\n' < "$ready")"
      found=""
      for dir in /proc/[0-9]*; do
        IFS= read -r -d '' first 2>/dev/null < "$dir/cmdline" || continue
        [[ $first == *[\\/]"$file" ]] || continue
        grep -qzx "WINEPREFIX=$WINEPREFIX" "$dir/environ" 2>/dev/null || continue
        found="$dir"
        break
      done
      rm -f "$ready"
      if [ -z "$found" ]; then
        echo "bench_startup.sh: no process of $file in this prefix" >&2
        continue
      fi
      # PIXELSHROUD_BENCH_SMAPS names a folder that keeps each process's whole smaps, for a
      # breakdown by mapping.
      if [ -n "${PIXELSHROUD_BENCH_SMAPS:-}" ]; then
        mkdir -p "$PIXELSHROUD_BENCH_SMAPS" && cp "$found/smaps" "$PIXELSHROUD_BENCH_SMAPS/$name.smaps"
      fi
      awk '/^Rss:/ {rss = $2 * 1024} /^Private_(Clean|Dirty):/ {private += $2 * 1024}
           END {printf "%d %d\n", rss, private}' "$found/smaps_rollup" > "$handover/$name.memory.tmp"
      mv "$handover/$name.memory.tmp" "$handover/$name.memory"
    done
    sleep 0.2
  done
}

# Only the copies this benchmark starts may be in the prefix: another one (running, or started
# by the prefix's boot through a Run value) makes each of ours search 5 s for it and share the
# hotkeys and the processor with it. The prefix is checked before the boot, and each start's
# log after the runs; otherwise no figures are written. The benchmark's figures wait in the
# hand-over folder until then.
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  export WINEDEBUG=-all
  "$8" "bench_startup.sh: the Wine prefix $WINEPREFIX has another copy of the program; no figures are written:" || exit 1
  timeout 30 wineserver -w </dev/null >/dev/null 2>&1  # the Wine server the check started ends first
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
  wine "$0" "Z:$1" "Z:$2" "Z:$3" "$4" "Z:$5" "Z:$5/startup_bench.json" </dev/null >"$5/report.txt" &
  bench=$!
  eval "$7"
  answer_memory "$5" "$bench" &
  wait "$bench"; rc=$?
  wait
  "$8" "bench_startup.sh: a start of the program found another copy in the Wine prefix $WINEPREFIX; no figures are written:" \
    "$2/local/Pixelshroud/Logs/events.log" || rc=1
  wineserver -k </dev/null >/dev/null 2>&1
  if ((rc == 0)); then cat "$5/report.txt" && mv "$5/startup_bench.json" "$6"; fi
  exit $rc' "$build/bench/windows/startup_bench.exe" "$program" "$data" "$build/bench/windows/floor.exe" "$runs" \
  "$handover" "$results/startup_bench.json" "$(declare -f answer_memory)" "$root/scripts/other-copies.sh"
