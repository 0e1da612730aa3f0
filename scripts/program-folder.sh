#!/usr/bin/env bash
# Lays out a program folder as the installer lays it out, from a Windows build: the program,
# ONNX Runtime, DirectML where the package has it, and the models folder with the synthetic
# stand-in models (built by the target vision_test_models).
#
#   scripts/program-folder.sh <build folder> <program folder>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=$1
program=$2
runtime="$root/third_party/onnxruntime/win-x64"
# Only a program with the publisher's deployment values is laid out: one that carries the test
# values trusts the test certificates, whose private keys sit in the build folder.
if grep -aq "Pixelshroud deployment values: test" "$build/pixelshroud.exe" ||
  ! grep -aq "Pixelshroud deployment values: publisher" "$build/pixelshroud.exe"; then
  echo "program-folder: $build/pixelshroud.exe carries the test deployment values, not the publisher's" >&2
  exit 1
fi
mkdir -p "$program/models"
cp -f "$build/pixelshroud.exe" "$runtime/onnxruntime.dll" "$program/"
if [[ -f $runtime/DirectML.dll ]]; then
  cp -f "$runtime/DirectML.dll" "$program/"
fi
cp -f "$build/models/nudenet_640m.onnx" "$build/models/face_yunet.onnx" "$build/models/face_mesh_v2.onnx" \
  "$program/models/"
