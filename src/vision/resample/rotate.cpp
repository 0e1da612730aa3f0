// Quarter turns of one square float plane, walked in tiles so that the column-wise writes of
// the odd turns stay within the cache.
#include <algorithm>

#include "vision/resample/rotation.hpp"

namespace vision::resample {

namespace {

constexpr std::size_t tile = 32;

// Visits every (x, y) of the n x n plane tile by tile.
template <typename Put>
void by_tiles(std::size_t n, Put put) {
    for (std::size_t ty = 0; ty < n; ty += tile) {
        const std::size_t y_end = std::min(ty + tile, n);
        for (std::size_t tx = 0; tx < n; tx += tile) {
            const std::size_t x_end = std::min(tx + tile, n);
            for (std::size_t y = ty; y < y_end; ++y) {
                for (std::size_t x = tx; x < x_end; ++x) put(x, y);
            }
        }
    }
}

}  // namespace

void Rotation::rotate_plane(Rotation rotation, std::span<const float> src, std::span<float> dst, std::size_t n) {
    const std::size_t count = n * n;
    if (src.size() < count || dst.size() < count) return;
    const float* s = src.data();
    float* d = dst.data();
    switch (rotation.turns % 4) {
        case 0: std::copy_n(s, count, d); break;
        case 1: by_tiles(n, [&](std::size_t x, std::size_t y) { d[x * n + (n - 1 - y)] = s[y * n + x]; }); break;
        // Half a turn reverses the plane's value order.
        case 2: std::reverse_copy(s, s + count, d); break;
        default: by_tiles(n, [&](std::size_t x, std::size_t y) { d[(n - 1 - x) * n + y] = s[y * n + x]; }); break;
    }
}

}  // namespace vision::resample
