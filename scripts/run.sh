#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh" >/dev/null
if [[ ! -f src/main/entry_win.cpp ]]; then
  echo "run: the program has no entry yet; only its libraries and tests build so far." >&2
  exit 1
fi
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release
exec "$root/scripts/wine-run.sh" "$root/build/windows-release/pixelshroud.exe" "$@"
