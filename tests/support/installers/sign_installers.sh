#!/usr/bin/env bash
# Makes a throwaway test PKI and the signed stand-in installers in <out dir>, all at build time:
#   certificates: root.der (the test publisher's root), other_root.der (a second root the
#          tests also trust), publisher.der (the publisher's signer certificate); a stranger
#          root and an impostor of ours, which nobody trusts, are not written out
#   installers: signed.exe, wrong_version.exe, unsigned.exe, other_publisher.exe (same root,
#          another subject without our usage), no_usage.exe (same root, no usage extension),
#          other_root.exe, untrusted_root.exe and impostor_root.exe (our subject and usage under
#          the other trusted root, an untrusted root, and an untrusted root that bears the name
#          of ours)
#   publisher.cpp: the build's publisher constants for the test root and usage
# Usage: sign_installers.sh <out dir> <unsigned installer> <unsigned installer of another version>
set -euo pipefail
out="$(realpath -m "$1")" plain="$(realpath "$2")" other_version="$(realpath "$3")"
identity=1.3.6.1.4.1.65535.7.2.1.1.3.1.2.1.12.1.1.3.1.2.9.11.1.4.21
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

root() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/CN=$2" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
leaf() {  # name issuer subject [usage list]
  local ext="basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature"
  [[ -n ${4:-} ]] && ext+="
extendedKeyUsage=$4"
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$3" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 \
    -extfile <(echo "$ext") -out "$1.pem" 2>/dev/null
}
sign() {  # cert input output
  osslsigncode sign -certs "$1.pem" -key "$1.key" -h sha256 -n "Pixelshroud" \
    -in "$2" -out "$3" >/dev/null
}

root root "Pixelshroud Test Root"
root other_root "Other Test Root"
root stranger_root "Stranger Root"
root impostor_root "Pixelshroud Test Root"
leaf publisher root "Pixelshroud Test Publisher" "codeSigning,$identity"
leaf other_publisher root "Another Publisher" "codeSigning"
leaf no_usage root "Pixelshroud Test Publisher"
leaf under_other_root other_root "Pixelshroud Test Publisher" "codeSigning,$identity"
leaf under_stranger stranger_root "Pixelshroud Test Publisher" "codeSigning,$identity"
leaf under_impostor impostor_root "Pixelshroud Test Publisher" "codeSigning,$identity"

sign publisher "$plain" signed.exe
sign publisher "$other_version" wrong_version.exe
sign other_publisher "$plain" other_publisher.exe
sign no_usage "$plain" no_usage.exe
sign under_other_root "$plain" other_root.exe
sign under_stranger "$plain" untrusted_root.exe
sign under_impostor "$plain" impostor_root.exe
cp "$plain" unsigned.exe
openssl x509 -in root.pem -outform DER -out root.der
openssl x509 -in other_root.pem -outform DER -out other_root.der
openssl x509 -in publisher.pem -outform DER -out publisher.der

thumb="$(openssl x509 -in root.pem -noout -fingerprint -sha256 | sed 's/.*=//; s/:/, 0x/g; s/^/0x/')"
cat > publisher.cpp <<CPP
// Generated at build time: the test build's publisher is the throwaway test root made with it.
#include "updater/verify/publisher.hpp"

namespace updater {

const std::array<std::uint8_t, 32> TRUSTED_ROOT = {$thumb};
const std::string_view SIGNING_IDENTITY = "$identity";

}  // namespace updater
CPP

for f in signed.exe wrong_version.exe unsigned.exe other_publisher.exe no_usage.exe \
         other_root.exe untrusted_root.exe impostor_root.exe root.der other_root.der publisher.der; do
  cp "$f" "$out/$f"
done
# Written last, so a failed run leaves the build's output stale and it runs again.
cp publisher.cpp "$out/publisher.cpp"
