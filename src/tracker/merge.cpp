// Folding one finished scan's detections into the part tracks: same-part hits folded, each
// carried from the scanned frame to the one on screen, matched to tracks, smoothed in, and
// the tracks that were not seen counted, expired and de-duplicated.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "tracker/detail.hpp"
#include "tracker/tracker.hpp"

namespace tracker {

using namespace detail;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t gone_cap = 32;
constexpr std::uint64_t exhaustive_limit = 50'000;

// One folded detection carried to the current frame.
struct Carried {
    std::optional<PartLook> look;
    vision::parts::Detection detection;
    Box box;
    bool mixed = false;
    bool fresh = false;        // the look is usable and was aligned to the current frame
    bool confirmed = false;
    bool shift_known = false;
    bool placed = false;
    std::uint8_t change = 0;   // 0 unchanged, 1 changed, 2 cannot tell
};

bool strong_enough(const std::optional<motion::Aligned>& a) {
    return a && a->agreement >= 0.9f && a->structure >= 0.9f;
}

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
        if (before && after && std::abs(before->x - after->x) <= 8 && std::abs(before->y - after->y) <= 8) {
            acc = add(acc, {(before->x + after->x) / 2, (before->y + after->y) / 2});
        }
    }
    return acc;
}

struct CarryContext {
    const motion::Pyramid& scanned;
    const motion::Pyramid& current;
    const std::deque<FrameShifts>& ring;
    std::uint64_t scanned_frame;
    std::uint32_t n;
    float radius;
};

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
            c.confirmed = q.agreement >= 0.35f && q.structure >= 0.4f;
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
            const Point candidate{acc.x + 8.0f * static_cast<float>(dx), acc.y + 8.0f * static_cast<float>(dy)};
            const motion::RegionDiff r = motion::region_diffs(ctx.scanned, ctx.current, region, candidate.x, candidate.y);
            if (r.status != 1) continue;
            if (!best || r.moved < *best) {
                best = r.moved;
                best_shift = candidate;
                unmoved = r.still;
            }
        }
    }
    if (best && *best < 0.7f * unmoved) {
        c.box = moved(b, best_shift);
        c.placed = c.confirmed = c.shift_known = true;
        c.change = 0;
        c.fresh = false;
        return;
    }
    if (best && unmoved < 0.7f * *best) {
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

Carried carry_detection(const Folded& folded, const CarryContext& ctx) {
    Carried c;
    c.detection = folded.detection;
    c.mixed = folded.mixed;
    const Box b = box_of(folded.detection);
    const Point centre = centre_of(b);
    c.look = part_look(ctx.scanned, b);
    const bool can_align = usable(c.look);

    if (ctx.n == 0) {
        c.box = b;
        c.fresh = can_align;
        c.confirmed = c.shift_known = c.placed = true;
        return c;
    }
    const float reach = static_cast<float>(ctx.n);
    const std::optional<Point> shift = shift_since(ctx.ring, ctx.scanned_frame, centre.x);
    const Point acc = shift.value_or(Point{});
    const float m = std::max(std::abs(acc.x), std::abs(acc.y));
    if (!shift || m < 8) {
        c.shift_known = shift.has_value();
        if (can_align) {
            const auto a = motion::align(c.look->templ, ctx.current, motion::identity_sim, ctx.radius, reach, reach);
            if (strong_enough(a)) {
                take_alignment(c, b, *a);
                return c;
            }
        }
        follow_carry(c, b, ctx);
        return c;
    }
    if (can_align) {
        auto a = motion::align(c.look->templ, ctx.current, {acc.x, acc.y, 1, 0}, ctx.radius, reach, reach);
        if (!strong_enough(a)) a = motion::align(c.look->templ, ctx.current, motion::identity_sim, ctx.radius, reach, reach);
        if (strong_enough(a)) {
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

struct Smoothing {
    float f;  // share of the size change taken
    float g;  // share of the centre change taken
};

// New (low, high) of one axis of a track's box pulled towards a detection's.
std::pair<float, float> smooth_axis(float t0, float t1, float d0, float d1, Smoothing k) {
    const float ts = t1 - t0, ds = d1 - d0;
    const float tc = (t0 + t1) / 2, dc = (d0 + d1) / 2;
    const float size = ts + (ds - ts) * k.f;
    const float mid = tc + (dc - tc) * k.g;
    return {mid - size / 2, mid + size / 2};
}

Smoothing led_smoothing(float t0, float t1, float d0, float d1, bool confirmed) {
    const float ts = t1 - t0, ds = d1 - d0;
    const float f = (ds <= ts && ts - ds <= std::max(0.1f * ts, 10.0f)) ? 0.15f : 0.5f;
    float g = 0;
    if (confirmed) {
        const float distance = std::abs((d0 + d1) / 2 - (t0 + t1) / 2);
        g = distance < std::max(0.25f * ts, 10.0f) ? 0.15f : 0.6f;
    }
    return {f, g};
}

void clear_misses(Track& t, const Carried& d) {
    t.misses = 0;
    if (d.change == 0) {
        t.changed = false;
        t.unsure = 0;
    }
    if (d.mixed) {
        t.upright_misses = 0;
        t.turned_misses = 0;
    } else if (d.detection.rotated) {
        t.turned_misses = 0;
    } else {
        t.upright_misses = 0;
    }
}

void update_matched(Track& t, const Carried& d, float dt, Instant now) {
    const float dw = width_of(d.box), dh = height_of(d.box);
    const bool led = t.look && t.look->inner && usable(t.look) && t.look_led && t.unverified <= 0 &&
                     width_of(t.box) <= 1.5f * dw && height_of(t.box) <= 1.5f * dh;
    if (d.placed) {
        Smoothing kx{0.5f, 0.6f}, ky{0.5f, 0.6f};
        if (led) {
            kx = led_smoothing(t.box.x0, t.box.x1, d.box.x0, d.box.x1, d.confirmed);
            ky = led_smoothing(t.box.y0, t.box.y1, d.box.y0, d.box.y1, d.confirmed);
        } else if (!d.confirmed && t.look_led) {
            kx.g = ky.g = 0;
        }
        const auto [x0, x1] = smooth_axis(t.box.x0, t.box.x1, d.box.x0, d.box.x1, kx);
        const auto [y0, y1] = smooth_axis(t.box.y0, t.box.y1, d.box.y0, d.box.y1, ky);
        t.box = {x0, y0, x1, y1};
    }
    t.seen = now;
    clear_misses(t, d);
    const bool keep_look = led || !d.placed || (!d.fresh && t.look_led);
    if (!keep_look) {
        t.look = d.look;
        const Point c = centre_of(t.box);
        if (t.look) {
            t.look->pose.x = c.x - t.look->templ.centre.x;
            t.look->pose.y = c.y - t.look->templ.centre.y;
        }
        t.look_led = false;
        if (d.fresh) {
            t.pending_time = 0;
            t.unverified = 0;
            t.pending = sub(c, centre_of(d.box));
        } else {
            t.pending_time = dt;
            t.unverified = std::numeric_limits<float>::infinity();
            t.pending = {};
        }
    }
    bump(t.hits);
    t.visible = true;
}

Track new_track(const Carried& d, float dt, Instant now, bool visible) {
    Track t;
    t.look = d.look;
    if (t.look) {
        const Point c = centre_of(d.box);
        t.look->pose.x = c.x - t.look->templ.centre.x;
        t.look->pose.y = c.y - t.look->templ.centre.y;
    }
    t.seen = now;
    t.box = d.box;
    t.hits = 1;
    if (d.mixed) {
        t.upright_misses = t.turned_misses = 0;
    } else if (d.detection.rotated) {
        t.upright_misses = never;
        t.turned_misses = 0;
    } else {
        t.upright_misses = 0;
        t.turned_misses = never;
    }
    t.pending_time = d.fresh ? 0 : dt;
    t.unverified = std::numeric_limits<float>::infinity();
    t.changed = d.change == 1;
    t.part = d.detection.part;
    t.visible = visible;
    return t;
}

// Whether a tracker keeps a track after this merge's misses; a visible track it lets go
// leaves a gone record.
bool keep(const Track& t, std::uint32_t upright_period, std::uint32_t turned_period, Duration hold, Instant now) {
    const std::uint32_t u = std::min(t.upright_misses / std::max(upright_period, 1u),
                                     t.turned_misses / std::max(turned_period, 1u));
    if (!t.visible) return t.misses < 3 || (!t.changed && u == 0);
    const Duration since = now - t.seen;
    if (t.look && t.look->inner && t.look->strong && usable(t.look) && t.unverified + t.step <= 0.5f &&
        since <= std::chrono::duration_cast<Duration>(4s)) {
        return true;
    }
    if ((u < 2 && !t.changed) || t.misses < 2) return true;
    return since <= hold * hold_factor(t.hits);
}

// Folds one same-part duplicate pair if there is one; false when none is left.
bool fold_duplicate(std::vector<Track>& tracks) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        for (std::size_t j = 0; j < tracks.size(); ++j) {
            if (j == i || tracks[j].part != tracks[i].part || cover(tracks[i].box, tracks[j].box) < 0.4f) continue;
            const Track& a = tracks[i];
            const Track& b = tracks[j];
            bool i_wins;
            if (a.visible != b.visible) {
                i_wins = a.visible;
            } else if (a.hits != b.hits) {
                i_wins = a.hits > b.hits;
            } else {
                i_wins = i < j;
            }
            if (i_wins) break;
            Track& into = tracks[j];
            into.box = union_of(into.box, a.box);
            into.seen = std::max(into.seen, a.seen);
            into.visible = into.visible || a.visible;
            if (a.visible && a.hits >= 2) into.proven = true;
            into.changed = into.changed && a.changed;
            into.misses = std::min(into.misses, a.misses);
            into.upright_misses = std::min(into.upright_misses, a.upright_misses);
            into.turned_misses = std::min(into.turned_misses, a.turned_misses);
            into.unsure = std::min(into.unsure, a.unsure);
            tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<Folded> fold_same_part(std::span<const vision::parts::Detection> detections) {
    struct Entry {
        Box first;
        Box box;
        vision::parts::Detection best;
        bool rotated = true;
        bool upright_hit = false;
        bool turned_hit = false;
    };
    // A detection without a finite, non-empty box marks nothing on the screen.
    std::vector<const vision::parts::Detection*> order;
    for (const vision::parts::Detection& d : detections) {
        const Box b = box_of(d);
        if (std::isfinite(d.score) && finite(b) && d.w > 0 && d.h > 0) order.push_back(&d);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->score > b->score; });
    std::vector<Entry> entries;
    for (const vision::parts::Detection* d : order) {
        const Box b = box_of(*d);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.best.part == d->part && cover(e.first, b) >= 0.4f; });
        if (it == entries.end()) {
            entries.push_back({b, b, *d, d->rotated, !d->rotated, d->rotated});
            continue;
        }
        it->box = union_of(it->box, b);
        it->rotated = it->rotated && d->rotated;
        (d->rotated ? it->turned_hit : it->upright_hit) = true;
    }
    std::vector<Folded> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) {
        vision::parts::Detection d = e.best;
        d.x = e.box.x0;
        d.y = e.box.y0;
        d.w = e.box.x1 - e.box.x0;
        d.h = e.box.y1 - e.box.y0;
        d.rotated = e.rotated;
        out.push_back({d, e.upright_hit && e.turned_hit});
    }
    return out;
}

std::vector<std::optional<std::size_t>> best_matching(std::span<const Candidates> candidates) {
    const std::size_t n = candidates.size();
    std::size_t tracks = 0;
    for (const Candidates& c : candidates) {
        for (const auto& [t, _] : c) tracks = std::max(tracks, t + 1);
    }
    std::vector<bool> used(tracks, false);
    std::vector<std::optional<std::size_t>> current(n), best(n);
    std::size_t best_matches = 0;
    double best_sum = -1;
    // Depth first over the detections: each takes one of its free candidates, or none.
    auto search = [&](auto&& self, std::size_t d, std::size_t matches, double sum) -> void {
        if (d == n) {
            if (matches > best_matches || (matches == best_matches && sum > best_sum)) {
                best_matches = matches;
                best_sum = sum;
                best = current;
            }
            return;
        }
        for (const auto& [t, c] : candidates[d]) {
            if (used[t]) continue;
            used[t] = true;
            current[d] = t;
            self(self, d + 1, matches + 1, sum + c);
            used[t] = false;
        }
        current[d].reset();
        self(self, d + 1, matches, sum);
    };
    search(search, 0, 0, 0.0);
    return best;
}

std::vector<std::optional<std::size_t>> best_first(std::span<const Candidates> candidates) {
    struct Triple {
        std::size_t detection, track;
        float cover;
    };
    std::vector<Triple> triples;
    std::size_t tracks = 0;
    for (std::size_t d = 0; d < candidates.size(); ++d) {
        for (const auto& [t, c] : candidates[d]) {
            triples.push_back({d, t, c});
            tracks = std::max(tracks, t + 1);
        }
    }
    std::stable_sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) {
        if (a.cover != b.cover) return a.cover > b.cover;
        return a.track < b.track;
    });
    std::vector<std::optional<std::size_t>> out(candidates.size());
    std::vector<bool> taken(tracks, false);
    for (const Triple& t : triples) {
        if (out[t.detection] || taken[t.track]) continue;
        out[t.detection] = t.track;
        taken[t.track] = true;
    }
    return out;
}

