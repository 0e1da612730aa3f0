#!/usr/bin/env bash
# download_loopback: a 100 MB installer download by our transfer (WinHTTP under Wine, SHA-256,
# written into its sealed folder) beside curl fetching the same blob from the same local update
# service in the same run, and beside the floor under Wine: WinHTTP's read of the same GET
# alone ("download_loopback/winhttp_read") and CNG's SHA-256 of the same bytes in memory
# ("download_loopback/cng_sha256"). Writes <build>/bench/windows/download_loopback.json with
# the median of each, in the pair form scripts/bench.sh reads ("<what>/ours" and "<what>/curl").
#
#   scripts/bench_download.sh [repetitions]
#
# The build folder is build/windows-release unless PIXELSHROUD_BUILD_DIR names another, as for
# scripts/bench_verify.sh: the figures are of the optimised program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PIXELSHROUD_BUILD_DIR:-$root/build/windows-release}"
reps="${1:-5}"
size=100000000

cmake --preset windows-release -S "$root" -B "$build" >/dev/null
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

# A copy of the program in the prefix (running, or started by its boot) would run beside the
# measurement.
"$root/scripts/other-copies.sh" "bench_download.sh: the Wine prefix $WINEPREFIX has a copy of the program; no figures are written:" ||
  exit 1
timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true  # the Wine server the check started ends first
xvfb-run -a bash -c '
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
  "$0/scripts/wine-run.sh" "$1/tests/support/trust_root.exe" "Z:$1/pki/root.der" || exit 1
  /usr/bin/python3 "$0/tests/support/update_service.py" --pki "$1/pki" --seconds 1200 -- bash -c "
    set -e; set -- \$PIXELSHROUD_TEST_SERVICE
    url=https://localhost:\$1/blob/$3
    run() { \"$0/scripts/wine-run.sh\" \"$1/bench/windows/download_loopback.exe\" \"\$url\" $3 $4 \"Z:$5\" 1 \"\$@\"; }
    # Round by round, one of each, so a machine whose speed drifts slows every side alike.
    for i in \$(seq $2); do
      run >> \"$5/ours.txt\"
      run read >> \"$5/read.txt\"
      run hash >> \"$5/hash.txt\"
      curl -sS --cacert \"$1/pki/root.pem\" -o \"$5/curl.bin\" -w \"%{time_total}\n\" \"\$url\" >> \"$5/curl.txt\"
    done
    echo \"$4  $5/curl.bin\" | sha256sum -c --quiet"
  rc=$?
  wineserver -k </dev/null >/dev/null 2>&1
  exit $rc' "$root" "$build" "$reps" "$size" "$sha" "$work"

mkdir -p "$build/bench/windows"
/usr/bin/python3 - "$work" "$build/bench/windows/download_loopback.json" <<'PY'
import json, statistics, sys
work = sys.argv[1]
def samples(name, scale=1.0):
    return [float(x) * scale for x in open(f"{work}/{name}.txt").read().split()]
sides = {"ours": samples("ours"), "curl": samples("curl", 1000), "winhttp_read": samples("read"),
         "cng_sha256": samples("hash")}
result = {"benchmarks": [
    {"name": f"download_loopback/{side}", "run_type": "aggregate", "aggregate_name": "median",
     "real_time": statistics.median(values), "time_unit": "ms", "samples": values}
    for side, values in sides.items()]}
json.dump(result, open(sys.argv[2], "w"), indent=2)
m = {side: statistics.median(values) for side, values in sides.items()}
floor = m["winhttp_read"] + m["cng_sha256"]
print(f"download_loopback  ours {m['ours']:.0f} ms  curl {m['curl']:.0f} ms  ratio {m['ours'] / m['curl']:.2f}")
print(f"download_loopback  winhttp_read {m['winhttp_read']:.0f} ms + cng_sha256 {m['cng_sha256']:.0f} ms"
      f" = {floor:.0f} ms  ours / sum {m['ours'] / floor:.2f}")
PY
