#!/usr/bin/env bash
# Installs everything the builds and tests need on a Debian machine: the apt packages,
# ONNX Runtime's libraries (unpacked from the npm package into third_party/) and a private
# Wine prefix under build/. Safe to run again; a second run on a set-up machine takes seconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

packages=(
  cmake ninja-build g++ git ca-certificates
  nlohmann-json3-dev libfmt-dev libstb-dev fonts-inter
  googletest libbenchmark-dev libopencv-dev
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth osslsigncode
  libgl1-mesa-dri libglx-mesa0 libvulkan1 mesa-vulkan-drivers
  python3 python3-onnx python3-numpy unicode-data openssl curl
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ONNX Runtime 1.30.0 from the npm registry: only the libraries, no install scripts.
# (npm comes with the nodejs package on these machines.)
ort_version=1.30.0
ort_dir="$root/third_party/onnxruntime"
if [[ "$(cat "$ort_dir/VERSION" 2>/dev/null)" != "$ort_version" ]]; then
  echo "setup: unpacking ONNX Runtime $ort_version"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "onnxruntime-node@$ort_version" >/dev/null)
  tar -xzf "$work"/onnxruntime-node-*.tgz -C "$work" \
    package/bin/napi-v6/linux/x64/libonnxruntime.so.1 \
    package/bin/napi-v6/win32/x64/onnxruntime.dll \
    package/bin/napi-v6/win32/x64/DirectML.dll
  rm -rf "$ort_dir"
  mkdir -p "$ort_dir/linux-x64" "$ort_dir/win-x64"
  cp "$work"/package/bin/napi-v6/linux/x64/libonnxruntime.so.1 "$ort_dir/linux-x64/"
  cp "$work"/package/bin/napi-v6/win32/x64/{onnxruntime.dll,DirectML.dll} "$ort_dir/win-x64/"
  echo "$ort_version" > "$ort_dir/VERSION"
fi

# The private Wine prefix that the Windows tests and the program run in.
"$root/scripts/wine-prefix.sh"
echo "setup: ready"
