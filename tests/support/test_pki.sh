#!/usr/bin/env bash
# Makes the test build's certificates and keys with openssl, and the source of the deployment
# values that go with them, which only test programs link:
#   test_pki.sh <out dir> <source path> <service port>
# In <out dir>: a test root, a TLS server certificate for "localhost" under it whose key is the
# first pin, another one whose key is pinned nowhere, a code-signing
# certificate carrying our signing identity under it, one from another publisher (plain code
# signing, no identity) under it, a stranger root with its own "localhost" server certificate
# (trusted by nobody), three spare keys for the pin list, and the P-256 key that signs check
# answers. Nothing here is ever linked into pixelshroud.exe.
set -euo pipefail
out=$1
source=$2
port=$3
[[ $port =~ ^[0-9]+$ ]] || { echo "test_pki: no service port" >&2; exit 1; }
mkdir -p "$out" "$(dirname "$source")"
cd "$out"
rm -f ./*.pem ./*.der ./*.key ./*.srl ./*.ext ./*.bin

# The test service is reached by this name; it resolves to 127.0.0.1, where the service
# listens, while a request to 127.0.0.1 by number names a host the certificate does not carry.
host=localhost
# Our signing identity: an enhanced key usage object identifier of exactly 58 characters,
# under a private arc that belongs to no one else.
identity=1.3.6.1.4.1.65535.20261216.7.1.5.123456.1.8.34.1.2.1101317
[[ ${#identity} -eq 58 ]] || { echo "test_pki: identity is ${#identity} characters" >&2; exit 1; }

serial=1000
key() { openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1"; }
root() { # name, common name
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" 2>/dev/null
}
leaf() { # name, issuer, common name, extensions
  key "$1.key"
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "subjectKeyIdentifier=hash" \
    "authorityKeyIdentifier=keyid" "$4" > "$1.ext"
  serial=$((serial + 1))
  openssl req -new -key "$1.key" -subj "/CN=$3" 2>/dev/null |
    openssl x509 -req -CA "$2.pem" -CAkey "$2.key" -set_serial "$serial" -days 825 \
      -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  cat "$1.pem" "$2.pem" > "$1-chain.pem"
}
der() { openssl x509 -in "$1.pem" -outform DER -out "$1.der"; }
spki_digest() { openssl pkey -in "$1" -pubout -outform DER | openssl dgst -sha256 -binary > "$2"; }
c_bytes() { od -An -v -tx1 "$1" | tr -s ' \n' ' ' | sed -e 's/^ //' -e 's/ $//' -e 's/\([0-9a-f][0-9a-f]\)/0x\1,/g' -e 's/,$//'; }

root root "Pixelshroud Test Root"
leaf server root "$host" $'keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:'"$host"
leaf unpinned_server root "$host" $'keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:'"$host"
leaf signing root "Pixelshroud Test Publisher" $'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning,'"$identity"
leaf other_signing root "Someone Else" $'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning'
root stranger_root "Stranger Root"
leaf stranger_server stranger_root "$host" $'keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:'"$host"
for name in root server unpinned_server signing other_signing stranger_root stranger_server; do der "$name"; done
key spare_pin_1.key
key spare_pin_2.key
key spare_pin_3.key

# The check answers' signing key: P-256; the program keeps the public point X || Y.
openssl genpkey -quiet -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out answer.key
openssl pkey -in answer.key -pubout -outform DER | tail -c 64 > answer_public.bin

spki_digest server.key pin_server.bin
spki_digest spare_pin_1.key pin_spare_1.bin
spki_digest spare_pin_2.key pin_spare_2.bin
spki_digest spare_pin_3.key pin_spare_3.bin
openssl dgst -sha256 -binary root.der > root_thumbprint.bin

tmp="$source.tmp"
cat > "$tmp" <<EOF
// Made by tests/support/test_pki.sh: values that belong to certificates and keys the tests
// made themselves. Only test programs link this file.
#include "deployment/values.hpp"

namespace deployment {

// The local update service listens on this port of the test machine.
const std::string_view service_host = "$host:$port";
const std::string_view download_host = "$host:$port";
const std::array<std::array<std::uint8_t, 32>, 4> pins{{
    {$(c_bytes pin_server.bin)},
    {$(c_bytes pin_spare_1.bin)},
    {$(c_bytes pin_spare_2.bin)},
    {$(c_bytes pin_spare_3.bin)},
}};
const std::array<std::uint8_t, 32> trusted_root{$(c_bytes root_thumbprint.bin)};
const std::string_view signing_identity = "$identity";
const std::array<std::uint8_t, 64> answer_key{$(c_bytes answer_public.bin)};
const char values_name[] = "Pixelshroud deployment values: test";

}  // namespace deployment
EOF
mv "$tmp" "$source"
