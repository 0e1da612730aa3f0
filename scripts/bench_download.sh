#!/usr/bin/env bash
# download_loopback: a 100 MB installer download by our transfer (WinHTTP under Wine, SHA-256,
# partial file and rename) beside curl fetching the same blob from the same local update
# service in the same run. Writes <build>/bench/windows/download_loopback.json with the median
# of each side, in the pair form scripts/bench.sh reads ("<what>/ours" and "<what>/curl").
#
#   scripts/bench_download.sh [repetitions]
#
# The build folder is build/windows-debug unless PIXELSHROUD_BUILD_DIR names another.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PIXELSHROUD_BUILD_DIR:-$root/build/windows-debug}"
reps="${1:-5}"
size=100000000

cmake --preset windows-debug -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target download_loopback trust_root
export WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}" WINEDEBUG=-all
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sha="$(/usr/bin/python3 -c "
import hashlib, sys
block = bytes(i % 251 for i in range(251 * 4096))
h = hashlib.sha256(); left = $size
while left:
    piece = block[:min(left, len(block))]; h.update(piece); left -= len(piece)
print(h.hexdigest())")"

xvfb-run -a bash -c '
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
  "$0/scripts/wine-run.sh" "$1/tests/support/trust_root.exe" "Z:$1/pki/root.der" || exit 1
  /usr/bin/python3 "$0/tests/support/update_service.py" --pki "$1/pki" --seconds 1200 -- bash -c "
    set -e; set -- \$PIXELSHROUD_TEST_SERVICE
    url=https://localhost:\$1/blob/$3
    \"$0/scripts/wine-run.sh\" \"$1/bench/windows/download_loopback.exe\" \"\$url\" $3 $4 \"Z:$5\" $2 > \"$5/ours.txt\"
    for i in \$(seq $2); do
      curl -sS --cacert \"$1/pki/root.pem\" -o \"$5/curl.bin\" -w \"%{time_total}\n\" \"\$url\" >> \"$5/curl.txt\"
    done
    echo \"$4  $5/curl.bin\" | sha256sum -c --quiet"
  rc=$?
  wineserver -k </dev/null >/dev/null 2>&1
  exit $rc' "$root" "$build" "$reps" "$size" "$sha" "$work"

mkdir -p "$build/bench/windows"
/usr/bin/python3 - "$work/ours.txt" "$work/curl.txt" "$build/bench/windows/download_loopback.json" <<'PY'
import json, statistics, sys
ours = [float(x) for x in open(sys.argv[1]).read().split()]
curl = [float(x) * 1000 for x in open(sys.argv[2]).read().split()]
result = {"benchmarks": [
    {"name": "download_loopback/ours", "run_type": "aggregate", "aggregate_name": "median",
     "real_time": statistics.median(ours), "time_unit": "ms", "samples": ours},
    {"name": "download_loopback/curl", "run_type": "aggregate", "aggregate_name": "median",
     "real_time": statistics.median(curl), "time_unit": "ms", "samples": curl},
]}
json.dump(result, open(sys.argv[3], "w"), indent=2)
o, c = statistics.median(ours), statistics.median(curl)
print(f"download_loopback  ours {o:.0f} ms  curl {c:.0f} ms  ratio {o / c:.2f}")
PY
