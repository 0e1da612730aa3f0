#!/usr/bin/env bash
# The Windows runner keeps the sound system's lines aside when run.sh asks it to: a line
# "ALSA lib ..." that a program prints goes into the file PIXELSHROUD_SOUND_MESSAGES names,
# not to standard error; without that file named it is printed as before, and other lines
# always are.
set -uo pipefail
runner=$1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sound="ALSA lib confmisc.c:855:(parse_card) cannot find card '0'"
other="a line of the program's own"
speak="echo $sound 1>&2 & echo $other 1>&2"
PIXELSHROUD_SOUND_MESSAGES="$work/sound" "$runner" cmd /c "$speak" 2>"$work/kept-aside" || exit 1
"$runner" cmd /c "$speak" 2>"$work/printed" || exit 1
failed=0
grep -qF "$sound" "$work/sound" 2>/dev/null || { echo "FAILED: the sound line is not in the file"; failed=1; }
! grep -qF "ALSA lib" "$work/kept-aside" || { echo "FAILED: the sound line was printed though kept aside"; failed=1; }
grep -qF "$other" "$work/kept-aside" || { echo "FAILED: the program's own line was not printed"; failed=1; }
grep -qF "$sound" "$work/printed" || { echo "FAILED: the sound line was not printed when not kept aside"; failed=1; }
if ((failed)); then
  for f in sound kept-aside printed; do echo "--- $f:"; cat "$work/$f" 2>/dev/null; done
  exit 1
fi
echo "the sound system's lines were kept aside, and printed when not asked to"
