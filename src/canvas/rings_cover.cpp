// Ring marks with the shape coverage rule, kept in a file of its own: it is the one part of
// ring painting that needs the shape library.
#include "canvas/cover.hpp"
#include "canvas/rings.hpp"

namespace canvas {

void paint_rings(Canvas& canvas, std::span<const Pair> pairs, const Look& look) {
    paint_rings(canvas, pairs, look, &shape::covered_row);
}

}  // namespace canvas
