// The generated case folding and letter tables, checked against characters whose properties
// are known, and folding checked to be stable over every code point.
#include <gtest/gtest.h>

#include "log_text/unicode.hpp"

namespace {

using logs::unicode::fold;
using logs::unicode::is_letter_or_number;

// Folding maps one code point to one code point and is not the same as making small letters:
// U+0130 stays as it is, and Cherokee small letters go to their capitals. A value past U+10FFFF
// must come back unchanged.
TEST(Unicode, Fold) {
    struct Case {
        const char* name;
        char32_t c;
        char32_t folded;
    };
    const Case cases[] = {
        {"ASCII capital", U'Q', U'q'},
        {"ASCII small", U'q', U'q'},
        {"ASCII digit", U'7', U'7'},
        {"Latin-1 capital", U'\u00C9', U'\u00E9'},
        {"every second character of Latin Extended-A", U'\u0100', U'\u0101'},
        {"its small letter", U'\u0101', U'\u0101'},
        {"capital Y with diaeresis", U'\u0178', U'\u00FF'},
        {"long s", U'\u017F', U's'},
        {"dotted capital I has no simple folding", U'\u0130', U'\u0130'},
        {"dotless small i", U'\u0131', U'\u0131'},
        {"Greek capital sigma", U'\u03A3', U'\u03C3'},
        {"Greek final sigma", U'\u03C2', U'\u03C3'},
        {"Cyrillic capital Io", U'\u0401', U'\u0451'},
        {"Cyrillic capital Ya", U'\u042F', U'\u044F'},
        {"Kelvin sign", U'\u212A', U'k'},
        {"Ohm sign", U'\u2126', U'\u03C9'},
        {"capital sharp s", U'\u1E9E', U'\u00DF'},
        {"Cherokee small letter folds to its capital", U'\uAB70', U'\u13A0'},
        {"Deseret capital", U'\U00010400', U'\U00010428'},
        {"CJK ideograph", U'\u4E2D', U'\u4E2D'},
        {"past the last code point", char32_t{0x110000}, char32_t{0x110000}},
    };
    for (const auto& c : cases) EXPECT_EQ(fold(c.c), c.folded) << c.name;
}

// Folding a folded character must change nothing: U+017F gives s, and s gives s. The loop covers
// 0x20000 code points, which is planes 0 and 1.
TEST(Unicode, FoldingIsStable) {
    // Every cased character lies in the first two planes.
    for (char32_t c = 0; c < 0x20000; ++c) {
        const char32_t once = fold(c);
        // ASSERT stops at the first unstable character, where a broken table could otherwise print
        // thousands of failures. The cast makes the code point print as a hexadecimal number.
        ASSERT_EQ(fold(once), once) << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

// Rows at the edges of a block catch a range that is one too long or too short: U+4E00 is the
// first of its block, and U+D7A3 is the last syllable with U+D7A4 just past it. The Arabic-Indic
// digit, the no-break space and the arrow also follow a double backslash in the redaction tests of
// paths, where the digit starts a share and the other two do not.
TEST(Unicode, LettersAndNumbers) {
    struct Case {
        const char* name;
        char32_t c;
        bool expected;
    };
    const Case cases[] = {
        {"ASCII letter", U'z', true},
        {"ASCII digit", U'0', true},
        {"underscore", U'_', false},
        {"Cyrillic letter", U'\u0421', true},
        {"Katakana letter", U'\u30B5', true},
        {"Arabic-Indic digit", U'\u0663', true},
        {"Roman numeral", U'\u216B', true},
        {"first CJK ideograph of its block", U'\u4E00', true},
        {"CJK ideograph inside its block", U'\u7530', true},
        {"last Hangul syllable", U'\uD7A3', true},
        {"unassigned after it", U'\uD7A4', false},
        {"ideograph outside the Basic Multilingual Plane", U'\U00020000', true},
        {"no-break space", U'\u00A0', false},
        {"combining acute accent", U'\u0301', false},
        {"arrow", U'\u2192', false},
        {"replacement character", U'\uFFFD', false},
        {"past the last code point", char32_t{0x110000}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_letter_or_number(c.c), c.expected) << c.name;
}

}  // namespace
