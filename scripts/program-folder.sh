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
mkdir -p "$program/models"
cp -f "$build/pixelshroud.exe" "$runtime/onnxruntime.dll" "$program/"
if [[ -f $runtime/DirectML.dll ]]; then
  cp -f "$runtime/DirectML.dll" "$program/"
fi
cp -f "$build/models/nudenet_640m.onnx" "$build/models/face_yunet.onnx" "$build/models/face_mesh_v2.onnx" \
  "$program/models/"
