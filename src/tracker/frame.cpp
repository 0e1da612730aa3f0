// The frame loop's smaller calls into the tracker: timing, wanted parts, the idle clear, the
// seconds since the last advance, and the held face boxes that go out with a scan job and
// come back judged.
#include <algorithm>
#include <cmath>

#include "tracker/detail.hpp"
#include "tracker/tracker.hpp"

namespace tracker {

using namespace detail;
using namespace std::chrono_literals;

// Keeps tracks in step with the frame loop between merges. The held boxes make a round trip:
// held_boxes flags tracks and copies their boxes into check_box, then mark_unseen compares the
// returned boxes with those copies and sets found_face. count_misses spends that flag during
// merge, so the answer has to arrive before the merge it should influence.
Tracker::Tracker(Duration hold_time) : hold(hold_time) { history.push_back({0, 0.0}); }

void Tracker::set_timing(Duration hold_time, std::uint32_t squares_per_sweep, std::uint32_t scans_per_sweep) {
    hold = hold_time;
    upright_period = std::max(squares_per_sweep, 1u);
    turned_period = std::max(scans_per_sweep, 1u);
}

std::pair<std::size_t, std::size_t> Tracker::keep_parts(std::span<const Part> wanted) {
    auto is_wanted = [&](Part part) {
        if (std::find(wanted.begin(), wanted.end(), part) != wanted.end()) return true;
        // Part::Face also stays when some wanted part passes is_face, even if Face itself is not
        // listed.
        return part == Part::Face && std::any_of(wanted.begin(), wanted.end(), is_face);
    };
    auto visible_count = [&] {
        return static_cast<std::size_t>(std::count_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.visible; }));
    };
    const std::size_t before = visible_count();
    std::erase_if(tracks, [&](const Track& t) { return !is_wanted(t.part); });
    std::erase_if(gone, [&](const Gone& g) { return !is_wanted(g.part); });
    return {before, visible_count()};
}

void Tracker::clear() {
    tracks.clear();
    faces.clear();
    labels.clear();
    gone.clear();
}

// True only when a step above 0.15 s stopped a visible, moving track: 0.1 keeps the velocities,
// 0.2 zeroes them. NaN fails the comparison and counts as 0.
bool Tracker::settle(float seconds) {
    // The clock may stand still or step back; neither is a negative age.
    if (!(seconds > 0)) seconds = 0;
    for (Track& t : tracks) t.step = seconds;
    for (FaceTrack& f : faces) f.step = seconds;
    if (!(seconds > 0.15f)) return false;
    bool moving = false;
    auto still = [](Point v) { return v.x == 0 && v.y == 0; };
    for (Track& t : tracks) {
        moving = moving || (t.visible && !still(t.velocity));
        t.velocity = {};
    }
    for (FaceTrack& f : faces) {
        moving = moving || (f.visible && !f.gone && !still(f.velocity));
        f.velocity = {};
    }
    return moving;
}

void Tracker::mark_unseen(std::span<const vision::parts::Box> held, Instant now) {
    for (Track& t : tracks) {
        const bool sent = t.check;
        // Spent even if the track is skipped below, so one held_boxes call confirms a track at
        // most once.
        t.check = false;
        if (!sent || !t.visible || now - t.seen > 10s) continue;
        const Box& c = t.check_box;
        const bool listed = std::any_of(held.begin(), held.end(), [&](const vision::parts::Box& b) {
            // Exact equality is enough because check_box keeps the values sent out, while box may
            // have moved since.
            return b.left == c.left && b.top == c.top && b.right == c.right && b.bottom == c.bottom;
        });
        if (!listed) continue;
        t.found_face = true;
        t.misses = 0;
        t.upright_misses = 0;
    }
}

std::vector<vision::parts::Box> Tracker::held_boxes() {
    std::vector<vision::parts::Box> out;
    for (Track& t : tracks) {
        // new_track sets never for a purely turned detection; until an upright sighting resets it,
        // the track is not sent.
        t.check = t.visible && is_face(t.part) && t.upright_misses != never;
        if (!t.check) continue;
        t.check_box = t.box;
        out.push_back({t.box.left, t.box.top, t.box.right, t.box.bottom});
    }
    return out;
}

}  // namespace tracker
