#!/usr/bin/env bash
# run.sh without a display, stopped as a person stops it: Ctrl+C in its terminal. The terminal
# sends SIGINT to every process of its foreground group, so run.sh is started as a job of its
# own (which, unlike a plain background command, does not ignore SIGINT) and its whole group
# gets the signal. The program must then quit as the tray's Quit does: run.sh ends with 0, the
# program's own exit code after its quit (a signal that ends Wine before the quit makes it 1),
# and nothing of the program is left running. The test has a Wine prefix of its own (where the
# program's files and any Run value live), removed at the end with everything running in it.
set -uo pipefail
root=$1
work="$(mktemp -d)"
prefix="$work/prefix"
running=""
cleanup() {
  if [[ -n $running ]] && kill -0 "$running" 2>/dev/null; then kill -TERM -- "-$running" 2>/dev/null; fi
  if [[ -d $prefix ]]; then
    WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1
    WINEPREFIX="$prefix" timeout 60 wineserver -w </dev/null >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- run.sh printed:" >&2
  cat "$work/out" >&2
  exit 1
}

export PIXELSHROUD_WINEPREFIX="$prefix"
unset DISPLAY
data="$prefix/drive_c/users/${USER:-$(id -un)}/AppData"
events="$data/Local/Pixelshroud/Logs/events.log"

set -m
"$root/scripts/run.sh" >"$work/out" 2>&1 </dev/null &
running=$!
set +m
# A first run makes the prefix and may build the program.
for ((waited = 0; ; waited++)); do
  grep -qs "Started Pixelshroud" "$events" && break
  kill -0 "$running" 2>/dev/null || fail "run.sh ended before the program started"
  ((waited < 3000)) || fail "the program did not start"
  sleep 1
done
# The tray window comes up shortly after the start is logged; the quit request waits for it.
kill -INT -- "-$running"
for ((waited = 0; ; waited++)); do
  kill -0 "$running" 2>/dev/null || break
  ((waited < 120)) || fail "run.sh did not end within two minutes of Ctrl+C"
  sleep 1
done
wait "$running"
status=$?
running=""
((status == 0)) || fail "run.sh ended with $status after Ctrl+C"
grep -q "asking Pixelshroud to quit" "$work/out" || fail "run.sh did not say it asked the program to quit"
# The prefix's server ends by itself once no program of the prefix is left.
WINEPREFIX="$prefix" timeout 60 wineserver -w </dev/null >/dev/null 2>&1 ||
  fail "something of the program still runs in the test's prefix"
echo "run.sh asked the program to quit on Ctrl+C and ended with its exit code 0"
