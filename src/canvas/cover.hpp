// Which pixels a list of regions and their shapes covers: the one coverage rule behind every
// cut-out, outline and text mask of the painter.
#pragma once

#include <cstdint>
#include <span>

#include "canvas/look.hpp"
#include "canvas/shaped.hpp"

namespace shape {

// Whether `shape` admits the point (px, py): inside its half-plane, if it has one, and inside
// its turned box or ellipse. An ellipse is never thinner than one pixel; a box with a negative
// half extent admits nothing.
bool admits(const Shaped& shape, float px, float py);

// Sets out[k] to whether pixel (x0 + k, y) is covered by any pair of `pairs`: inside the
// pair's region and, when the pair has a shape, with its centre admitted by the shape. Every
// entry of `out` is written.
void covered_row(std::span<const canvas::Pair> pairs, std::int32_t y, std::int32_t x0,
                 std::span<bool> out);

}  // namespace shape
