#!/usr/bin/env bash
# Signs the stand-in installers, at build time, with the test PKI's code-signing certificates
# and with a few more made here under its roots and under roots of our own:
#   signed.exe, wrong_version.exe   our signing certificate (the other one is version 1.0.13.1)
#   other_publisher.exe             the test PKI's other publisher (plain code signing)
#   no_usage.exe                    our name under the test root, no key usage extension
#   other_root.exe                  our name and identity under other_root.der, a second root
#                                   the tests trust
#   untrusted_root.exe              our name and identity under the stranger root
#   impostor_root.exe               our name and identity under a root that bears our root's
#                                   name with another key, trusted by nobody
#   unsigned.exe                    no signature
# Usage: sign_installers.sh <out dir> <test PKI dir> <test deployment values source>
#                           <unsigned installer> <unsigned installer of another version>
set -euo pipefail
out="$(realpath -m "$1")" pki="$(realpath "$2")" values="$(realpath "$3")"
plain="$(realpath "$4")" other_version="$(realpath "$5")"
identity="$(sed -n 's/.*signing_identity = "\([0-9.]*\)".*/\1/p' "$values")"
[[ ${#identity} -eq 58 ]] || { echo "sign_installers: no signing identity in $values" >&2; exit 1; }
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$pki"/{root,stranger_root,signing,other_signing}.{pem,key} .

root() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/CN=$2" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign -addext subjectKeyIdentifier=hash 2>/dev/null
}
leaf() {  # name issuer subject [usage list]
  local ext="basicConstraints=critical,CA:FALSE
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
keyUsage=critical,digitalSignature"
  [[ -n ${4:-} ]] && ext+="
extendedKeyUsage=$4"
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$3" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 825 \
    -extfile <(echo "$ext") -out "$1.pem" 2>/dev/null
}
sign() {  # cert input output
  osslsigncode sign -certs "$1.pem" -key "$1.key" -h sha256 -n "Pixelshroud" \
    -in "$2" -out "$3" >/dev/null
}

root other_root "Other Test Root"
root impostor_root "Pixelshroud Test Root"
leaf no_usage root "Pixelshroud Test Publisher"
leaf under_other_root other_root "Pixelshroud Test Publisher" "codeSigning,$identity"
leaf under_stranger stranger_root "Pixelshroud Test Publisher" "codeSigning,$identity"
leaf under_impostor impostor_root "Pixelshroud Test Publisher" "codeSigning,$identity"

sign signing "$plain" signed.exe
sign signing "$other_version" wrong_version.exe
sign other_signing "$plain" other_publisher.exe
sign no_usage "$plain" no_usage.exe
sign under_other_root "$plain" other_root.exe
sign under_stranger "$plain" untrusted_root.exe
sign under_impostor "$plain" impostor_root.exe
cp "$plain" unsigned.exe
openssl x509 -in other_root.pem -outform DER -out other_root.der

for f in wrong_version.exe unsigned.exe other_publisher.exe no_usage.exe other_root.exe \
         untrusted_root.exe impostor_root.exe other_root.der; do
  cp "$f" "$out/$f"
done
# Written last, so a failed run leaves the build's output stale and it runs again.
cp signed.exe "$out/signed.exe"
