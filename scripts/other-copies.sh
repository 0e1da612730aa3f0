#!/usr/bin/env bash
# Says whether a copy of the program other than the one about to be (or just) started is in the
# Wine prefix $WINEPREFIX: one running in it, or one that its registry starts with Windows (a
# Run value naming pixelshroud.exe, which every boot of the prefix starts), or, given the log
# of the program that was started, a search of that program for another copy at its start.
# Prints the lead, then each copy found, and exits 1 when it finds one; prints nothing and
# exits 0 otherwise. The prefix's Wine server must be running (or free to start) for its
# registry to be read.
#
#   scripts/other-copies.sh <lead> [<events.log of the program started>]
set -uo pipefail
lead=$1
log=${2:-}
prefix="$(realpath -m "${WINEPREFIX:?WINEPREFIX names the prefix}")"
found=()

# The processes of this prefix whose program is pixelshroud.exe.
shopt -s nocasematch
for dir in /proc/[0-9]*; do
  IFS= read -r -d '' first 2>/dev/null < "$dir/cmdline" || continue
  [[ $first == pixelshroud.exe || $first == *[\\/]pixelshroud.exe ]] || continue
  own=$(tr '\0' '\n' < "$dir/environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p' | head -n 1)
  [[ -n $own && "$(realpath -m "$own")" == "$prefix" ]] || continue
  found+=("a running copy (process ${dir#/proc/}): $(tr '\0' ' ' < "$dir/cmdline" | sed 's/ *$//')")
done

# The Run values of the user and of the machine that name the program.
for key in 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run'; do
  values=$(WINEDEBUG=-all wine reg query "$key" </dev/null 2>/dev/null | tr -d '\r')
  while IFS= read -r line; do
    [[ $line == " "* && $line == *pixelshroud* ]] || continue
    found+=("a copy started with Windows by a value of $key: ${line#"${line%%[! ]*}"}")
  done <<< "$values"
done

# The started program's own record of a search for another copy.
if [[ -n $log && -f $log ]]; then
  while IFS= read -r line; do
    found+=("the program started found another copy at its start (its log: $line)")
  done < <(grep -F "Couldn't confirm this was the only copy" "$log")
fi

((${#found[@]})) || exit 0
echo "$lead" >&2
printf '  %s\n' "${found[@]}" >&2
exit 1
