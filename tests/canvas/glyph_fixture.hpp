// A stand-in rasteriser for the glyph cache in tests: every character a solid block whose
// size follows the pixel height, so layouts and placements can be worked out by hand.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "canvas/canvas.hpp"

namespace testing_support {

// At height h: a space has no ink and advances h / 4; '#' and 'W' are h wide and advance
// h + 2; every other character is a block h / 2 wide and 7h / 10 tall standing on the
// baseline, one pixel right of the pen, advancing h / 2 + 2. So at 64 a block is 32 × 44 with
// advance 34, its ink from 21.6 above to 22.4 below the centre line.
inline canvas::Glyph block_glyph(std::uint32_t ch, std::int32_t h) {
    canvas::Glyph g;
    if (ch == ' ') {
        g.advance = h / 4;
        return g;
    }
    const bool wide = ch == '#' || ch == 'W';
    g.box_w = static_cast<std::uint32_t>(wide ? h : h / 2);
    g.box_h = static_cast<std::uint32_t>(h * 7 / 10);
    g.mask.assign(std::size_t{g.box_w} * g.box_h, canvas::full_coverage);
    g.origin_x = 1;
    g.origin_y = static_cast<std::int32_t>(g.box_h);
    g.advance = static_cast<std::int32_t>(g.box_w) + 2;
    return g;
}

// Gives the canvas the block rasteriser and counts its calls by (code point, height).
inline std::shared_ptr<std::map<std::pair<std::uint32_t, std::int32_t>, int>> use_blocks(
    canvas::Canvas& c) {
    auto calls = std::make_shared<std::map<std::pair<std::uint32_t, std::int32_t>, int>>();
    c.glyphs.rasteriser = [calls](std::uint32_t ch, std::int32_t h) {
        ++(*calls)[{ch, h}];
        return block_glyph(ch, h);
    };
    return calls;
}

}  // namespace testing_support
