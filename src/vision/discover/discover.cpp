// Whole-screen face finding: the level choice, one detector run per turn, and the removal of
// faces found twice.
#include "vision/discover/discover.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vision::discover {

namespace {

// Maps a score to an integer whose order is total, not-a-number included, as the sort needs a
// consistent order. Negative values have their lower 31 bits flipped so that larger magnitudes
// sort lower: -0.0 becomes -1, just below the 0 of +0.0.
std::int32_t order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

float area(const landmarks::Box& b) { return (b.right - b.left) * (b.bottom - b.top); }

// Intersection over union, 0 unless the boxes share an area of positive width and height.
float overlap(const landmarks::Box& a, const landmarks::Box& b) {
    const auto inner = core::intersection(a, b);
    const float w = inner.width();
    const float h = inner.height();
    // Written as negations so that a not-a-number width or height also gives 0.
    if (!(w > 0.0f) || !(h > 0.0f)) return 0.0f;
    const float inter = w * h;
    return inter / (area(a) + area(b) - inter);
}

}  // namespace

core::Result<std::vector<Found>> Discover::faces(std::span<const resample::Source> sources, std::size_t width,
                                                 std::size_t height, std::span<const resample::Rotation> turns,
                                                 float min_score) {
    if (sources.empty()) return core::fail("there is no screen level to read", core::ErrorKind::invalid_data);
    const std::size_t longer = std::max(width, height);
    std::size_t level = 0;
    // Walks from the coarsest level back to the finest. For a 3840 x 2160 display with factors 1,
    // 2 and 4, 3840 / 4 = 960 fills the input, so the factor 4 level is taken. A factor of 0 is
    // skipped before it can divide.
    for (std::size_t i = sources.size(); i-- > 0;) {
        if (sources[i].factor != 0 && longer / sources[i].factor >= landmarks.size) {
            level = i;
            break;
        }
    }
    std::vector<Found> found;
    for (const resample::Rotation turn : turns) {
        auto faces = landmarks.detect(sources[level], resample::Rect{0, 0, width, height}, min_score, turn);
        if (!faces) return core::fail(std::move(faces.error()));
        for (const landmarks::Face& face : *faces) found.emplace_back(face, turn);
    }
    // Faces of all turns are pooled first, so one found at two turns survives once, with the turn
    // that scored higher.
    return keep_best(std::move(found));
}

std::vector<Found> keep_best(std::vector<Found> found) {
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return order_key(a.first.score) > order_key(b.first.score);
    });
    std::vector<Found> kept;
    for (Found& candidate : found) {
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Found& k) {
            // Two 10 x 10 boxes shifted by 5 share 50 of 150, about 0.33, so the lower-scored one
            // goes.
            return overlap(k.first.box, candidate.first.box) > 0.3f;
        });
        if (!duplicate) kept.push_back(std::move(candidate));
    }
    return kept;
}

}  // namespace vision::discover
