#!/usr/bin/env bash
# Installs everything the builds and tests need on a Debian machine: the apt packages,
# ONNX Runtime's libraries and the GUI fonts (unpacked from npm packages into third_party/),
# Dear ImGui's sources (from Debian's source package) and a private Wine prefix under build/.
# Safe to run again; a second run on a set-up machine takes seconds and prints one line.
# Each step says in one line what it is doing; what its tools print is kept aside and shown
# only when the step fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

details="$(mktemp)"
scratch=()  # temporary folders of the steps, removed however setup ends
step=""
finish() {
  local status=$?
  if [[ -n $step ]]; then
    exec 1>&3 2>&4
    if ((status != 0)); then
      echo "setup: $step failed; what it printed:" >&2
      cat "$details" >&2
    fi
  fi
  rm -rf "$details" "${scratch[@]}"
  exit "$status"
}
trap finish EXIT
# begin <what it is doing>: says so, then keeps the step's output aside until `end`.
begin() {
  step=$1
  echo "setup: $step"
  exec 3>&1 4>&2 >"$details" 2>&1
}
end() {
  exec 1>&3 2>&4 3>&- 4>&-
  step=""
}

packages=(
  cmake ninja-build g++ git ca-certificates
  nlohmann-json3-dev libfmt-dev libstb-dev fonts-inter
  googletest libbenchmark-dev libopencv-dev
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth osslsigncode
  libgl1-mesa-dri libglx-mesa0 libvulkan1 mesa-vulkan-drivers
  python3 python3-onnx python3-numpy unicode-data openssl curl
  nodejs
)

# One query for all of them: a query per package took seconds on a busy machine.
installed=$'\n'$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)$'\n'
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *$'\n'"$p install ok installed"$'\n'* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  begin "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
  end
fi

# ONNX Runtime 1.30.0 from the npm registry: only the libraries, no install scripts.
# (npm comes with the nodejs package on these machines.)
ort_version=1.30.0
ort_dir="$root/third_party/onnxruntime"
if [[ "$(cat "$ort_dir/VERSION" 2>/dev/null)" != "$ort_version" ]]; then
  begin "unpacking ONNX Runtime $ort_version"
  work="$(mktemp -d)" && scratch+=("$work")
  (cd "$work" && npm pack "onnxruntime-node@$ort_version")
  tar -xzf "$work"/onnxruntime-node-*.tgz -C "$work" \
    package/bin/napi-v6/linux/x64/libonnxruntime.so.1 \
    package/bin/napi-v6/win32/x64/onnxruntime.dll \
    package/bin/napi-v6/win32/x64/DirectML.dll
  rm -rf "$ort_dir"
  mkdir -p "$ort_dir/linux-x64" "$ort_dir/win-x64"
  cp "$work"/package/bin/napi-v6/linux/x64/libonnxruntime.so.1 "$ort_dir/linux-x64/"
  cp "$work"/package/bin/napi-v6/win32/x64/{onnxruntime.dll,DirectML.dll} "$ort_dir/win-x64/"
  echo "$ort_version" > "$ort_dir/VERSION"
  end
fi

