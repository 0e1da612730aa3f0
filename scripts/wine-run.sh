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

# Line by line as it comes, up to the line that marks the program's end: what the program
# wrote is in the pipe before it, and the pipe itself may stay open long after, held by a Wine
# server started by this run or by a process the program started (under Wine every child keeps
# its parent's standard error, and a killed one may live on), so nothing may wait for the end
# of the stream.
end_mark="wine-run: the program has ended $$ $RANDOM"
filter() {
  local line ended=0
  while IFS= read -r line || [[ -n $line ]]; do
    # The mark ends the last line, which the program may have left unfinished.
    if [[ $line == *"$end_mark" ]]; then
      line=${line%"$end_mark"}
      ended=1
      if [[ -z $line ]]; then break; fi
    fi
    if [[ $line =~ ^[0-9a-f]{4}:(fixme|err|warn|trace): || $line == "wine: "* ]]; then
      if [[ $line =~ $load_failure ]]; then printf '%s\n' "$line"; fi
    elif [[ $line == "ALSA lib "* && -n ${PIXELSHROUD_SOUND_MESSAGES:-} ]]; then
      printf '%s\n' "$line" >>"$PIXELSHROUD_SOUND_MESSAGES"
    elif [[ $line != "Failed to create DXGI factory." ]]; then
      printf '%s\n' "$line"
    fi
    if (( ended )); then break; fi
  done
}

exec 3>&2
exec 4> >(filter >&3)
filter_pid=$!
# The program gets neither descriptor of this script's own: a process that outlives it would
# hold them, and ctest waits for the end of its output.
wine "$@" 2>&4 3>&- 4>&-
status=$?
printf '%s\n' "$end_mark" >&4
exec 4>&-
wait "$filter_pid"
exit $status
