#!/usr/bin/env bash
# Builds the native release build and runs every benchmark program in it, writing Google
# Benchmark JSON to <build>/bench/<program>.json, then prints each "<what>/ours" against its
# baseline "<what>/opencv" (or another "<what>/<baseline>") as a ratio of wall-clock times,
# and the censoring quality figures (time_to_cover, coverage_moving, held_after_gone), with the
# coarse-cell detector's beside the exact one's. Each program's pairs run on two paths: with the
# kernels on the path this processor takes (AVX2 where it has it), and with them kept on SSE2
# (PIXELSHROUD_SIMD=sse2), the path of a processor without AVX2, into <program>.sse2.json.
# A single run proves little on a busy machine, so the pairs run in rounds
# (PIXELSHROUD_BENCH_ROUNDS, 7): each round runs every pair's ours and then its baseline, on
# the one path and then on the other, into <program>[.sse2].r<round>.json after the first. A
# pair is reported as the median over the rounds of its ratio within a round, with the lowest
# and highest such ratio as its spread.
#
#   scripts/bench.sh [benchmark arguments...]
#
# PIXELSHROUD_BENCH_PROGRAMS names the programs to build and run ("nudenet_bench resample_bench");
# every one by default. The build folder is build/native-release unless PIXELSHROUD_BUILD_DIR names another. OpenCV
# runs on one thread, as ours do, unless PIXELSHROUD_BENCH_OPENCV_THREADS gives a count or
# "default" (OpenCV's own thread pool).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PIXELSHROUD_BUILD_DIR:-$root/build/native-release}"

rounds="${PIXELSHROUD_BENCH_ROUNDS:-7}"
if ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
  echo "bench.sh: PIXELSHROUD_BENCH_ROUNDS must be a whole number of rounds, not \"$rounds\"" >&2
  exit 1
fi

cmake --preset native-release -S "$root" -B "$build"
if [ -n "${PIXELSHROUD_BENCH_PROGRAMS:-}" ]; then
  read -r -a wanted <<<"$PIXELSHROUD_BENCH_PROGRAMS"
  cmake --build "$build" --target "${wanted[@]}"
  programs=()
  for name in "${wanted[@]}"; do programs+=("$build/bench/$name"); done
