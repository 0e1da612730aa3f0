// Folding what is one thing seen twice: same-part detections of one scan into one detection,
// and same-part tracks that came to cover each other into one track.
#include <algorithm>
#include <cmath>

#include "tracker/detail.hpp"
#include "tracker/merge_steps.hpp"

namespace tracker {

using namespace detail;

namespace {

// Same-part detections whose first boxes, or tracks whose boxes, cover each other by this
// much are one.
constexpr float fold_cover = 0.4f;

// Folds one same-part duplicate pair if there is one; false when none is left.
bool fold_duplicate(std::vector<Track>& tracks) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        for (std::size_t j = 0; j < tracks.size(); ++j) {
            if (j == i || tracks[j].part != tracks[i].part) continue;
            if (cover(tracks[i].box, tracks[j].box) < fold_cover) continue;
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
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.best.part == d->part && cover(e.first, b) >= fold_cover;
        });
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
        d.x = e.box.left;
        d.y = e.box.top;
        d.w = e.box.right - e.box.left;
        d.h = e.box.bottom - e.box.top;
        d.rotated = e.rotated;
        out.push_back({d, e.upright_hit && e.turned_hit});
    }
    return out;
}

namespace detail {

void fold_duplicates(std::vector<Track>& tracks) {
    while (fold_duplicate(tracks)) {
    }
}

}  // namespace detail

}  // namespace tracker
