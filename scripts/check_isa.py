#!/usr/bin/env python3
"""Checks that nothing outside the AVX2 kernels is compiled for AVX, and that the kernels are wide.

    check_isa.py [--wide-kernels] <objdump> <compile_commands.json> <source root> <folder>=<library>...

The program is compiled for x86-64 with SSE2, so that it runs on every 64-bit processor; only
the kernels with an AVX2 path are compiled for AVX2, function by function (core/simd.hpp), and
their names carry "_avx2" (as do the pieces the compiler splits off them, such as
"<name>_avx2.cold"). Two checks:
- No compile command asks for an instruction set beyond SSE2 (-mavx2, -march=..., -mfma ...).
- In the library of every folder (relative to the source root) whose sources compile a function
  for another target, each function holding a VEX- or EVEX-encoded instruction (AVX of any
  width, and the bit-manipulation instructions that share the encoding) is an AVX2 kernel.
  Other libraries have no way to such code but the flags of the first check.
- With --wide-kernels (for an optimised build), every AVX2 kernel of those libraries holds at
  least one 256-bit instruction, in its body or a piece split off it. Some kernels get their
  wide form only from the compiler's vectoriser, which an unoptimised build does not run: such
  a kernel is then a scalar copy of its SSE2 form, and so is one left without its target.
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
# An instruction on a 256-bit register.
YMM = re.compile(r"^\s*[0-9a-f]+:\t[^\t\n]*\t[^\n]*%ymm", re.MULTILINE)
# The pieces the compiler splits off a function carry its name: "f(int) [clone .cold]".
CLONE = re.compile(r"(?: \[clone [^\]]*\])+$")
# The question the kernels' callers ask, which an unoptimised build keeps as a function: no kernel.
NOT_KERNELS = {"core::simd::use_avx2()"}


def wider_flags(commands):
    faults = []
    for entry in commands:
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        faults += [f"{entry['file']}: compiled with {w}" for w in words if WIDER_FLAG.match(w)]
    return faults


def retargets(folder):
    return any(RETARGETED.search(f.read_text(errors="replace"))
               for f in folder.rglob("*") if f.suffix in (".cpp", ".hpp"))


def functions(objdump, path):
    """Each function of a library (its pieces apart) with the instruction kinds it holds."""
    text = subprocess.run([objdump, "-d", "-w", "-C", path], check=True, capture_output=True, text=True).stdout
    heads = [(m.start(), m.group(1)) for m in FUNCTION.finditer(text)]
    found = {name: set() for _, name in heads}
    for kind, pattern in (("vex", WIDE), ("256", YMM)):
        k = -1
        for m in pattern.finditer(text):
            while k + 1 < len(heads) and heads[k + 1][0] < m.start():
                k += 1
            if k >= 0:
                found[heads[k][1]].add(kind)
    return found


def main(argv):
    wide_kernels = "--wide-kernels" in argv[1:2]
    if wide_kernels:
        argv = argv[:1] + argv[2:]
    if len(argv) < 4:
        sys.exit(__doc__)
    objdump, commands, root = argv[1], Path(argv[2]), Path(argv[3])
    faults = wider_flags(json.loads(commands.read_text()))
    kernels = set()
    for pair in argv[4:]:
        folder, library = pair.split("=", 1)
        if not retargets(root / folder):
            continue
        found = functions(objdump, library)
        wide = {}
        for name in sorted(found):
            if "_avx2" in name:
                if "vex" in found[name]:
                    kernels.add(name)
                base = CLONE.sub("", name)
                if base not in NOT_KERNELS:
                    wide[base] = wide.get(base, False) or "256" in found[name]
            elif "vex" in found[name]:
                faults.append(f"{library}: {name} uses AVX instructions outside an AVX2 kernel")
        if wide_kernels:
            faults += [f"{library}: the AVX2 kernel {name} holds no 256-bit instruction"
                       for name, has in sorted(wide.items()) if not has]
    if faults:
        print("\n".join(faults))
        return 1
    print(f"{len(kernels)} AVX2 kernels, no AVX elsewhere{', each with 256-bit instructions' if wide_kernels else ''}:")
    for name in sorted(kernels):
        print(f"  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