else
  cmake --build "$build"
  shopt -s nullglob
  programs=("$build"/bench/*_bench)
fi
if [ ${#programs[@]} -eq 0 ]; then
  echo "bench.sh: no benchmark programs in $build/bench" >&2
  exit 1
fi

results=()
for program in "${programs[@]}"; do
  name="$(basename "$program")"
  out="$build/bench/$name.json"
  echo "== $name"
  "$program" --benchmark_out="$out" --benchmark_out_format=json "$@"
  results+=("$out")
  # The pairs this run measured, as a filter for the run on SSE2 (the last filter given wins).
  pairs="$(/usr/bin/python3 - "$out" <<'PY'
import json
import re
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
names = {r.get("run_name", r["name"]).split("/real_time")[0] for r in json.loads(text)["benchmarks"]} if text.strip() else set()
whats = {n[: -len("/ours")] for n in names if n.endswith("/ours")}
paired = sorted(n for n in names if n.rsplit("/", 1)[0] in whats and any(m != n and m.rsplit("/", 1)[0] == n.rsplit("/", 1)[0] for m in names))
if paired:
    print("^(" + "|".join(re.escape(n) for n in paired) + ")(/|$)")
PY
)"
  if [ -n "$pairs" ]; then
    for ((round = 1; round <= rounds; round++)); do
      suffix=".r$round"
      if [ "$round" -gt 1 ]; then
        echo "== $name, round $round of $rounds"
        "$program" --benchmark_out="$build/bench/$name$suffix.json" --benchmark_out_format=json \
          "$@" --benchmark_filter="$pairs"
        results+=("$build/bench/$name$suffix.json")
      else
        suffix=""
      fi
      echo "== $name, kernels kept on SSE2, round $round of $rounds"
      PIXELSHROUD_SIMD=sse2 "$program" --benchmark_out="$build/bench/$name.sse2$suffix.json" \
        --benchmark_out_format=json "$@" --benchmark_filter="$pairs"
      results+=("$build/bench/$name.sse2$suffix.json")
    done
  fi
done

# Start-up and idle memory beside the floor program, under Wine (its JSON lands beside the
# others). PIXELSHROUD_STARTUP_RUNS sets the runs (5); 0 leaves them out.
startup_runs="${PIXELSHROUD_STARTUP_RUNS:-5}"
if [ "$startup_runs" != 0 ]; then
  echo "== startup_bench (Windows program under Wine)"
  PIXELSHROUD_BUILD_DIR="$build" "$root/scripts/bench_startup.sh" "$startup_runs"
  results+=("$build/bench/startup_bench.json")
fi

/usr/bin/python3 - "${results[@]}" <<'PY'
import json
import sys


def benchmarks(path):
    # A program whose benchmarks a --benchmark_filter left out writes no JSON at all.
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return json.loads(text)["benchmarks"] if text.strip() else []

def kernels(path):
    # The path the kernels took, as the program recorded it; a program that does not record it
    # ran on the processor's own path, or on SSE2 when run so.
    if ".sse2." in path.rsplit("/", 1)[-1]:
        return "sse2"
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return json.loads(text).get("context", {}).get("simd", "dispatched") if text.strip() else "dispatched"


rows = []
for path in sys.argv[1:]:
    runs = benchmarks(path)
    # With repetitions, compare the medians; otherwise the single runs.
    plain = [r for r in runs if r.get("run_type") == "iteration"]
    medians = [r for r in runs if r.get("aggregate_name") == "median"]
    times = {}
    for r in medians or plain:
        name = r.get("run_name", r["name"])
        if name.startswith("idle_memory/"):  # bytes, not times: below
            continue
        if name.endswith("/real_time"):  # added by Google Benchmark for wall-clock runs
            name = name[: -len("/real_time")]
        times[name] = r["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[r["time_unit"]]
    for name, ours in times.items():
        if not name.endswith("/ours"):
            continue
        what = name[: -len("/ours")]
        # The baseline beside it: OpenCV, or another named one such as the GUI toolkit's own
        # stock widgets.
        baselines = [n for n in times if n.startswith(what + "/") and n != name]
        if not baselines:
            continue
        theirs = times[baselines[0]]
        label = what if baselines[0] == what + "/opencv" else baselines[0]
        rows.append((label, kernels(path), ours, theirs))


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


# Each pair on the dispatched path, then kept on SSE2: the rounds' medians, and the spread of
# the ratio from round to round.
rounds = {}
for label, path_name, ours, theirs in rows:
    rounds.setdefault((label, path_name), []).append((ours, theirs))
print()
print(f"{'pair':<24} {'kernels':>10} {'rounds':>6} {'ours us':>12} {'baseline us':>12} {'ratio':>8} {'spread':>13}")
order = {}
for label, _ in rounds:
    order.setdefault(label, len(order))
for (label, path_name), runs in sorted(rounds.items(), key=lambda r: (order[r[0][0]], r[0][1] == "sse2")):
    ratios = [ours / theirs for ours, theirs in runs]
    spread = f"{min(ratios):.2f}-{max(ratios):.2f}"
    print(f"{label:<24} {path_name:>10} {len(runs):>6} {median(o for o, _ in runs):>12.1f} "
          f"{median(t for _, t in runs):>12.1f} {median(ratios):>8.2f} {spread:>13}")

# The quality figures are counters, not times.
figures = {
    "time_to_cover": ["median_frames", "worst_frames", "median_ms", "worst_ms", "median_ms_left",
                      "median_ms_right", "floor_ms", "median_over_floor", "scan_ms", "uncovered"],
    "coverage_moving": ["mean", "lowest", "frames_under_90", "frames", "scan_ms"],
    "held_after_gone": ["median_ms", "worst_ms", "hold_ms", "median_hold_by_hits_ms", "median_past_hold_ms",
                        "worst_past_hold_ms", "trials_x1", "trials_x2", "trials_x3", "left_behind"],
}
for path in sys.argv[1:]:
    runs = benchmarks(path)
    for figure, counters in figures.items():
        rows = [r for r in runs if r.get("run_name", r["name"]).startswith(figure + "/") and "error_message" not in r]
        if not rows:
            continue
        print()
        print(figure)
        for r in rows:
            name = r.get("run_name", r["name"]).split("/iterations:")[0][len(figure) + 1:]
            values = " ".join(f"{c}={r[c]:.3g}" for c in counters if c in r)
            print(f"  {name:<32} {values}")

# Memory after 10 s idle, ours (shown and started minimized) against the floor program.
for path in sys.argv[1:]:
    idle = {r["name"][len("idle_memory/"):]: r for r in benchmarks(path) if r["name"].startswith("idle_memory/")}
    floor = idle.get("floor")
    if not idle or floor is None:
        continue
    print()
    print(f"{'idle_memory (MiB)':<24} {'rss':>8} {'private':>8} {'rss/floor':>10} {'private/floor':>14}")
    for name, r in idle.items():
        rss, private = r["rss_bytes"], r["private_bytes"]
        print(f"  {name:<22} {rss / 2**20:>8.1f} {private / 2**20:>8.1f} {rss / floor['rss_bytes']:>10.2f} "
              f"{private / floor['private_bytes']:>14.2f}")

# Each coarse-cell figure beside the same run over the detector that answers with exact boxes,
# as coarse/exact.
named = {}
for path in sys.argv[1:]:
    for r in benchmarks(path):
        if "error_message" not in r:
            named[r.get("run_name", r["name"]).split("/iterations:")[0]] = r
compared = {"coverage_moving": ["lowest", "frames_under_90"], "time_to_cover": ["median_ms", "worst_ms"]}
lines = []
for figure, counters in compared.items():
    for coarse, exact in (("synthetic", "exact"), ("heavy", "exact_heavy")):
        prefix = f"{figure}/{coarse}/"
        for name, r in named.items():
            other = named.get(f"{figure}/{exact}/" + name[len(prefix):]) if name.startswith(prefix) else None
            if other is None:
                continue
            values = " ".join(f"{c}={r[c]:.3g}/{other[c]:.3g}" for c in counters if c in r and c in other)
            lines.append(f"  {figure + '/' + name[len(prefix):]:<30} {coarse + '/' + exact:<22} {values}")
if lines:
    print()
    print("coarse cells beside exact boxes")
    print("\n".join(lines))
PY
