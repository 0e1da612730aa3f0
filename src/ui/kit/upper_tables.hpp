// The full upper-case mapping of the Unicode Character Database, sorted by character, as
// generated at build time (one character may become up to three, as "ß" becomes "SS").
#pragma once

#include <cstddef>

namespace ui::kit::tables {

struct UpperEntry {
    char32_t code;
    char32_t upper[3];  // unused places are 0
};
extern const UpperEntry upper_entries[];
extern const std::size_t upper_count;

}  // namespace ui::kit::tables
