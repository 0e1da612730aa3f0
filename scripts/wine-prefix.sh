#!/usr/bin/env bash
# Creates the private Wine prefix (about 10 s and 700 MB the first time) unless it exists, and
# makes it report Windows 10 with a build the program accepts.
# The prefix is build/wine, or $PIXELSHROUD_WINEPREFIX when that is set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${PIXELSHROUD_WINEPREFIX:-$root/build/wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/.ready" ]]; then
  echo "setup: creating the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # Wine's own messages go to a log that is shown if the prefix cannot be made; a first boot
  # that fails (a server left from another run, a slow machine) is tried once more afresh.
  boot_log="$(dirname "$WINEPREFIX")/wine-prefix.log"
  for attempt in 1 2; do
    WINEDEBUG=err+all wine wineboot --init </dev/null >"$boot_log" 2>&1 || true
    wineserver -w </dev/null >>"$boot_log" 2>&1 || true
    [[ -f "$WINEPREFIX/system.reg" ]] && break
    echo "setup: Wine's first boot made no registry (attempt $attempt); its messages:" >&2
    tail -n 40 "$boot_log" >&2 || true
    wineserver -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
  done
  [[ -f "$WINEPREFIX/system.reg" ]] || { echo "setup: Wine prefix creation failed" >&2; exit 1; }
  # A crashing test must end with its exit code, not wait for a debugger.
  wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
    </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  touch "$WINEPREFIX/.ready"
fi
# Wine's default is Windows 7, and its Windows 10 is build 18362; the program needs build 19041
# (version 2004) or later and reads the build from the registry, so the prefix reports the
# build of Windows 10 22H2.
build=19045
if ! grep -q "^\"CurrentBuildNumber\"=\"$build\"" "$WINEPREFIX/system.reg"; then
  echo "setup: making the Wine prefix report Windows 10 build $build"
  wine winecfg /v win10 </dev/null >/dev/null 2>&1
  for value in CurrentBuild CurrentBuildNumber; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' /v "$value" /d "$build" /f \
      </dev/null >/dev/null 2>&1
  done
  wineserver -w </dev/null >/dev/null 2>&1 || true
  grep -q "^\"CurrentBuildNumber\"=\"$build\"" "$WINEPREFIX/system.reg" ||
    { echo "setup: the Wine prefix does not report build $build" >&2; exit 1; }
fi
# Sets a DWORD value of the prefix's registry unless it holds that value already. $1 is the key
# under HKLM or HKCU; the registry file holds it in a section of the same name, its
# backslashes doubled, matched without regard to letter case as the registry does.
set_dword() {
  local key="$1" name="$2" hex="$3" file section
  case "$key" in
    HKLM\\*) file=system.reg ;;
    HKCU\\*) file=user.reg ;;
    *) echo "setup: no registry file holds $key" >&2; exit 1 ;;
  esac
  section="${key#*\\}"
  if SECTION="[${section//\\/\\\\}]" LINE="\"$name\"=dword:$hex" awk '
      BEGIN { section = tolower(ENVIRON["SECTION"]); line = tolower(ENVIRON["LINE"]) }
      /^\[/ { inside = index(tolower($0), section " ") == 1 || tolower($0) == section; next }
      inside && tolower($0) == line { found = 1 }
      END { exit !found }' "$WINEPREFIX/$file"; then
    return
  fi
  echo "setup: setting $name to $hex in the Wine prefix"
  wine reg add "$key" /v "$name" /t REG_DWORD /d "0x$hex" /f </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1 || true
}
# A crash prints its backtrace into the test's output and ends the process, rather than
# waiting for someone to close the debugger's dialog.
set_dword 'HKCU\Software\Wine\WineDbg' ShowCrashDialog 00000000
# With PIXELSHROUD_HEAP_CHECKS=on (the tests' setting) every process started in the prefix
# runs with the heap's checks on: freed blocks are filled with a pattern and the end of every
# block is checked when it is freed, so a use after free or a write past a block fails where it
# happens instead of corrupting the heap for a later, unrelated crash. (Tail check, free check
# and parameter validation of the global flags.) Otherwise (the program's runs and the
# benchmarks) they are off, so what is measured is what a user gets.
if [[ "${PIXELSHROUD_HEAP_CHECKS:-off}" == on ]]; then heap_flags=00000070; else heap_flags=00000000; fi
set_dword 'HKLM\System\CurrentControlSet\Control\Session Manager' GlobalFlag "$heap_flags"