# Dear ImGui 1.86 from Debian's source package: the binary package has no sources a Windows
# build could compile. apt needs a deb-src list for it, made from the machine's own Debian list
# (same addresses, suites and components). Each file is checked against the .dsc's checksums.
imgui_version=1.86+ds-1
imgui_orig_sha256=0dace0e8e57d298eb6e93af12dc19420cb96330832f6495c733b90aeeef11f64
imgui_dir="$root/third_party/imgui"
if [[ "$(cat "$imgui_dir/VERSION" 2>/dev/null)" != "$imgui_version" ]]; then
  begin "unpacking Dear ImGui $imgui_version"
  src_list=/etc/apt/sources.list.d/pixelshroud-src.sources
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -e 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' \
      /etc/apt/sources.list.d/debian.sources > "$src_list"
  else
    sed -n -e 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "${src_list%.sources}.list"
  fi
  apt-get update -q
  work_imgui="$(mktemp -d)" && scratch+=("$work_imgui")
  chmod 755 "$work_imgui"
  (cd "$work_imgui" && apt-get source -q --download-only "imgui=$imgui_version")
  dsc="$work_imgui/imgui_$imgui_version.dsc"
  # The Checksums-Sha256 block of the .dsc: " <sha256> <size> <file>" lines.
  awk '/^Checksums-Sha256:/ {on = 1; next} on && /^ / {print $1 "  " $3; next} {on = 0}' "$dsc" \
    > "$work_imgui/sums"
  [[ -s "$work_imgui/sums" ]] || { echo "setup: no checksums in $dsc" >&2; exit 1; }
  (cd "$work_imgui" && sha256sum --quiet -c sums)
  orig="$work_imgui/imgui_${imgui_version%-*}.orig.tar.xz"
  echo "$imgui_orig_sha256  $orig" | sha256sum --quiet -c -
  rm -rf "$imgui_dir"
  mkdir -p "$imgui_dir"
  tar -xJf "$orig" -C "$imgui_dir" --strip-components=1 --exclude='*/examples'
  echo "$imgui_version" > "$imgui_dir/VERSION"
  end
fi

# The settings window's fonts: static instances of the exact weights it uses, from the npm
# registry, embedded into the program at build time.
fonts_dir="$root/third_party/fonts"
fonts_sums="1b4861c0873a080a5fee9497686ece54341d55d19c469f39b624690ee93b7eab  HankenGrotesk_500Medium.ttf
4f70ae1dd1c951e80603732344f18507d6a6932a3df9f7f6d8a91d4495d41e17  HankenGrotesk_600SemiBold.ttf
e02ccb89a86839b22feff7872ff5cc355cc0f58318d29eee20e2cf83a612f16d  HankenGrotesk_LICENSE.txt
d4483ef2e26692ea2e491be712b21e0df9cd02c72aea8fa620dd167a337087e8  HankenGrotesk_700Bold.ttf
6c78683c196bd5fd622ebb61df90899a601bc474a52acfb6394af47acd97a59a  Rubik_800ExtraBold.ttf
472cbe7c25441df63e9c7864b43eb3c0f4b3df950c66a76224e6cfe1eae843fb  Rubik_LICENSE.txt"
if ! (cd "$fonts_dir" 2>/dev/null && echo "$fonts_sums" | sha256sum --quiet -c - >/dev/null 2>&1); then
  begin "unpacking the fonts"
  work_fonts="$(mktemp -d)" && scratch+=("$work_fonts")
  (cd "$work_fonts" && npm pack @expo-google-fonts/hanken-grotesk@0.4.3 \
    @expo-google-fonts/rubik@0.4.2)
  mkdir -p "$work_fonts/hanken" "$work_fonts/rubik"
  tar -xzf "$work_fonts"/expo-google-fonts-hanken-grotesk-0.4.3.tgz -C "$work_fonts/hanken"
  tar -xzf "$work_fonts"/expo-google-fonts-rubik-0.4.2.tgz -C "$work_fonts/rubik"
  rm -rf "$fonts_dir"
  mkdir -p "$fonts_dir"
  for weight in 500Medium 600SemiBold 700Bold; do
    cp "$work_fonts/hanken/package/$weight/HankenGrotesk_$weight.ttf" "$fonts_dir/"
  done
  cp "$work_fonts/hanken/package/LICENSE_FONT" "$fonts_dir/HankenGrotesk_LICENSE.txt"
  cp "$work_fonts/rubik/package/800ExtraBold/Rubik_800ExtraBold.ttf" "$fonts_dir/"
  cp "$work_fonts/rubik/package/LICENSE_FONT" "$fonts_dir/Rubik_LICENSE.txt"
  (cd "$fonts_dir" && echo "$fonts_sums" | sha256sum --quiet -c -)
  end
fi

# The private Wine prefix that the Windows tests and the program run in.
"$root/scripts/wine-prefix.sh"
echo "setup: ready"
