#!/usr/bin/env bash
# Times updater::verify (SHA-256, signature and version checks) of a signed 100 MiB installer
# under Wine beside sha256sum of the same file natively, in one run, and prints the ratio.
# Writes <build>/bench/windows/verify_installer.json. The build folder is
# build/windows-release unless PIXELSHROUD_BUILD_DIR names another; the Wine prefix is
# build/wine unless PIXELSHROUD_WINEPREFIX names another.
#
#   scripts/bench_verify.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PIXELSHROUD_BUILD_DIR:-$root/build/windows-release}"
runs="${1:-5}"

cmake --preset windows-release -S "$root" -B "$build" -DPIXELSHROUD_BENCH=ON >/dev/null
cmake --build "$build" --target verify_installer_bench
file="$build/bench/windows/Pixelshroud-Setup-1.0.13.exe"
out="$build/bench/windows/verify_installer.json"
sha="$(sha256sum "$file" | cut -d' ' -f1)"

export WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}" WINEDEBUG=-all
# A copy of the program in the prefix (running, or started by its boot) would run beside the
# measurement.
"$root/scripts/other-copies.sh" "bench_verify.sh: the Wine prefix $WINEPREFIX has a copy of the program; no figures are written:" ||
  exit 1
timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true  # the Wine server the check started ends first
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
status=0
wine "$build/bench/windows/verify_installer_bench.exe" "Z:$file" "Z:$build/pki/root.der" "$sha" "$runs" "Z:$out" \
  </dev/null || status=$?
wineserver -k </dev/null >/dev/null 2>&1 || true
[[ $status -eq 0 ]] || exit $status

/usr/bin/python3 - "$file" "$runs" "$out" <<'PY'
import json, statistics, subprocess, sys, time

path, runs, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
times = []
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run(["sha256sum", path], check=True, stdout=subprocess.DEVNULL)
    times.append((time.perf_counter() - start) * 1000)
native = statistics.median(times)
with open(out, encoding="utf-8") as f:
    report = json.load(f)
ours = report["benchmarks"][0]["real_time"]
report["benchmarks"].append({"name": "verify_installer/sha256sum", "run_type": "iteration",
                             "iterations": runs, "real_time": native, "time_unit": "ms"})
with open(out, "w", encoding="utf-8") as f:
    json.dump(report, f)
print(f"verify_installer: ours {ours:.1f} ms, sha256sum {native:.1f} ms, ratio {ours / native:.2f}")
PY
