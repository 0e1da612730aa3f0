// The quarter turn a detector's input is given before a model sees it, shared by the detectors
// that read turned screens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vision::resample {

// Quarter turns clockwise applied to a region before the model sees it (0 to 3).
struct Rotation {
    std::uint8_t turns = 0;

    // Writes the n x n plane `src` (rows packed) into `dst` turned by 1, 2 or 3 quarter
    // turns clockwise: source row y, column x lands on row x, column n - 1 - y for one turn;
    // row n - 1 - y, column n - 1 - x for two; row n - 1 - x, column y for three. Both spans
    // must hold n * n values.
    static void rotate_plane(Rotation rotation, std::span<const float> src, std::span<float> dst, std::size_t n);

    friend bool operator==(Rotation, Rotation) = default;
};

}  // namespace vision::resample
