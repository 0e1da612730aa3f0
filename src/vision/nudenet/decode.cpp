// Turning one run's candidates into hits in display pixels, and the suppression of
// overlapping hits. Scores are ranked in the total order of floats, so a model that emits a
// not-a-number or an infinity still gives one well-defined answer.
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

#include "vision/nudenet/nudenet.hpp"

namespace vision::nudenet {

namespace {

constexpr std::size_t box_rows = 4;
constexpr std::size_t rows = box_rows + class_count;

// A key whose integer order is the total order of floats: negative not-a-numbers below
// everything, positive ones above +infinity.
std::int32_t rank(float value) {
    std::int32_t bits = std::bit_cast<std::int32_t>(value);
    bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    return bits;
}

// Clamps like the usual clamp but lets a not-a-number through, so the size test drops it.
float clamp(float value, float low, float high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

struct Edges {
    float low = 0, high = 0;
};

Edges ordered(float a, float b) { return a <= b ? Edges{a, b} : Edges{b, a}; }

}  // namespace

core::Status decode(std::span<const std::int64_t> shape, std::span<const float> values, const Region& region,
                    float scale, float min_score, const Classes& classes, Hits& found) {
    if (shape.size() != 3 || shape[0] != 1 || shape[1] != static_cast<std::int64_t>(rows) || shape[2] < 0 ||
        static_cast<std::uint64_t>(shape[2]) > std::numeric_limits<std::size_t>::max() / rows) {
        return core::fail(fmt::format("unexpected NudeNet output shape {}", shape), core::ErrorKind::invalid_data);
    }
    const auto n = static_cast<std::size_t>(shape[2]);
    if (values.size() != rows * n) {
        return core::fail(fmt::format("NudeNet output holds {} values, not the {} its shape {} promises",
                                      values.size(), rows * n, shape),
                          core::ErrorKind::invalid_data);
    }
    if (region.rotation.turns > 3) {
        return core::fail(fmt::format("a region cannot be turned {} quarter turns", region.rotation.turns));
    }

    const auto factor = region.source.factor;
    const float s = scale * static_cast<float>(factor);
    const float left_bound = static_cast<float>(region.crop.x * factor);
    const float right_bound = static_cast<float>((region.crop.x + region.crop.width) * factor);
    const float top_bound = static_cast<float>(region.crop.y * factor);
    const float bottom_bound = static_cast<float>((region.crop.y + region.crop.height) * factor);
    constexpr float side = static_cast<float>(input_size);
    auto at = [&](std::size_t row, std::size_t a) { return values[row * n + a]; };

    for (std::size_t a = 0; a < n; ++a) {
        std::array<float, class_count> score;
        for (std::size_t c = 0; c < class_count; ++c) score[c] = at(box_rows + c, a);

        std::size_t best = 0;
        for (std::size_t c = 1; c < class_count; ++c) {
            if (rank(score[c]) >= rank(score[best])) best = c;
        }
        // A wanted best class stands for itself. Otherwise only another body part's wanted
        // class may speak, so the exposed class of a part the model calls covered is never
        // reported from this candidate.
        std::optional<std::size_t> part;
        if (classes.wanted[best]) {
            part = best;
        } else {
            for (std::size_t c = 0; c < class_count; ++c) {
                if (!classes.wanted[c] || classes.group[c] == classes.group[best]) continue;
                if (!part || rank(score[c]) >= rank(score[*part])) part = c;
            }
        }
        if (part && !(score[*part] >= min_score)) part.reset();
        const bool face = classes.faces_needed && classes.face[best] && score[best] >= min_score;
        if (!part && !face) continue;

        const float cx = at(0, a), cy = at(1, a), w = at(2, a), h = at(3, a);
        const float x1 = cx - w * 0.5f, x2 = cx + w * 0.5f, y1 = cy - h * 0.5f, y2 = cy + h * 0.5f;
        Edges x, y;
        switch (region.rotation.turns) {
            case 0: x = ordered(x1, x2), y = ordered(y1, y2); break;
            case 1: x = ordered(y1, y2), y = ordered(side - x1, side - x2); break;
            case 2: x = ordered(side - x1, side - x2), y = ordered(side - y1, side - y2); break;
            default: x = ordered(side - y1, side - y2), y = ordered(x1, x2); break;
        }
        const Box box{clamp(x.low * s + left_bound, left_bound, right_bound),
                      clamp(y.low * s + top_bound, top_bound, bottom_bound),
                      clamp(x.high * s + left_bound, left_bound, right_bound),
                      clamp(y.high * s + top_bound, top_bound, bottom_bound)};
        if (!(box.right - box.left > 1.0f) || !(box.bottom - box.top > 1.0f)) continue;

        if (part) found.parts.push_back(Hit{*part, box, score[*part], region.rotation});
        if (face) found.faces.push_back(Hit{best, box, score[best], region.rotation});
    }
    return {};
}

std::vector<Hit> nms(std::vector<Hit> hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return rank(a.score) > rank(b.score); });
    auto area = [](const Box& b) { return (b.right - b.left) * (b.bottom - b.top); };
    std::vector<Hit> kept;
    for (const Hit& hit : hits) {
        const bool overlapped = std::any_of(kept.begin(), kept.end(), [&](const Hit& k) {
            const auto inner = core::intersection(k.box, hit.box);
            const float iw = inner.width();
            const float ih = inner.height();
            if (iw <= 0.0f || ih <= 0.0f) return false;
            const float inter = iw * ih;
            const float iou = inter / (area(k.box) + area(hit.box) - inter);
            return !(iou <= 0.45f);
        });
        if (!overlapped) kept.push_back(hit);
    }
    return kept;
}

}  // namespace vision::nudenet
