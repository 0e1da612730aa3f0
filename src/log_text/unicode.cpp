// Look-ups in the generated tables: a binary search for the last entry starting at or before
// the character. ASCII, the common case, never reaches the tables.
#include "log_text/unicode.hpp"

#include <algorithm>

#include "log_text/unicode_tables.hpp"

namespace logs::unicode {
namespace {

// The last entry whose first character is not after c, or nothing.
template <typename Entry>
const Entry* entry_for(std::span<const Entry> table, char32_t c) {
    const auto after = std::upper_bound(table.begin(), table.end(), c,
                                        [](char32_t x, const Entry& e) { return x < e.first; });
    if (after == table.begin()) return nullptr;
    return &*(after - 1);
}

}  // namespace

char32_t fold(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    const auto* run = entry_for(tables::fold_runs(), c);
    if (run == nullptr || c > run->last || (c - run->first) % run->stride != 0) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

bool is_letter_or_number(char32_t c) {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    const auto* range = entry_for(tables::letters(), c);
    return range != nullptr && c <= range->last;
}

}  // namespace logs::unicode
