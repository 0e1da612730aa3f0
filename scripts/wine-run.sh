#!/usr/bin/env bash
# Runs a Windows program under Wine in the private prefix; used as the cross-compiling
# emulator, so ctest starts every Windows test through it. Wine's own chatter on standard
# error is dropped; the program's exit code is passed on unchanged.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec 3>&2
wine "$@" 2> >(grep -v -E '^([0-9a-f]{4}:(fixme|err|warn|trace):|wine: |Failed to create DXGI factory\.)' >&3)
status=$?
wait
exit $status
