// Carrying one folded detection from the frame that was scanned to the frame now on screen: by
// aligning its look, by the global shift summed over the frames in between, or by following its
// picture; a scroll too long for the look's search asks the region itself.
#include <algorithm>
#include <cmath>

#include "tracker/detail.hpp"
#include "tracker/merge_steps.hpp"

namespace tracker::detail {

namespace {

// A global shift below this in both axes is small: the look is aligned from where it was found.
constexpr float small_shift = 8;
// How far apart, per axis, two frames' shifts may be to stand in for the frame between them.
constexpr float neighbour_agreement = 8;
// The step of the region test's grid of candidate shifts around the global shift.
constexpr float region_step = 8;

// The global shift of the screen content since the scanned frame at display x, summed over
// the frames in between; nothing when the ring no longer reaches back that far.
std::optional<Point> shift_since(const std::deque<FrameShifts>& ring, std::uint64_t scanned, float x) {
    if (ring.size() >= ring_size && ring.front().frame > scanned + 1) return std::nullopt;
    std::vector<const motion::Shifts*> frames;
    for (const FrameShifts& entry : ring) {
        if (entry.frame > scanned) frames.push_back(&entry.shifts);
    }
    Point acc;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const float at = i == 0 ? x : x + acc.x;
        if (std::optional<Point> s = frames[i]->shift_at(at)) {
            acc = add(acc, *s);
            continue;
        }
        // A frame whose strip was not measured between two that agree is taken to have
        // moved with them.
        if (i == 0 || i + 1 >= frames.size()) continue;
        const std::optional<Point> before = frames[i - 1]->shift_at(at);
        const std::optional<Point> after = frames[i + 1]->shift_at(at);
        if (before && after && std::abs(before->x - after->x) <= neighbour_agreement &&
            std::abs(before->y - after->y) <= neighbour_agreement) {
            acc = add(acc, {(before->x + after->x) / 2, (before->y + after->y) / 2});
        }
    }
    return acc;
}

// Follows the box's picture from the scanned frame to the current one.
void follow_carry(Carried& c, const Box& b, const CarryContext& ctx) {
    const motion::Followed f = motion::follow(ctx.scanned, ctx.current, centred_box(b), ctx.radius);
    c.placed = true;
    c.fresh = false;
    if (f.change != 0) {
        c.box = b;
        c.change = f.change;
        c.confirmed = false;
        if (usable(c.look) && !ctx.current.empty()) {
            const motion::Template& t = c.look->templ;
            const motion::Quality q =
                motion::quality(t.samples[0], t.centre, ctx.current.levels[0], motion::identity_sim, t.spread);
            c.confirmed = accepted(q);
        }
        return;
    }
    c.box = f.found ? moved(b, f.shift) : b;
    c.confirmed = true;
    c.change = 0;
}

void take_alignment(Carried& c, const Box& b, const motion::Aligned& a) {
    c.look->pose = {a.sim.x, a.sim.y, a.fitted ? a.sim.scale : 1.0f, a.fitted ? a.sim.angle : 0.0f};
    c.look->strong = true;
    c.box = moved(b, {a.sim.x, a.sim.y});
    c.placed = c.confirmed = c.shift_known = c.fresh = true;
    c.change = 0;
}

// When the screen scrolled further than the look can be searched for, asks the picture
// itself whether the region moved with the scroll.
void region_carry(Carried& c, const Box& b, Point acc, const CarryContext& ctx) {
    const Box region = centred_box(b);
    std::optional<float> best;
    Point best_shift;
    float unmoved = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const Point candidate{acc.x + region_step * static_cast<float>(dx),
                                  acc.y + region_step * static_cast<float>(dy)};
            const motion::RegionDiff r = motion::region_diffs(ctx.scanned, ctx.current, region, candidate.x, candidate.y);
            if (r.status != 1) continue;
            if (!best || r.moved < *best) {
                best = r.moved;
                best_shift = candidate;
                unmoved = r.still;
            }
        }
    }
    if (best && *best < region_win * unmoved) {
        c.box = moved(b, best_shift);
        c.placed = c.confirmed = c.shift_known = true;
        c.change = 0;
        c.fresh = false;
        return;
    }
    if (best && unmoved < region_win * *best) {
        c.shift_known = true;
        follow_carry(c, b, ctx);
        return;
    }
    c.box = b;
    c.placed = false;
    c.shift_known = false;
    c.change = 2;
    c.confirmed = true;
    c.fresh = false;
}

}  // namespace

Carried carry_detection(const Folded& folded, const CarryContext& ctx) {
    Carried c;
    c.detection = folded.detection;
    c.mixed = folded.mixed;
    const Box b = box_of(folded.detection);
    c.look = part_look(ctx.scanned, b);
    const bool can_align = usable(c.look);

    if (ctx.n == 0) {
        c.box = b;
        c.fresh = can_align;
        c.confirmed = c.shift_known = c.placed = true;
        return c;
    }
    const float reach = static_cast<float>(ctx.n);
    auto align_from = [&](const motion::Sim& prior) {
        return motion::align(c.look->templ, ctx.current, prior, ctx.radius, reach, reach);
    };
    const std::optional<Point> shift = shift_since(ctx.ring, ctx.scanned_frame, centre_of(b).x);
    const Point acc = shift.value_or(Point{});
    const float m = std::max(std::abs(acc.x), std::abs(acc.y));
    if (!shift || m < small_shift) {
        c.shift_known = shift.has_value();
        if (can_align) {
            if (const auto a = align_from(motion::identity_sim); firm(a)) {
                take_alignment(c, b, *a);
                return c;
            }
        }
        follow_carry(c, b, ctx);
        return c;
    }
    if (can_align) {
        auto a = align_from({acc.x, acc.y, 1, 0});
        if (!firm(a)) a = align_from(motion::identity_sim);
        if (firm(a)) {
            take_alignment(c, b, *a);
            return c;
        }
    }
    if (std::min(width_of(b), height_of(b)) <= 4 * m) {
        region_carry(c, b, acc, ctx);
        return c;
    }
    c.shift_known = true;
    follow_carry(c, b, ctx);
    return c;
}

}  // namespace tracker::detail
