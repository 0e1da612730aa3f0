// The five ways a label is drawn (Plain, Glitch, Ticker, Watermark, Decode), in the label box of
// a region and along an eye or mouth bar; every animation follows the look's clock alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "canvas/canvas.hpp"
#include "canvas/glyph.hpp"
#include "canvas/label_layout.hpp"
#include "canvas/look.hpp"
#include "canvas/pixels.hpp"
#include "canvas/region.hpp"

namespace canvas {

// The characters Decode shows in place of the text's while it is scrambled.
inline constexpr std::string_view scramble_chars = "#%&@$*!?<>/=+0123456789ABCDEFXYZ";
// Placed between the Ticker's texts and once after the last.
inline constexpr std::string_view ticker_separator = "   \xE2\x80\xA2   ";

inline constexpr std::uint32_t glitch_cyan = 0xFF00E5FFu;
inline constexpr std::uint32_t glitch_magenta = 0xFFFF00AAu;
inline constexpr std::uint32_t decode_green = 0xFF3CF08Au;
inline constexpr std::uint32_t ticker_strip = 0xFF0C0C10u;
inline constexpr std::uint32_t ticker_edge = 0xFFE0356Fu;
inline constexpr float watermark_alpha = 0.42f;

// A 32-bit hash of `x` spread into [0, 1) in steps of 1/10000.
float effect_unit(std::uint32_t x);

// Black or white, chosen from the style (and the brand colour for BrandBlock).
std::uint32_t label_color(const Look& look);

// The plate behind Plain, Glitch and Decode labels for the styles whose busy pixels would
// swallow the text; none for the others.
std::optional<std::uint32_t> plate_color(Style style);

// What Decode shows for character number `index` at clock `ms`: `ch` itself once revealed in
// the 3.2 s cycle (and spaces always), else a scramble character.
std::uint32_t decode_char(std::uint32_t ch, std::size_t index, std::uint32_t ms);

// The Glitch copies' horizontal offsets for the 111 ms step that holds `ms`, and whether
// that step jitters (and shows a displaced slice); `seed` is the step's hash seed.
struct GlitchStep {
    float cyan = -2.0f;
    float magenta = 2.0f;
    bool jitter = false;
    std::uint32_t seed = 0;
};
GlitchStep glitch_step(std::uint32_t ms, std::int32_t size);

// The non-blank label texts joined by the separator (the current text when none), with the
// separator once more at the end.
std::string ticker_string(const Look& look);

// The Ticker and Watermark heights for a region `h` pixels tall.
std::int32_t ticker_size(float text_scale, std::int32_t h);
std::int32_t watermark_size(float text_scale, std::int32_t h);

// The lines of `layout` centred on (cx, cy), moved right by `dx`, each character through the
// Decode scramble when `scramble` is set. `ink.clip` limits the pixels written.
void text_effect(Canvas& canvas, const Layout& layout, float cx, float cy, float dx, const Ink& ink,
                 bool scramble, std::uint32_t ms);

// The Plain lines of a box label in `color`, centred on (cx, cy) and clipped to `clip`:
// through GDI fonts in the Windows build, through the glyph cache natively.
void plain_lines(Canvas& canvas, const Layout& layout, float cx, float cy, Region clip,
                 std::uint32_t color);

// The label of `region` in its label box `box` (upright text), in the look's text effect.
void box_label(Canvas& canvas, const Look& look, Region region, Region box);

// The label along the bar of `pair` (whose shape has a cut), turned to the bar's angle. The
// angle is kept steady against `previous` (last frame's angles) and appended to
// `canvas.kept_angles`. Nothing is drawn for a pair without a shape.
void bar_label(Canvas& canvas, const Look& look, const Pair& pair,
               std::span<const KeptAngle> previous);

}  // namespace canvas