std::vector<std::optional<std::size_t>> assign(std::span<const Candidates> candidates) {
    std::uint64_t product = 1;
    for (const Candidates& c : candidates) {
        product *= c.size() + 1;
        if (product > exhaustive_limit) return best_first(candidates);
    }
    return best_matching(candidates);
}

Tracker::ScanAge Tracker::scan_age(std::uint32_t n) const {
    ScanAge age;
    age.scanned_frame = frame >= n ? frame - n : 0;
    const auto it = std::find_if(history.begin(), history.end(),
                                 [&](const Moment& m) { return m.frame == age.scanned_frame; });
    age.dt = it != history.end() ? static_cast<float>(time - it->time) : static_cast<float>(n) / 30.0f;
    age.radius = static_cast<float>(std::min<std::uint64_t>(std::max<std::uint64_t>(n, 1) * 96, 400));
    return age;
}

void Tracker::merge(std::span<const vision::parts::Detection> detections, const motion::Pyramid& scanned,
                    const motion::Pyramid& current, std::uint32_t n, Instant now) {
    const ScanAge age = scan_age(n);
    std::erase_if(gone, [&](const Gone& g) { return now - g.time > std::chrono::duration_cast<Duration>(3s); });

    const std::size_t existing = tracks.size();
    std::vector<bool> seen_now(existing, false);

    const CarryContext ctx{scanned, current, shifts, age.scanned_frame, n, age.radius};
    std::vector<Carried> carried;
    for (const Folded& f : fold_same_part(detections)) carried.push_back(carry_detection(f, ctx));

    // Assignment, part by part in ascending order, to the tracks that existed before.
    std::vector<std::optional<std::size_t>> match(carried.size());
    std::vector<Part> parts;
    for (const Carried& c : carried) parts.push_back(c.detection.part);
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    for (Part part : parts) {
        std::vector<std::size_t> members;
        std::vector<Candidates> candidates;
        for (std::size_t d = 0; d < carried.size(); ++d) {
            if (carried[d].detection.part != part) continue;
            members.push_back(d);
            Candidates& list = candidates.emplace_back();
            for (std::size_t t = 0; t < existing; ++t) {
                if (tracks[t].part != part) continue;
                const float c = cover(tracks[t].box, carried[d].box);
                if (c > 0.1f) list.emplace_back(t, c);
            }
        }
        const auto chosen = assign(candidates);
        for (std::size_t k = 0; k < members.size(); ++k) match[members[k]] = chosen[k];
    }

    for (std::size_t d = 0; d < carried.size(); ++d) {
        const Carried& c = carried[d];
        if (match[d]) {
            seen_now[*match[d]] = true;
            update_matched(tracks[*match[d]], c, age.dt, now);
            continue;
        }
        const Part part = c.detection.part;
        const Box b = c.box;
        auto refresh = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const Track& t) { return t.part == part && cover(t.box, b) >= 0.6f; });
        if (refresh != tracks.end()) {
            refresh->seen = now;
            clear_misses(*refresh, c);
            seen_now[static_cast<std::size_t>(refresh - tracks.begin())] = true;
            continue;
        }
        if (!c.shift_known) continue;
        const bool near_gone = std::any_of(gone.begin(), gone.end(),
                                           [&](const Gone& g) { return g.part == part && cover(g.box, b) > 0.3f; });
        const bool near_proven = std::any_of(tracks.begin(), tracks.end(), [&](const Track& t) {
            return t.part == part && t.visible && t.proven && cover(t.box, b) > 0.1f;
        });
        tracks.push_back(new_track(c, age.dt, now, near_gone || near_proven || c.detection.score >= 0.6f));
        seen_now.push_back(true);
    }

    for (std::size_t t = 0; t < tracks.size(); ++t) {
        Track& track = tracks[t];
        if (!seen_now[t]) {
            if (!track.found_face) {
                bump(track.misses);
                bump(track.upright_misses);
            }
            bump(track.turned_misses);
        }
        track.found_face = false;
    }

    std::vector<Track> kept;
    kept.reserve(tracks.size());
    for (Track& track : tracks) {
        if (keep(track, upright_period, turned_period, hold, now)) {
            kept.push_back(std::move(track));
        } else if (track.visible) {
            gone.push_back({now, track.box, track.part});
        }
    }
    tracks = std::move(kept);
    if (gone.size() > gone_cap) gone.erase(gone.begin(), gone.end() - static_cast<std::ptrdiff_t>(gone_cap));

    while (fold_duplicate(tracks)) {
    }
}

}  // namespace tracker
