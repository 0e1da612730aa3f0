#!/usr/bin/env bash
# program_folder_refuses.sh <program-folder.sh> <a program built with the test values> <scratch dir>
# Passes when program-folder.sh refuses the program and lays nothing out.
set -uo pipefail
script=$1 program=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch/build"
cp "$program" "$scratch/build/pixelshroud.exe"
if message=$(bash "$script" "$scratch/build" "$scratch/out" 2>&1); then
  echo "program-folder.sh laid out a program that carries the test values" >&2
  exit 1
fi
if [[ $message != *"test deployment values"* ]]; then
  echo "program-folder.sh failed for another reason: $message" >&2
  exit 1
fi
if [[ -e $scratch/out/pixelshroud.exe ]]; then
  echo "program-folder.sh copied the program before refusing it" >&2
  exit 1
fi
echo "refused: $message"
