#!/usr/bin/env python3
"""Checks that nothing outside the AVX2 kernels is compiled for AVX.

    check_isa.py <objdump> <compile_commands.json> <source root> <folder>=<library>...

The program is compiled for x86-64 with SSE2, so that it runs on every 64-bit processor; only
the kernels with an AVX2 path are compiled for AVX2, function by function (core/simd.hpp), and
their names carry "_avx2" (as do the pieces the compiler splits off them, such as
"<name>_avx2.cold"). Two checks:
- No compile command asks for an instruction set beyond SSE2 (-mavx2, -march=..., -mfma ...).
- In the library of every folder (relative to the source root) whose sources compile a function
  for another target, each function holding a VEX- or EVEX-encoded instruction (AVX of any
  width, and the bit-manipulation instructions that share the encoding) is an AVX2 kernel.
  Other libraries have no way to such code but the flags of the first check.
Prints one line per fault and exits 1; otherwise prints the AVX2 kernels it saw and exits 0.
"""

import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

WIDER_FLAG = re.compile(r"^-m(avx\S*|fma\S*|f16c|bmi\S*|lzcnt|popcnt|movbe|sse3|ssse3|sse4\S*|arch=\S+)$")
# A function compiled for another target: the kernels' marker, or the attribute or pragma itself.
RETARGETED = re.compile(r"PIXELSHROUD_AVX2|gnu::target\s*\(|__attribute__\s*\(\(\s*target|#\s*pragma\s+GCC\s+target")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$", re.MULTILINE)
# An instruction whose first bytes, past address-size or segment prefixes, are c4 or c5 (VEX)
# or 62 (EVEX), which in 64-bit mode begin nothing else: "  401a2c:\tc5 fd 6f 06 \tvmovdqa ...".
WIDE = re.compile(r"^\s*[0-9a-f]+:\t(?:(?:67|26|2e|36|3e|64|65) )*(?:c4|c5|62) ", re.MULTILINE)


def wider_flags(commands):
    faults = []
    for entry in commands:
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        faults += [f"{entry['file']}: compiled with {w}" for w in words if WIDER_FLAG.match(w)]
    return faults


def retargets(folder):
    return any(RETARGETED.search(f.read_text(errors="replace"))
               for f in folder.rglob("*") if f.suffix in (".cpp", ".hpp"))


def functions_with_vex(objdump, path):
    text = subprocess.run([objdump, "-d", "-w", "-C", path], check=True, capture_output=True, text=True).stdout
    heads = [(m.start(), m.group(1)) for m in FUNCTION.finditer(text)]
    found, k = set(), -1
    for m in WIDE.finditer(text):
        while k + 1 < len(heads) and heads[k + 1][0] < m.start():
            k += 1
        if k >= 0:
            found.add(heads[k][1])
    return found


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    objdump, commands, root = argv[1], Path(argv[2]), Path(argv[3])
    faults = wider_flags(json.loads(commands.read_text()))
    kernels = set()
    for pair in argv[4:]:
        folder, library = pair.split("=", 1)
        if not retargets(root / folder):
            continue
        for name in sorted(functions_with_vex(objdump, library)):
            if "_avx2" in name:
                kernels.add(name)
            else:
                faults.append(f"{library}: {name} uses AVX instructions outside an AVX2 kernel")
    if faults:
        print("\n".join(faults))
        return 1
    print(f"{len(kernels)} AVX2 kernels, no AVX elsewhere:")
    for name in sorted(kernels):
        print(f"  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
