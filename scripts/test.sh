#!/usr/bin/env bash
# Builds and tests both builds: the native portable core (AddressSanitizer, UBSan), then the
# Windows program with its tests under Wine inside Xvfb; then the tests that hold the AVX2
# kernels to their SSE2 forms once more on both builds optimised. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh" >/dev/null
# The Windows tests run in a Wine prefix of their own (scripts/wine-test-run.sh), never in the
# one the program is run in, laid afresh at each run as a copy of a pristine prefix that nothing
# runs in, with the heap checks on (scripts/wine-prefix.sh).
test_prefix="${PIXELSHROUD_TEST_WINEPREFIX:-$root/build/wine-tests}"
fresh_test_prefix() {
  if [[ "$(realpath -m "$test_prefix")" == "$(realpath -m "${PIXELSHROUD_WINEPREFIX:-$root/build/wine}")" ]]; then
    echo "test: the tests' Wine prefix $test_prefix is the one the program is run in; name another" >&2
    return 1
  fi
  PIXELSHROUD_WINEPREFIX="$test_prefix.pristine" PIXELSHROUD_HEAP_CHECKS=on "$root/scripts/wine-prefix.sh" || return 1
  WINEPREFIX="$test_prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$test_prefix" && cp -a "$test_prefix.pristine" "$test_prefix"
}

status=0
# run_preset <preset> [<regex of the tests to run> <targets they need>...]
run_preset() {
  local preset=$1 tests=${2:-.} targets=()
  if [ $# -gt 2 ]; then targets=(--target "${@:3}"); fi
  echo "== $preset"
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" "${targets[@]}" || return 1
  if [[ $preset == windows-* ]]; then
    fresh_test_prefix || return 1
    # One Wine server (with its services) for the whole ctest run, every descriptor detached,
    # so no test waits on services holding its output pipe. The run fails when a test left a
    # copy of the program running or registered to start with Windows.
    PIXELSHROUD_TEST_WINEPREFIX="$test_prefix" WINEPREFIX="$test_prefix" xvfb-run -a bash -c '
      export WINEDEBUG=-all
      wineserver -p </dev/null >/dev/null 2>&1
      wine wineboot </dev/null >/dev/null 2>&1
      ctest --preset "$0" -R "$1"; rc=$?
      "$2/scripts/other-copies.sh" "test: the tests left in their Wine prefix $WINEPREFIX:" || rc=1
      wineserver -k </dev/null >/dev/null 2>&1
      exit $rc' "$preset" "$tests" "$root"
  else
    ctest --preset "$preset" -R "$tests"
  fi
}
for preset in native-debug windows-debug; do
  run_preset "$preset" || status=1
done
# At -O0 the kernels whose AVX2 form comes from the compiler's vectoriser are scalar copies of
# their SSE2 body, so the path-agreement tests run again on the optimised builds, with only the
# programs they need, and with the check that every AVX2 kernel there holds 256-bit code. Under
# Wine a ctest entry is a whole program, so the test filter goes to the programs themselves.
agreement=(test_core test_canvas test_motion test_vision_resample check_isa_fixture)
export GTEST_FILTER='*OnBothPaths*:Simd.*'
run_preset native-release 'OnBothPaths|^Simd\.|^check_isa|^no_avx' "${agreement[@]}" || status=1
run_preset windows-release '^(core|canvas|motion|vision_resample|check_isa.*|no_avx.*)$' "${agreement[@]}" || status=1
exit $status
