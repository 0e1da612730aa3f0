// Where a template cut from an earlier frame lies in the current pyramid: capped integer
// searches, a robust similarity fit and two quality values; and a cheaper block follower.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "motion/pyramid.hpp"

namespace motion {

struct Aligned {
    Sim sim;
    float agreement = 0;
    float structure = 0;
    bool fitted = false;  // the full fit with scale and angle was accepted
};

struct Capped {
    std::ptrdiff_t ox = 0, oy = 0;  // best offset, level pixels
    std::uint32_t inliers = 0;
    std::array<float, 9> costs{};  // unweighted sums at the 3 x 3 offsets around the best, row by row
    Point residual;                // mean of (nearest integer - level position) of the samples
};

struct Searched {
    std::int32_t ox = 0, oy = 0;
    float cost = 0;        // best weighted cost
    float start_cost = 0;  // cost at the start offset; the largest finite float when not evaluated
};

struct Followed {
    std::uint32_t found = 0;
    Point shift;              // display pixels, only when found
    std::uint8_t change = 2;  // 0 unchanged or matched well, 1 changed, 2 cannot tell
};

struct Quality {
    float agreement = 0;
    float structure = 0;
};

enum class FitMode { full, translation };

// radius in display pixels; reach scales the fine fit's allowed drift; frames is the time since
// the last good alignment at 30 frames per second, scaling the allowed scale and angle change.
std::optional<Aligned> align(const Template& tmpl, const Pyramid& pyramid, const Sim& prior, float radius,
                             float reach, float frames);

// Exhaustive search of integer offsets (level pixels, multiples of step within radius) around a
// pose with absolute differences capped at 24.
std::optional<Capped> capped_search(std::span<const Sample> samples, Point centre, const Level& level, float s,
                                    const Sim& pose, std::ptrdiff_t radius, std::ptrdiff_t step);

// Agreement and structure of the fine samples on level 0 at a pose; both 0 when too few land.
Quality quality(std::span<const Sample> samples, Point centre, const Level& level, const Sim& pose, float spread);

// The iterative robust fit of translation (and in full mode scale and angle) with a brightness
// offset, from level `coarse` down to level 0.
std::optional<Sim> fit(const Template& tmpl, const Pyramid& pyramid, const Sim& start, std::size_t coarse, float tol,
                       FitMode mode);

// Block follower for boxes without a usable template; radius in display pixels.
Followed follow(const Pyramid& previous, const Pyramid& current, const Box& box, float radius);

// Mean absolute difference search of a rectangle of the previous level in the current level
// around a start offset, offsets in level pixels.
std::optional<Searched> search(const Level& previous, const Level& current, const LevelRect& rect, std::int32_t sx,
                               std::int32_t sy, std::int32_t radius);

}  // namespace motion
