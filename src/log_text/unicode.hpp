// The two character properties redaction needs beyond ASCII: case folding, to match names
// written in any script whatever their case, and letters and numbers, to know where a
// server's name starts.
#pragma once

namespace logs::unicode {

// The character's simple case folding (one character for one), or the character itself.
char32_t fold(char32_t c);
// True for a letter or number of any script (general categories L and N).
bool is_letter_or_number(char32_t c);

}  // namespace logs::unicode
