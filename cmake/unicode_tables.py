#!/usr/bin/env python3
"""Writes the C++ tables of Unicode simple case folding and of the letter and number
characters, from the Unicode Character Database files that Debian's unicode-data ships.

usage: unicode_tables.py CaseFolding.txt UnicodeData.txt OUTPUT.cpp

Folding keeps only the common and simple mappings (status C and S): every character folds
to exactly one character. Consecutive mappings that add the same offset to every character,
or to every second one, are stored as one run, so the table stays a few hundred entries long.
"""
import sys


def fields(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [part.strip() for part in line.split(";")]


def folding(path):
    pairs = []
    for code, status, mapping, *_ in fields(path):
        if status in ("C", "S"):
            pairs.append((int(code, 16), int(mapping, 16)))
    pairs.sort()
    runs = []  # [first, last, delta, stride]
    for code, folded in pairs:
        delta = folded - code
        if runs:
            run = runs[-1]
            step = code - run[1]
            same_stride = step == run[3] or (run[0] == run[1] and step == 2)
            if run[2] == delta and same_stride:
                if run[0] == run[1]:
                    run[3] = step
                run[1] = code
                continue
        runs.append([code, code, delta, 1])
    return runs


def letters_and_numbers(path):
    codes = []
    first = None
    for code, name, category, *_ in fields(path):
        code = int(code, 16)
        if name.endswith(", First>"):
            first = code
            continue
        start = code
        if name.endswith(", Last>"):
            start = first
        if category[0] in "LN":
            codes.append((start, code))
    ranges = []
    for start, end in sorted(codes):
        if ranges and start == ranges[-1][1] + 1:
            ranges[-1][1] = end
        else:
            ranges.append([start, end])
    return ranges


def main():
    case_folding, unicode_data, output = sys.argv[1:4]
    runs = folding(case_folding)
    ranges = letters_and_numbers(unicode_data)
    lines = [
        "// Generated at build time from the Unicode Character Database (CaseFolding.txt,",
        "// UnicodeData.txt) by cmake/unicode_tables.py. Do not edit.",
        '#include "log_text/unicode_tables.hpp"',
        "",
        "namespace logs::unicode::tables {",
        "namespace {",
        "",
        "constexpr FoldRun fold_table[] = {",
    ]
    lines += [f"    {{0x{a:X}, 0x{b:X}, {d}, {s}}}," for a, b, d, s in runs]
    lines += ["};", "", "constexpr Range letter_table[] = {"]
    lines += [f"    {{0x{a:X}, 0x{b:X}}}," for a, b in ranges]
    lines += [
        "};",
        "",
        "}  // namespace",
        "",
        "std::span<const FoldRun> fold_runs() { return fold_table; }",
        "std::span<const Range> letters() { return letter_table; }",
        "",
        "}  // namespace logs::unicode::tables",
        "",
    ]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
