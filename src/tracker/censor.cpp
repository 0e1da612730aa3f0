// Turning the tracks into what the painter draws: padded censors led by their velocity,
// nested ones dropped, eye and mouth bars for the visible faces, and the label places, kept
// on the same regions from frame to frame.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "tracker/detail.hpp"
#include "tracker/tracker.hpp"

namespace tracker {

using namespace detail;

namespace {

// Carries part and face tracks a sixtieth of their velocity ahead and writes them as clipped pixel
// rectangles, adding a shape where the rectangle alone does not give the outline. Part tracks pass
// through censors, dedupe_nested and part_regions, while face tracks go straight to face_shapes.
// Part regions have to be appended first, because place_labels takes the last owners.size()
// regions to be faces. Only place_labels changes the tracker, storing the labelled regions for its
// next call to compare with.
constexpr float sqrt2 = std::numbers::sqrt2_v<float>;

std::int64_t overlap(const core::RectI& a, const core::RectI& b) { return core::area(core::intersection(a, b)); }

canvas::Region region_of(const Rect& r, bool labelled) { return {r.left, r.top, r.right, r.bottom, labelled}; }

bool empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// One axis of a box moved by d and stretched by a further d on its leading side.
std::pair<float, float> lead(float lo, float hi, float pad, float d) {
    const float grow = pad * (hi - lo);
    // The trailing edge moves by d and the leading one by 2d: 100 to 200 with pad 0.1 becomes 95
    // to 220 for d = 5, and 80 to 205 for d = -5.
    return {lo - grow + 2 * std::min(d, 0.0f) + std::max(d, 0.0f), hi + grow + 2 * std::max(d, 0.0f) + std::min(d, 0.0f)};
}

float clamp_to(float v, std::int32_t limit) { return std::clamp(v, 0.0f, static_cast<float>(limit)); }

// Tests c's padded box, not its pixel rectangle, against k's outline. An ellipse is convex, so
// four corners inside it put the whole box inside; one without positive radii contains nothing,
// which also avoids dividing by zero.
bool inside(const Censor& c, const Censor& k) {
    const Box& b = c.box;
    if (const auto* e = std::get_if<Ellipse>(&k.geometry)) {
        if (!(e->rx > 0 && e->ry > 0)) return false;
        auto in = [&](float x, float y) {
            const float u = (x - e->cx) / e->rx, v = (y - e->cy) / e->ry;
            return u * u + v * v <= 1;
        };
        return in(b.left, b.top) && in(b.right, b.top) && in(b.left, b.bottom) && in(b.right, b.bottom);
    }
    return b.left >= static_cast<float>(k.rect.left) && b.top >= static_cast<float>(k.rect.top) &&
           b.right <= static_cast<float>(k.rect.right) && b.bottom <= static_cast<float>(k.rect.bottom);
}

}  // namespace

// Each edge is clipped on its own side only, so a box beyond the display comes out reversed: 1930
// to 2000 on a width of 1920 gives left 1930, right 1920. Callers must test the result with
// empty().
Rect pixel_rect(float x0, float y0, float x1, float y1, std::int32_t width, std::int32_t height) {
    return {std::max(0, trunc_i32(x0)), std::max(0, trunc_i32(y0)), std::min(width, trunc_i32(std::ceil(x1))),
            std::min(height, trunc_i32(std::ceil(y1)))};
}

std::vector<Censor> Tracker::censors(float pad, shape::Shape shape, std::int32_t width, std::int32_t height) const {
    std::vector<Censor> out;
    if (!std::isfinite(pad)) pad = 0;
    for (const Track& t : tracks) {
        if (!t.visible) continue;
        // A velocity that is not finite counts as standing still, so the track keeps its censor.
        const Point d = finite(t.velocity) ? scaled(t.velocity, 1.0f / 60) : Point{};
        const auto [x0, x1] = lead(t.box.left, t.box.right, pad, d.x);
        const auto [y0, y1] = lead(t.box.top, t.box.bottom, pad, d.y);
        const Box led{x0, y0, x1, y1};
        // A box that overflowed has no place on the screen.
        if (!finite(led)) continue;
        Censor c;
        if (shape == shape::Shape::Circle) {
            // At a corner of the box the two squared terms are 1/2 each, so the ellipse passes
            // through it; a 100 x 40 box gets radii of about 70.7 and 28.3.
            const Ellipse e{(x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 * sqrt2, (y1 - y0) / 2 * sqrt2};
            if (!std::isfinite(e.rx) || !std::isfinite(e.ry)) continue;
            c.geometry = e;
            c.rect = pixel_rect(e.cx - e.rx, e.cy - e.ry, e.cx + e.rx, e.cy + e.ry, width, height);
        } else {
            c.rect = pixel_rect(x0, y0, x1, y1, width, height);
        }
        if (empty(c.rect)) continue;
        // Clamped at both ends: an ellipse may reach into the display while the box it was
        // made from lies beyond an edge.
        c.box = {clamp_to(x0, width), clamp_to(y0, height), clamp_to(x1, width), clamp_to(y1, height)};
        c.labelled = true;
        out.push_back(c);
    }
    return out;
}

std::vector<Censor> dedupe_nested(std::span<const Censor> censors) {
    std::vector<std::size_t> order(censors.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Largest first, so a censor is compared only with kept ones at least as large; equal areas
    // keep their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return core::area(censors[a].rect) > core::area(censors[b].rect); });
    std::vector<Censor> kept;
    for (std::size_t i : order) {
        const Censor& c = censors[i];
        const std::int64_t own = core::area(c.rect) < 2 ? 1 : core::area(c.rect);
        // The area test alone would drop a censor whose box still sticks out by up to a fifth, or
        // lies in a corner of k.rect that k's ellipse leaves open.
        const bool nested = std::any_of(kept.begin(), kept.end(), [&](const Censor& k) {
            const std::int64_t shared = overlap(c.rect, k.rect);
            return static_cast<double>(shared) >= 0.8 * static_cast<double>(own) && inside(c, k);
        });
        if (!nested) kept.push_back(c);
    }
    return kept;
}

void part_regions(std::span<const Censor> censors, std::vector<canvas::Region>& regions,
                  std::vector<shape::Shaped>& shaped) {
    for (const Censor& c : censors) {
        const canvas::Region region = region_of(c.rect, c.labelled);
        regions.push_back(region);
        // A plain censor adds no shape, so regions and shaped can differ in length and must not be
        // indexed together.
        if (const auto* e = std::get_if<Ellipse>(&c.geometry)) {
            shaped.push_back({shape::Cut{}, region, e->cx, e->cy, e->rx, e->ry, 0.0f, false});
        }
    }
}

std::vector<std::size_t> Tracker::face_shapes(float pad, shape::Shape shape, std::int32_t width, std::int32_t height,
                                              std::vector<canvas::Region>& regions,
                                              std::vector<shape::Shaped>& shaped) const {
    std::vector<std::size_t> owners;
    const float p = std::isfinite(pad) ? std::max(pad, 0.0f) : 0.0f;
    std::size_t ordinal = 0;
    for (const FaceTrack& f : faces) {
        if (!f.visible || f.gone) continue;
        const Point centre = add(f.pose.centre, scaled(f.velocity, 1.0f / 60));
        const float theta = angle_of(f.pose.along);
        const float cos_t = std::cos(theta), sin_t = std::sin(theta);
        // Face boxes are measured from the centre in multiples of pose.scale; split is halfway
        // between the eyes' bottom and the mouth's top.
        const float split = (f.eyes.bottom + f.mouth.top) / 2;
        const float level = dot(centre, f.pose.across);
        bool produced = false;
        auto bar = [&](FaceBox b, shape::Cut cut) {
            const float hx = (b.right - b.left) / 2 * f.pose.scale;
            // Limiting a bar at the split can leave its bottom above its top; the height then
            // counts as zero, not negative.
            const float hy = std::max(b.bottom - b.top, 0.0f) / 2 * f.pose.scale;
            const Point middle = add(centre, scaled(add(scaled(f.pose.along, (b.left + b.right) / 2),
                                                        scaled(f.pose.across, (b.top + b.bottom) / 2)),
                                                    f.pose.scale));
            float rx = hx, ry = hy, bx, by;
            if (shape == shape::Shape::Circle) {
                rx = hx * sqrt2;
                ry = hy * sqrt2;
                bx = std::hypot(rx * cos_t, ry * sin_t);
                by = std::hypot(rx * sin_t, ry * cos_t);
            } else {
                // Each half extent sums the projections of both sides: hx 30 and hy 10 turned by
                // 90 degrees give bx 10 and by 30.
                bx = std::abs(hx * cos_t) + std::abs(hy * sin_t);
                by = std::abs(hx * sin_t) + std::abs(hy * cos_t);
            }
            // An infinite extent would otherwise be clipped to the full display. Leaving before
            // the first push keeps the three output lists in step.
            if (!finite(middle) || !std::isfinite(bx) || !std::isfinite(by) || !std::isfinite(theta) ||
                !std::isfinite(cut.offset)) {
                return;
            }
            const Rect r = pixel_rect(middle.x - bx, middle.y - by, middle.x + bx, middle.y + by, width, height);
            if (empty(r)) return;
            const canvas::Region region = region_of(r, true);
            regions.push_back(region);
            owners.push_back(ordinal);
            shaped.push_back({cut, region, middle.x, middle.y, rx, ry, theta, shape == shape::Shape::Box});
            produced = true;
        };
        if (eyes) {
            const FaceBox& e = f.eyes;
            const float q = std::min(e.right - e.left, e.bottom - e.top) * p;
            // With eyes ending at 0.4 and the mouth starting at 0.6, split is 0.5: the eye bar
            // ends by 0.48 and the mouth bar starts from 0.52, whatever the pad. The cut repeats
            // the limit in display pixels, since a circle's sqrt2 radii reach past the bar.
            bar({e.left - q, e.right + q, e.top - q, std::min(e.bottom + q, split - 0.02f)},
                {1, f.pose.across.x, f.pose.across.y, level + (split - 0.02f) * f.pose.scale});
        }
        if (mouth) {
            const FaceBox& m = f.mouth;
            const float q = std::min(m.right - m.left, m.bottom - m.top) * p;
            // Negating both the normal and the offset keeps the line in place but faces it the
            // other way from the eyes' cut.
            bar({m.left - q, m.right + q, std::max(m.top - q, split + 0.02f), m.bottom + q},
                {1, -f.pose.across.x, -f.pose.across.y, -(level + (split + 0.02f) * f.pose.scale)});
        }
        // Both bars of a face share one ordinal, and a face without a bar on the display uses
        // none.
        if (produced) ++ordinal;
    }
    return owners;
}

void place_labels(std::span<canvas::Region> regions, std::span<const std::size_t> owners, Tracker& tracker) {
    // More owners than regions gives 0 here, where the unsigned subtraction would wrap.
    const std::size_t parts = regions.size() >= owners.size() ? regions.size() - owners.size() : 0;
    auto owner = [&](std::size_t i) -> std::optional<std::size_t> {
        if (i < parts || i - parts >= owners.size()) return std::nullopt;
        return owners[i - parts];
    };
    auto was_labelled = [&](const canvas::Region& r) {
        // Shared area over joined area: two 100 x 100 regions 33 pixels apart match (6700 /
        // 13300), but 40 apart do not (6000 / 14000).
        return std::any_of(tracker.labels.begin(), tracker.labels.end(), [&](const canvas::Region& l) {
            const std::int64_t shared = overlap(r, l);
            const std::int64_t joined = std::max<std::int64_t>(core::area(r) + core::area(l) - shared, 1);
            return static_cast<double>(shared) >= 0.5 * static_cast<double>(joined);
        });
    };
    struct Key {
        bool face;
        bool fresh;  // not labelled in the previous pass
        std::int64_t area;
    };
    std::vector<Key> keys;
    keys.reserve(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i) keys.push_back({i >= parts, !was_labelled(regions[i]), core::area(regions[i])});
    std::vector<std::size_t> order(regions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Earlier regions claim their labels first: parts before faces, then those labelled last time,
    // so that a small change in area does not move a label, then larger ones.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        if (x.face != y.face) return !x.face;
        if (x.fresh != y.fresh) return !x.fresh;
        return x.area > y.area;
    });
    std::vector<std::size_t> labelled;
    for (std::size_t i : order) {
        const std::int64_t own = core::area(regions[i]) < 2 ? 1 : core::area(regions[i]);
        const auto mine = owner(i);
        // Labelled regions are weighed one at a time: a region of 1000 pixels is blocked by one
        // sharing 250, not by two sharing 200 each.
        const bool blocked = std::any_of(labelled.begin(), labelled.end(), [&](std::size_t l) {
            // Checking mine first matters: two parts both have an empty owner, which compares
            // equal, and would never block each other.
            if (mine && owner(l) == mine) return false;
            return static_cast<double>(overlap(regions[l], regions[i])) >= 0.25 * static_cast<double>(own);
        });
        regions[i].labelled = !blocked;
        if (!blocked) labelled.push_back(i);
    }
    // Replaced only now, because the keys above were worked out from the previous call's labels.
    tracker.labels.clear();
    for (std::size_t i : labelled) tracker.labels.push_back(regions[i]);
}

}  // namespace tracker
