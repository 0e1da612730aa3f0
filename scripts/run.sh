#!/usr/bin/env bash
# Builds the Windows program, lays out its program folder (the program, ONNX Runtime, DirectML
# where the package has it, and the synthetic stand-in models) and starts it under Wine with
# the settings window shown: on the machine's display when there is one, else inside a
# virtual display. Arguments are passed to the program ("--minimized" starts it hidden).
# Each step says in one line what it is doing; the build shows how many of its steps are done
# on one line that updates, and its own output only when it fails. Ctrl+C asks the program to
# quit as the tray's Quit does (a second Ctrl+C ends it at once); the script then ends with
# the program's exit code.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
if [[ ! -f src/main/entry_win.cpp ]]; then
  echo "run: the program has no entry yet; only its libraries and tests build so far." >&2
  exit 1
fi
# A release build of its own without the tests, so the program carries the publisher's
# deployment values rather than the test certificates'.
build="$root/build/windows-program"
mkdir -p "$build"
build_log="$build/run-build.log"
# quietly <command...>: the command's output goes to the build log, and is shown (without
# the build's progress lines) when the command fails.
failed() {
  echo "run: the build failed; what it printed:" >&2
  grep -v -E '^\[[0-9]+/[0-9]+\] ' "$build_log" >&2 || true
  exit 1
}
quietly() {
  "$@" >"$build_log" 2>&1 || failed
}
# with_progress <command...>: as quietly, but the build's steps done of its steps (and the
# share done) are shown on one line that updates while it runs.
show_progress() {
  local line shown=0
  while IFS= read -r line || [[ -n $line ]]; do
    printf '%s\n' "$line" >>"$build_log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      local finished=${BASH_REMATCH[1]} all=${BASH_REMATCH[2]}
      printf '\rrun: %s of %s build steps done (%s%%)' "$finished" "$all" $((finished * 100 / all))
      shown=1
    fi
  done
  if (( shown )); then printf '\n'; fi
}
with_progress() {
  : >"$build_log"
  local status=0
  "$@" 2>&1 | show_progress || status=$?
  if (( status != 0 )); then failed; fi
}
if [[ -f $build/pixelshroud.exe ]]; then
  echo "run: building pixelshroud.exe"
else
  echo "run: building pixelshroud.exe (a first build takes several minutes)"
fi
# Configured once: the build itself runs CMake again when a CMakeLists.txt or a cmake file
# changes, and the presets are the one input it does not watch.
if [[ ! -f $build/build.ninja || CMakePresets.json -nt $build/build.ninja ]]; then
  quietly cmake --preset windows-release -B "$build" -DPIXELSHROUD_TESTS=OFF
fi
if ! grep -q 'pixelshroud\.exe' "$build/build.ninja"; then
  echo "run: the program's settings window or update start-up is not in the tree yet; only the libraries build." >&2
  exit 1
fi
with_progress cmake --build "$build" --target pixelshroud vision_test_models
if [[ ! -f $build/pixelshroud.exe ]]; then
  echo "run: $build/pixelshroud.exe was not built." >&2
  exit 1
fi

# The program looks for its libraries and models beside itself.
program="$build/program"
"$root/scripts/program-folder.sh" "$build" "$program"

export WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}"
data="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData"
echo "run: program folder $program"
echo "run: logs in $data/Local/Pixelshroud/Logs (events.log, error.log)"
echo "run: settings in $data/Roaming/Pixelshroud/settings.json"

# Without a sound card Wine's sound system prints its complaints when the program opens its
# sound, though the program then only waits for a playback device. They are kept aside and
# shown only if the program reports that its sound failed (until the program ends).
sound_messages="$build/sound-messages.log"
: >"$sound_messages"
export PIXELSHROUD_SOUND_MESSAGES="$sound_messages"
# grep reads the log through a process substitution: in a pipeline, tail's end by the broken
# pipe would count as the watcher's failure under pipefail.
(
  if grep -q -m 1 "Sound failed" < <(tail -n 0 -F --pid=$$ "$data/Local/Pixelshroud/Logs/error.log" 2>/dev/null); then
    { echo "run: the sound failed to start; Wine's sound system said:"; cat "$sound_messages"; } >&2
  fi
) &

# What Ctrl+C runs: a small program that posts the tray window the quit request, built with
# the Windows build's compiler beside the program.
quit_program="$build/run-quit.exe"
if [[ ! -f $quit_program || scripts/quit_win.cpp -nt $quit_program || src/shell/tray.hpp -nt $quit_program ]]; then
  quietly x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -I src scripts/quit_win.cpp -o "$quit_program"
fi

# The program runs in a session of its own, so that Ctrl+C in this terminal reaches only this
# script, which then asks the program to quit as the tray's Quit does rather than letting the
# signal end Wine (and the virtual display) before the program's last save.
display_file="$(mktemp)"
trap 'rm -f "$display_file"' EXIT
if [[ -n ${DISPLAY:-} ]]; then
  printf '%s\n%s\n' "$DISPLAY" "${XAUTHORITY:-}" >"$display_file"
  setsid "$root/scripts/wine-run.sh" "$program/pixelshroud.exe" "$@" </dev/null &
else
  echo "run: no display; starting inside a virtual display (xvfb-run); press Ctrl+C to quit"
  # Wine's own desktop processes outlive the program by a few seconds; the virtual display
  # stays until they have gone, so none of them is cut off from it mid-way. The display's
  # name and its key are written down for the quit request.
  setsid xvfb-run -a -s "-screen 0 1920x1080x24" bash -c \
    'printf "%s\n%s\n" "$DISPLAY" "${XAUTHORITY:-}" >"$0"; "$1" "${@:2}"; status=$?; wineserver -w </dev/null >/dev/null 2>&1; exit $status' \
    "$display_file" "$root/scripts/wine-run.sh" "$program/pixelshroud.exe" "$@" </dev/null &
fi
running=$!

interrupts=0
ask_to_quit() {
  interrupts=$((interrupts + 1))
  if (( interrupts > 1 )); then
    echo "run: ending Pixelshroud at once" >&2
    kill -TERM -- "-$running" 2>/dev/null || true
    wineserver -k </dev/null >/dev/null 2>&1 || true
    return
  fi
  echo "run: asking Pixelshroud to quit (as the tray's Quit does); Ctrl+C again ends it at once" >&2
  local shown="" key=""
  { IFS= read -r shown; IFS= read -r key; } <"$display_file" 2>/dev/null || true
  DISPLAY=$shown XAUTHORITY=$key WINEDEBUG=-all wine "$quit_program" </dev/null >/dev/null 2>&1 ||
    echo "run: Pixelshroud's tray window was not found; Ctrl+C again ends it at once" >&2
}
trap ask_to_quit INT TERM HUP

# wait returns early when a signal is trapped; the program's own exit code ends the script.
status=0
while :; do
  if wait "$running"; then status=0; else status=$?; fi
  kill -0 "$running" 2>/dev/null || break
done
exit "$status"
