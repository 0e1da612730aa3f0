#!/usr/bin/python3
"""Writes a C++ header of signed check answers for the signature tests: a fresh P-256 key made
by openssl, its public point, and answers signed with it (a few altered afterwards). The
private key exists only in a temporary folder while this runs."""
import subprocess
import sys
import tempfile
import base64
import json
import os


def der_integers(der):
    """The two INTEGERs of an ECDSA-Sig-Value, as 32-byte big-endian values."""
    assert der[0] == 0x30
    i = 2 if der[1] < 0x80 else 3
    out = []
    for _ in range(2):
        assert der[i] == 0x02
        n = der[i + 1]
        value = der[i + 2:i + 2 + n].lstrip(b"\0")
        out.append(value.rjust(32, b"\0"))
        i += 2 + n
    return out[0] + out[1]


def main(out_path):
    with tempfile.TemporaryDirectory() as tmp:
        key = os.path.join(tmp, "key.pem")
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key], check=True)
        spki = subprocess.run(["openssl", "ec", "-in", key, "-pubout", "-outform", "DER"], check=True,
                              capture_output=True).stdout
        point = spki[-65:]
        assert point[0] == 4
        public = point[1:]

        other_key = os.path.join(tmp, "other.pem")
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", other_key],
                       check=True)

        def sign(text, key=key):
            der = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key], input=text.encode(), check=True,
                                 capture_output=True).stdout
            return der_integers(der)

        offer = json.dumps({"update": {"version": "1.0.13", "notes": "Fixes", "installer": None}},
                           separators=(",", ":"))
        good_sig = sign(offer)
        cases = {
            "good": (offer, good_sig),
            # The same signature over a text that offers another version.
            "other_version": (offer.replace("1.0.13", "1.0.14"), good_sig),
            # One bit of s flipped.
            "flipped": (offer, good_sig[:63] + bytes([good_sig[63] ^ 1])),
            # Signed, but by a key the program does not know.
            "other_key": (offer, sign(offer, other_key)),
        }

    def c_bytes(data):
        return ", ".join(f"0x{b:02x}" for b in data)

    def envelope(payload, sig):
        return json.dumps({"payload": payload, "signature": base64.b64encode(sig).decode()})

    lines = ["// Written at build time by signed_answers.py: a test key and answers signed with it.",
             "#pragma once", "#include <array>", "#include <cstdint>", "#include <string_view>",
             "namespace fixtures {",
             f"inline constexpr std::array<std::uint8_t, 64> answer_key{{{c_bytes(public)}}};"]
    for name, (payload, sig) in cases.items():
        lines.append(f"inline constexpr std::string_view {name}_answer = {json.dumps(envelope(payload, sig))};")
    lines.append("}  // namespace fixtures")
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
