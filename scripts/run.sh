#!/usr/bin/env bash
# Builds the Windows program, lays out its program folder (the program, ONNX Runtime, DirectML
# where the package has it, and the synthetic stand-in models) and starts it under Wine with
# the settings window shown: on the machine's display when there is one, else inside a
# virtual display. Arguments are passed to the program ("--minimized" starts it hidden).
# Each step says in one line what it is doing; the build's own output is shown only when it
# fails.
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
quietly() {
  if ! "$@" >"$build_log" 2>&1; then
    echo "run: the build failed; what it printed:" >&2
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$build_log" >&2 || true
    exit 1
  fi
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
quietly cmake --build "$build" --target pixelshroud vision_test_models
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

if [[ -n ${DISPLAY:-} ]]; then
  exec "$root/scripts/wine-run.sh" "$program/pixelshroud.exe" "$@"
fi
echo "run: no display; starting inside a virtual display (xvfb-run)"
# Wine's own desktop processes outlive the program by a few seconds; the virtual display stays
# until they have gone, so none of them is cut off from it mid-way.
exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '"$0" "$@"; status=$?; wineserver -w </dev/null >/dev/null 2>&1; exit $status' \
  "$root/scripts/wine-run.sh" "$program/pixelshroud.exe" "$@"
