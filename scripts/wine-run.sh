#!/usr/bin/env bash
# Runs a Windows program under Wine in the private prefix; used as the cross-compiling
# emulator, so ctest starts every Windows test through it. Wine's own chatter on standard
# error is dropped, but not what says a program or one of its libraries could not be loaded:
# without those lines a missing DLL is only a bare exit code. With PIXELSHROUD_SOUND_MESSAGES
# naming a file, the sound system's own lines ("ALSA lib ...", which a machine without a sound
# card gets when the program opens its sound) go to that file instead. The program's exit code
# is passed on unchanged.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}"
# The loader's errors are the only debug channel kept: they name a missing DLL.
export WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml="
load_failure='could not load|cannot find|failed to load|not found|failed, status'

# Line by line as it comes: a Wine server started by this run may hold the pipe open long
# after the program has ended, so nothing may wait in a buffer for the end of the stream.
filter() {
  local line
  while IFS= read -r line || [[ -n $line ]]; do
    if [[ $line =~ ^[0-9a-f]{4}:(fixme|err|warn|trace): || $line == "wine: "* ]]; then
      if [[ $line =~ $load_failure ]]; then printf '%s\n' "$line"; fi
    elif [[ $line == "ALSA lib "* && -n ${PIXELSHROUD_SOUND_MESSAGES:-} ]]; then
      printf '%s\n' "$line" >>"$PIXELSHROUD_SOUND_MESSAGES"
    elif [[ $line != "Failed to create DXGI factory." ]]; then
      printf '%s\n' "$line"
    fi
  done
}

exec 3>&2
wine "$@" 2> >(filter >&3)
status=$?
wait
exit $status
