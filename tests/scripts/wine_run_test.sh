#!/usr/bin/env bash
# Runs a program without its DLL through the Windows test runner: the run must fail, and its
# standard error must name the DLL that could not be found.
set -uo pipefail
runner=$1 program=$2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/"
# Started from the copy's own folder: Windows also looks for a DLL in the current folder, and
# ctest starts tests in the build folder, where the DLL stands.
cd "$work"
"$runner" "$work/$(basename "$program")" 2>"$work/stderr"
status=$?
if [[ $status -eq 0 ]]; then
  echo "FAILED: the program started without its DLL"; exit 1
fi
if ! grep -q "wine_run_missing" "$work/stderr"; then
  echo "FAILED: exit code $status, but standard error does not name the missing DLL:"
  cat "$work/stderr"; exit 1
fi
echo "missing DLL reported: $(grep -m1 wine_run_missing "$work/stderr")"
