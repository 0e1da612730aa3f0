// Where a label may go inside its region, and how its text is broken into lines and sized
// to fit; the line-break search behind the canvas's kept layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "canvas/look.hpp"
#include "canvas/region.hpp"

namespace canvas {

// One line of a layout and the offset of its centre line below the label's centre.
struct LayoutLine {
    std::string text;
    float offset = 0.0f;
};

struct Layout {
    std::vector<LayoutLine> lines;
    std::int32_t size = 0;  // font height in pixels, even, 10 to 160
    float width = 0.0f;     // widest line at this size
    float height = 0.0f;    // the inked block of all lines at this size
};

// The part of pair `index`'s region its label may use: inside the rectangle inscribed in its
// shape, if it has one, and shrunk away from every other labelled pair's region that it
// overlaps. May come out empty (never inverted); an index past the list gives an empty box.
Region label_box(std::span<const Pair> pairs, std::size_t index);

namespace balanced {

// What the line-break search works over and keeps: the words' widths and the space's at
// the reference height, and the narrowest widest line found with its breaks.
struct Context {
    std::span<const float> widths;
    float space = 0.0f;
    float best = 0.0f;
    bool found = false;
    std::vector<std::size_t> best_breaks;
};

// Tries every way to break `word_count` words into `line_count` lines, each line at least one
// word: breaks[depth] runs from `first` upwards, in order, and each complete combination whose
// widest line is strictly narrower than the best so far replaces it. Call with depth 1, first
// 1 and breaks[0] = 0; `breaks` must hold `line_count` entries.
void each(std::size_t depth, std::size_t first, std::size_t word_count, std::size_t line_count,
          std::span<std::size_t> breaks, Context& context);

}  // namespace balanced

}  // namespace canvas
