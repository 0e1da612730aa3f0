// The kit's own text layout on the toolkit's fonts: extra letter spacing, a fixed line height,
// wrapping at a width, and a row limit that cuts the text at any character and ends it with
// "…"; and the five text helpers the widgets and pages use.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "gui/access.hpp"
#include "ui/kit/look.hpp"

namespace ui::kit {

struct TextFormat {
    FontId font;
    ImU32 colour = palette::text;
    float letter_spacing = 0;  // points added between characters (negative tightens)
    float line_height = 0;     // points from row to row; 0 means the font size
};

// A wrap width that never wraps.
inline constexpr float unwrapped = std::numeric_limits<float>::infinity();

// Laid-out text: glyph quads relative to the text's top-left corner.
struct Galley {
    struct Quad {
        ImVec2 p0, p1, uv0, uv1;
    };
    std::vector<Quad> quads;
    ImVec2 size{0, 0};  // width of the widest row, height of all rows
    int rows = 0;       // 0 for empty text
    bool cut = false;   // rows or characters were dropped and "…" ends the last row
    std::string text;   // the characters shown (with the "…"), for accessibility output
    ImU32 colour = palette::text;
    ImTextureID texture = nullptr;
};

// Lays text out in the format. wrap_width: rows break at spaces (or inside a word that is
// longer than a row) to stay within it; infinity, NaN or non-positive means one unwrapped
// run. max_rows: at most that many rows (0 means no limit); a text with more is cut at any
// character and ends with "…". A line break in the text always starts a new row.
Galley layout(std::string_view text, const TextFormat& format, float wrap_width = unwrapped,
              int max_rows = 0);

// Paints laid-out text with its top-left corner at pos (snapped to the physical pixel grid),
// in the galley's colour or in `colour`.
void paint(ImDrawList* painter, ImVec2 pos, const Galley& galley);
void paint(ImDrawList* painter, ImVec2 pos, const Galley& galley, ImU32 colour);

// Text with its style, to be added as a label.
struct StyledText {
    std::string text;
    TextFormat format;
};

// Adds a label at the cursor: the text laid out (wrapped at `wrap_width` when given) and
// painted; reserves its size, and tells readers `spoken` (the text itself when empty) in the
// role given. Returns the galley it painted.
Galley label(const StyledText& styled, float wrap_width = unwrapped, std::string_view spoken = {},
             gui::access::Role role = gui::access::Role::text);

// Page and dialog titles: family "display" at `size`, #F2F2F5, letter spacing −0.02 × size.
StyledText headline(std::string_view text, float size);
// The same, laid out at once in one unwrapped run.
Galley headline_galley(std::string_view text, float size);
// Adds a section caption: the text upper-cased, "bold" 12, letter spacing +1.7, #8A8A9A.
Galley section(std::string_view text);
// The text in one row of at most max_width points; a longer text is cut at any character and
// ends with "…". Empty text gives an empty galley.
Galley line(std::string_view text, FontId font, ImU32 colour, float max_width);
// Adds a wrapped note: proportional 13, line height 20, in the colour, at the available width;
// readers are told it in the role given.
Galley note_colored(std::string_view text, ImU32 colour, gui::access::Role role = gui::access::Role::text);

// Full Unicode upper-casing (one character may become several, "ß" becomes "SS"); invalid
// UTF-8 becomes U+FFFD.
std::string upper(std::string_view text);

}  // namespace ui::kit
