// Folding one finished scan's detections into the part tracks: the detections folded, carried
// to the frame on screen and matched (fold.cpp, carry.cpp, match.cpp), then matched tracks
// smoothed in, unmatched detections refreshing or starting tracks, and the tracks that were not
// seen counted, expired and de-duplicated.
#include <algorithm>
#include <cmath>

#include "tracker/detail.hpp"
#include "tracker/merge_steps.hpp"
#include "tracker/tracker.hpp"

namespace tracker {

using namespace detail;
using namespace std::chrono_literals;

namespace {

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

// Pulls a track's box towards a placed detection's, less so while its look leads it.
void smooth_box(Track& t, const Carried& d, bool led) {
    Smoothing kx{0.5f, 0.6f}, ky{0.5f, 0.6f};
    if (led) {
        kx = led_smoothing(t.box.left, t.box.right, d.box.left, d.box.right, d.confirmed);
        ky = led_smoothing(t.box.top, t.box.bottom, d.box.top, d.box.bottom, d.confirmed);
    } else if (!d.confirmed && t.look_led) {
        kx.g = ky.g = 0;
    }
    const auto [x0, x1] = smooth_axis(t.box.left, t.box.right, d.box.left, d.box.right, kx);
    const auto [y0, y1] = smooth_axis(t.box.top, t.box.bottom, d.box.top, d.box.bottom, ky);
    t.box = {x0, y0, x1, y1};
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

// Stands a look's template where a box centred on `centre` is now.
void place_look(std::optional<PartLook>& look, Point centre) {
    if (!look) return;
    look->pose.x = centre.x - look->templ.centre.x;
    look->pose.y = centre.y - look->templ.centre.y;
}

void update_matched(Track& t, const Carried& d, float dt, Instant now) {
    const float dw = width_of(d.box), dh = height_of(d.box);
    const bool led = t.look && t.look->inner && usable(t.look) && t.look_led && t.unverified <= 0 &&
                     width_of(t.box) <= 1.5f * dw && height_of(t.box) <= 1.5f * dh;
    if (d.placed) smooth_box(t, d, led);
    t.seen = now;
    clear_misses(t, d);
    const bool keep_look = led || !d.placed || (!d.fresh && t.look_led);
    if (!keep_look) {
        t.look = d.look;
        const Point c = centre_of(t.box);
        place_look(t.look, c);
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
    place_look(t.look, centre_of(d.box));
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

// An unmatched detection refreshes a track it covers by 0.6, else starts one where its shift
// is known: visible at once near a gone record or a proven track, or with a high score.
void take_unmatched(std::vector<Track>& tracks, const std::vector<Gone>& gone, const Carried& c, float dt,
                    Instant now, std::vector<bool>& seen_now) {
    const Part part = c.detection.part;
    const Box b = c.box;
    auto refresh = std::find_if(tracks.begin(), tracks.end(),
                                [&](const Track& t) { return t.part == part && cover(t.box, b) >= 0.6f; });
    if (refresh != tracks.end()) {
        refresh->seen = now;
        clear_misses(*refresh, c);
        seen_now[static_cast<std::size_t>(refresh - tracks.begin())] = true;
        return;
    }
    if (!c.shift_known) return;
    const bool near_gone = std::any_of(gone.begin(), gone.end(),
                                       [&](const Gone& g) { return g.part == part && cover(g.box, b) > 0.3f; });
    const bool near_proven = std::any_of(tracks.begin(), tracks.end(), [&](const Track& t) {
        return t.part == part && t.visible && t.proven && cover(t.box, b) > 0.1f;
    });
    tracks.push_back(new_track(c, dt, now, near_gone || near_proven || c.detection.score >= 0.6f));
    seen_now.push_back(true);
}

// A track the scan did not see misses it, unless the face finder confirmed it upright.
void count_misses(std::vector<Track>& tracks, const std::vector<bool>& seen_now) {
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
}

// Whether a tracker keeps a track after this merge's misses; a visible track it lets go
// leaves a gone record.
bool keep(const Track& t, std::uint32_t upright_period, std::uint32_t turned_period, Duration hold, Instant now) {
    const std::uint32_t u = missed_cycles(t, upright_period, turned_period);
    if (!t.visible) return t.misses < 3 || (!t.changed && u == 0);
    const Duration since = now - t.seen;
    if (t.look && t.look->inner && t.look->strong && usable(t.look) && t.unverified + t.step <= 0.5f &&
        since <= std::chrono::duration_cast<Duration>(4s)) {
        return true;
    }
    if ((u < 2 && !t.changed) || t.misses < 2) return true;
    return since <= hold * hold_factor(t.hits);
}

}  // namespace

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
    forget_old(gone, now);

    const CarryContext ctx{scanned, current, shifts, age.scanned_frame, n, age.radius};
    std::vector<Carried> carried;
    for (const Folded& f : fold_same_part(detections)) carried.push_back(carry_detection(f, ctx));
    // Only the tracks that existed before this scan are matched.
    const std::vector<std::optional<std::size_t>> match = match_tracks(tracks, carried);

    std::vector<bool> seen_now(tracks.size(), false);
    for (std::size_t d = 0; d < carried.size(); ++d) {
        if (match[d]) {
            seen_now[*match[d]] = true;
            update_matched(tracks[*match[d]], carried[d], age.dt, now);
        } else {
            take_unmatched(tracks, gone, carried[d], age.dt, now, seen_now);
        }
    }
    count_misses(tracks, seen_now);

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
    trim(gone);

    fold_duplicates(tracks);
}

}  // namespace tracker
