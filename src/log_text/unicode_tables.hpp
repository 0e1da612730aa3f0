// The tables behind unicode.hpp, generated at build time from the Unicode Character
// Database that the build machine's unicode-data package ships.
#pragma once

#include <cstdint>
#include <span>

namespace logs::unicode::tables {

// Characters first, first + stride, ... up to last fold to themselves plus delta.
struct FoldRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint8_t stride;
};

// Characters first to last, both included.
struct Range {
    char32_t first;
    char32_t last;
};

// Simple case folding, in order of `first`, runs not overlapping.
std::span<const FoldRun> fold_runs();
// The letters and numbers (general categories L and N), in order, not overlapping.
std::span<const Range> letters();

}  // namespace logs::unicode::tables
