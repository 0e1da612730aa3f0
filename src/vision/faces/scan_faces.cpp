// The face reading of one scan: candidate places from the finder and the body-part detector,
// their owners among the tracked faces, and a per-scan budget of model runs spent first on
// the tracked faces in a fixed order and then on new faces, largest first.
#include <algorithm>
#include <bit>
#include <cmath>

#include "log/log.hpp"
#include "vision/faces/faces.hpp"

namespace vision::faces {

namespace {

// FaceReader::read wraps one ScanReading per call, and its run method does the work in a fixed
// order. Finder faces and detector boxes become spots, assign_owners ties spots to priors, and
// what stays unowned and was not examined lately becomes the fresh list. Only then can the
// reserves be set, since they depend on the length of that list. read_prior then spends budgets_
// down towards the reserves, and the fresh spots get what remains. An error anywhere ends the scan
// and turns into a failed sighting for each prior.
constexpr float cos25 = 0.9063077f;

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point times(Point a, float k) { return {a.x * k, a.y * k}; }
Point mid(Point a, Point b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }
float length(Point v) { return std::hypot(v.x, v.y); }
float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

float area(const Box& b) { return std::max(b.right - b.left, 0.0f) * std::max(b.bottom - b.top, 0.0f); }

// The total order of floats as an integer key, so that comparisons never hinge on how a
// not-a-number happens to compare.
std::int32_t order_key(float value) {
    // For negative floats a larger magnitude has larger bits, so all bits but the sign are flipped
    // to reverse their order. -1.0 is 0xBF800000 and becomes 0xC07FFFFF, while -2.0 is 0xC0000000
    // and becomes 0xBFFFFFFF, the smaller integer.
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// An examined box and a spot are the same place: overlapping by half and of similar size.
bool same_place(const Box& entry, const Box& spot) {
    // Overlap is measured against the smaller box, so a 40 x 40 entry inside a 100 x 100 spot
    // scores 1.0. The area ratio, 0.16 here, is what rejects it. The negated test also turns away
    // a not-a-number.
    if (!(overlap(entry, spot) >= 0.5f)) return false;
    const float ratio = area(entry) / std::max(area(spot), 1.0f);
    return ratio >= 0.5f && ratio <= 2.0f;
}

bool inside(Point p, const Box& b) { return p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom; }

// A Prior's eyes and mouth, predicted from its layout.
facemesh::Points predict(const face::Layout& l) {
    // Layout offsets are in units of the eye distance, so they are scaled by it before being added
    // to the centre. The two eye points sit half an eye distance to either side along `along`, at
    // the middle height of the eye band.
    const float e = l.eye_distance;
    const float a = (l.eyes.top + l.eyes.bottom) * 0.5f;
    const float b = (l.mouth.left + l.mouth.right) * 0.5f;
    const float c = (l.mouth.top + l.mouth.bottom) * 0.5f;
    return {add(l.centre, times(minus(times(l.across, a), times(l.along, 0.5f)), e)),
            add(l.centre, times(add(times(l.across, a), times(l.along, 0.5f)), e)),
            add(l.centre, times(add(times(l.along, b), times(l.across, c)), e))};
}

// Runs charged for a mesh call: what the run counter moved by, never below 0 left.
void charge(Budgets& budgets, std::uint64_t spent) {
    // The subtraction is unsigned, so overspending has to be caught first: 7 spent with 5 left
    // gives 0 rather than a huge budget.
    budgets.mesh_runs = spent >= budgets.mesh_runs ? 0 : budgets.mesh_runs - static_cast<std::size_t>(spent);
}

class ScanReading {
  public:
    // Sources are held as a span and the reader and detector by reference, so they must outlive
    // this object. The budgets and reserves mean nothing until run has set them.
    ScanReading(FaceReader& reader, landmarks::Landmarks& landmarks, std::span<const resample::Source> sources,
                std::size_t width, std::size_t height)
        : reader_(reader), landmarks_(landmarks), sources_(sources), width_(width), height_(height) {}

    core::Status run(std::span<const Box> face_boxes, std::span<const Prior> priors, Memory& memory,
                     std::optional<Rotation> turn, Reading& out);

  private:
    core::Result<Sighting> read_prior(const Prior& prior, std::size_t index, const std::vector<Spot>& spots);
    void assign_owners(std::vector<Spot>& spots, std::span<const Prior> priors) const;

    FaceReader& reader_;
    landmarks::Landmarks& landmarks_;
    std::span<const resample::Source> sources_;
    std::size_t width_;
    std::size_t height_;
    Budgets budgets_;
    // Runs that read_prior must leave for fresh spots. Both reserves are 0 when there are none, so
    // tracked faces may then use the whole budget.
    std::size_t mesh_reserve_ = 0;
    std::size_t reader_reserve_ = 0;
    std::uint32_t n_ = 0;
};

// Gives each spot at most one owner, while one prior may own several spots. The finder's eye
// points are tried first because they compare both position and size; the box test in owner is the
// fallback.
void ScanReading::assign_owners(std::vector<Spot>& spots, std::span<const Prior> priors) const {
    for (Spot& spot : spots) {
        std::optional<std::size_t> best;
        float best_distance = 0.0f;
        if (spot.found) {
            const Face& f = spot.found->first;
            const float d = length(minus(f.left_eye, f.right_eye));
            if (std::isfinite(d) && d > 1.0f) {
                const Point eyes_mid = mid(f.right_eye, f.left_eye);
                for (std::size_t i = 0; i < priors.size(); ++i) {
                    const face::Layout& l = priors[i].layout;
                    // Distance and size are taken in the prior's own eye distances. With eyes 60
                    // pixels apart in the prior, a spot with eyes 48 apart and 24 pixels off gives
                    // distance 0.4 and ratio 0.8, a match.
                    const float scale = std::max(l.eye_distance, 1.0f);
                    const float distance = length(minus(eyes_mid, l.centre)) / scale;
                    const float ratio = d / scale;
                    if (!(distance <= 0.5f && ratio >= 0.6f && ratio <= 1.6f)) continue;
                    if (!best || distance < best_distance) {
                        best = i;
                        best_distance = distance;
                    }
                }
            }
        }
        // Also reached by a finder spot whose eyes matched no prior. Distances here are relative
        // to box size, not eye distance, and the two scales never meet because this loop starts
        // with no best.
        if (!best) {
            for (std::size_t i = 0; i < priors.size(); ++i) {
                const auto [matched, distance] = owner(spot, priors[i]);
                if (!matched) continue;
                if (!best || order_key(distance) < order_key(best_distance)) {
                    best = i;
                    best_distance = distance;
                }
            }
        }
        spot.owner = best;
    }
}

// Tries the sources in order: the mesh, then read_new on the spots this prior owns, then a typical
// layout from the finder's points. The first accepted layout returns at once; otherwise the
// sighting only says why there is none. Errors are passed up and end the whole scan.
core::Result<Sighting> ScanReading::read_prior(const Prior& prior, std::size_t index, const std::vector<Spot>& spots) {
    const face::Layout& l = prior.layout;
    const facemesh::Points points = predict(l);
    const bool have_mesh = reader_.mesh.has_value();
    // A prior without a mesh gets a mesh attempt every fourth scan, staggered by id: in scan 10,
    // id 2 is due (12 % 4 = 0), while id 3 waits for scan 13. Keep this in step with the same test
    // in reading_order, which moves due priors to the front.
    const bool due = !prior.meshed && have_mesh && (n_ + static_cast<std::uint32_t>(prior.id)) % 4 == 0;

    std::optional<face::Layout> mesh_layout;
    bool mesh_called = false;
    std::uint64_t mesh_spent = 0;
    if (have_mesh) {
        facemesh::FaceMesh& mesh = *reader_.mesh;
        if (prior.meshed && budgets_.mesh_runs > mesh_reserve_) {
            mesh_called = true;
            // The cost is read off the run counter before and after, and is charged even when the
            // reading is then rejected.
            const std::uint64_t before = mesh.runs;
            auto reading = mesh.read(sources_, points);
            if (!reading) return core::fail(std::move(reading.error()));
            mesh_spent = mesh.runs - before;
            charge(budgets_, mesh_spent);
            if (*reading && facemesh::trusted({points.right_eye, points.left_eye}, **reading)) {
                mesh_layout = face::Layout::read(**reading);
            }
        } else if (due && budgets_.mesh_runs >= mesh_reserve_ + 3) {
            mesh_called = true;
            const std::uint64_t before = mesh.runs;
            auto reading = mesh.read_new(sources_, points);
            if (!reading) return core::fail(std::move(reading.error()));
            mesh_spent = mesh.runs - before;
            charge(budgets_, mesh_spent);
            if (*reading) mesh_layout = face::Layout::read(**reading);
        }
    }

    Sighting sighting;
    sighting.owner = prior.id;
    if (mesh_layout) {
        sighting.kind = Kind::read;
        sighting.meshed = true;
        sighting.layout = *mesh_layout;
        return sighting;
    }

    std::optional<face::Layout> typical;
    if (!prior.meshed) {
        for (const Spot& spot : spots) {
            if (spot.owner != index || !spot.found) continue;
            const Face& f = spot.found->first;
            auto layout = face::Layout::typical({f.right_eye, f.left_eye}, {f.mouth_right, f.mouth_left});
            if (!layout) continue;
            const float ratio = layout->eye_distance / std::max(l.eye_distance, 1.0f);
            // Stricter than ownership, since this layout may stand as the reading. For an eye
            // distance of 60, the centre may be 21 pixels off and the new eye distance must be 42
            // to 84; with unit vectors the tilt may differ by at most 25 degrees.
            if (length(minus(layout->centre, l.centre)) <= 0.35f * l.eye_distance &&
                dot(layout->along, l.along) >= cos25 && ratio >= 0.7f && ratio <= 1.4f) {
                typical = layout;
                break;
            }
        }
    }

    // True at 1, 5, 9 and so on, so a face that stays unread gets this costlier attempt at once
    // and then at every fourth count.
    const bool every_fourth = prior.unread != 0 && prior.unread % 4 == 1;
    // Computed after the mesh call above was charged, so it reflects what is really left.
    const bool enough_mesh = budgets_.mesh_runs >= mesh_reserve_ + 3;
    bool any_origin = false;
    bool run_reader = false;
    // Only this case also accepts a result of reader origin, as there is no typical layout to fall
    // back on. The other two cases accept a mesh result alone.
    if (!prior.meshed && !typical && every_fourth) {
        run_reader = any_origin = true;
    } else if (prior.meshed && every_fourth && (enough_mesh || !have_mesh)) {
        run_reader = true;
    } else if (!prior.meshed && mesh_called && mesh_spent > 0 && enough_mesh) {
        run_reader = true;
    }
    if (run_reader) {
        const std::optional<face::Layout> pose = mesh_spent > 0 ? std::optional<face::Layout>(l) : std::nullopt;
        for (const Spot& spot : spots) {
            if (spot.owner != index) continue;
            auto found = reader_.read_new(landmarks_, sources_, width_, height_, spot, budgets_, mesh_reserve_,
                                          reader_reserve_, pose);
            if (!found) return core::fail(std::move(found.error()));
            // A result of another origin is not an error: the next owned spot is tried, and after
            // the last one the typical layout can still be used.
            if (found->origin == Origin::mesh || (any_origin && found->origin == Origin::reader)) {
                sighting.kind = Kind::read;
                sighting.meshed = found->origin == Origin::mesh;
                sighting.fresh = true;
                sighting.layout = found->layout;
                return sighting;
            }
        }
    }

    if (typical) {
        sighting.kind = Kind::read;
        sighting.layout = *typical;
        return sighting;
    }
    // Tells apart three failures: unread when a spot is owned but gave no layout, skipped when the
    // mesh was there but not called for this prior, and missed otherwise.
    const bool owns_spot = std::ranges::any_of(spots, [&](const Spot& s) { return s.owner == index; });
    if (owns_spot) {
        sighting.kind = Kind::unread;
    } else if (have_mesh && !mesh_called) {
        sighting.kind = Kind::skipped;
    } else {
        sighting.kind = Kind::missed;
    }
    return sighting;
}

core::Status ScanReading::run(std::span<const Box> face_boxes, std::span<const Prior> priors, Memory& memory,
                              std::optional<Rotation> turn, Reading& out) {
    const bool have_mesh = reader_.mesh.has_value();
    budgets_.mesh_runs = !have_mesh || reader_.mesh->cpu ? 12 : 24;
    budgets_.reader_runs = 4;
    const std::uint32_t s = memory.scan;
    // Advanced before anything can fail, so a failed scan still counts in the every-fourth and age
    // rules.
    memory.scan = s + 1;
    n_ = s + 1;

    std::vector<Spot> spots;
    if (reader_.finder) {
        std::vector<Rotation> turns{Rotation{0}};
        // The extra turn is searched in every second scan only, which spares the finder the work
        // in the others.
        if (turn && s % 2 == 1) turns.push_back(*turn);
        auto found = reader_.finder->faces(sources_, width_, height_, turns, 0.5f);
        if (!found) return core::fail(std::move(found.error()));
        for (const discover::Found& f : *found) {
            spots.push_back(Spot{std::nullopt, f, f.first.box, std::nullopt});
            out.finder.push_back({f.first.box, f.first.score});
        }
    }
    // Detector boxes are compared only with the finder's spots, not with one another, so this
    // count is taken before they are appended. The first box over a finder spot becomes its hit;
    // later ones over the same spot are dropped.
    const std::size_t finder_spots = spots.size();
    for (const Box& b : face_boxes) {
        bool taken = false;
        for (std::size_t i = 0; i < finder_spots; ++i) {
            if (overlap(spots[i].box, b) >= 0.5f) {
                if (!spots[i].hit) spots[i].hit = b;
                taken = true;
                break;
            }
        }
        if (!taken) spots.push_back(Spot{std::nullopt, std::nullopt, b, std::nullopt});
    }
    if (!priors.empty()) assign_owners(spots, priors);

    // Entries last stamped 31 or more scans ago are dropped: one from scan 10 goes in scan 41.
    std::erase_if(memory.recent, [&](const Recent& r) { return !(n_ - r.scan < 31); });
    // Holds pointers into spots, so nothing may be added to or removed from spots after this.
    std::vector<const Spot*> fresh;
    for (const Spot& spot : spots) {
        if (spot.owner) continue;
        // A place examined without success rests for three scans: examined in scan 10, it is
        // passed over in 11, 12 and 13 and tried again in 14.
        const bool skipped = std::ranges::any_of(memory.recent, [&](const Recent& r) {
            return n_ - r.scan < 4 && same_place(r.box, spot.box);
        });
        if (!skipped) fresh.push_back(&spot);
    }
    std::ranges::stable_sort(fresh, [](const Spot* a, const Spot* b) { return area(a->box) > area(b->box); });

    // Six runs per fresh spot, capped at half the budget. From 24 runs, one fresh spot reserves 6
    // and three reserve 12 instead of 18; from 12 runs the cap is 6.
    mesh_reserve_ = have_mesh ? std::min(std::max<std::size_t>(6, budgets_.mesh_runs / 2), 6 * fresh.size()) : 0;
    reader_reserve_ = std::min<std::size_t>(fresh.size(), 2);

    // Sightings come out in reading order, not in the order of priors, so they must be matched by
    // owner.
    for (const std::size_t i : reading_order(priors, n_, have_mesh)) {
        auto sighting = read_prior(priors[i], i, spots);
        if (!sighting) return core::fail(std::move(sighting.error()));
        out.sightings.push_back(std::move(*sighting));
    }

    for (const Spot* spot : fresh) {
        // Spots not reached here are not written to memory, so they stay eligible in the next
        // scan.
        if (have_mesh && budgets_.mesh_runs < 3) break;
        // Zero reserves open to new faces everything the tracked faces left. No owner is set on
        // the resulting sightings.
        auto found = reader_.read_new(landmarks_, sources_, width_, height_, *spot, budgets_, 0, 0, std::nullopt);
        if (!found) return core::fail(std::move(found.error()));
        if (found->origin != Origin::none) {
            Sighting sighting;
            sighting.kind = Kind::read;
            sighting.meshed = found->origin == Origin::mesh;
            sighting.layout = found->layout;
            out.sightings.push_back(sighting);
        } else if (found->examined) {
            // Restamping the matching entry keeps one record for the place. Its box stays the one
            // first stored.
            const auto entry = std::ranges::find_if(memory.recent,
                                                    [&](const Recent& r) { return same_place(r.box, spot->box); });
            if (entry != memory.recent.end()) {
                entry->scan = n_;
            } else {
                memory.recent.push_back({spot->box, n_});
            }
        }
    }
    return {};
}

}  // namespace

// Shared area over the smaller box's area, so a box wholly inside a larger one scores 1 if its
// area is at least 1 pixel. The floor of 1 avoids dividing by zero, and the early return keeps two
// negative sides from multiplying into a positive area.
float overlap(const Box& a, const Box& b) {
    const auto inner = core::intersection(a, b);
    const float w = inner.width();
    const float h = inner.height();
    if (!(w > 0.0f) || !(h > 0.0f)) return 0.0f;
    return w * h / std::max(std::min(area(a), area(b)), 1.0f);
}

// Matches a prior to a spot by box alone, trying both the spot's box and its detector hit and
// keeping the nearer. The returned distance is a fraction of the box's longer side, and means
// nothing when the flag is false.
std::pair<bool, float> owner(const Spot& spot, const Prior& prior) {
    const face::Layout& l = prior.layout;
    const float e = l.eye_distance;
    // The middle of the face between the top of the eyes and the bottom of the mouth, which is
    // nearer to a box's centre than the layout's own centre between the eyes.
    const Point m = add(l.centre, times(l.across, e * ((l.eyes.top + l.mouth.bottom) * 0.5f)));
    const auto test = [&](const Box& b) -> std::optional<float> {
        if (!inside(l.centre, b)) return std::nullopt;
        const float longer = std::max(b.right - b.left, b.bottom - b.top);
        const float d = length(minus(m, Point{(b.left + b.right) * 0.5f, (b.top + b.bottom) * 0.5f}));
        // The allowance grows with the face or the box, whichever gives more: an eye distance of
        // 60 and a longer side of 100 allow 42 pixels, a longer side of 200 allows 70.
        if (!(d <= std::max(0.7f * e, 0.35f * longer))) return std::nullopt;
        return d / std::max(longer, 1.0f);
    };
    const auto d1 = test(spot.box);
    const auto d2 = spot.hit ? test(*spot.hit) : std::nullopt;
    if (d1 && d2) return {true, order_key(*d2) < order_key(*d1) ? *d2 : *d1};
    if (d1) return {true, *d1};
    if (d2) return {true, *d2};
    return {false, 0.0f};
}

// Due priors come first, then those unread longest, so they are served before the budget falls to
// the reserve. The sort is stable, so ties keep the order of priors.
std::vector<std::size_t> reading_order(std::span<const Prior> priors, std::uint32_t scan, bool have_mesh) {
    std::vector<std::size_t> order(priors.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto due = [&](const Prior& p) {
        return !p.meshed && have_mesh && (scan + static_cast<std::uint32_t>(p.id)) % 4 == 0;
    };
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        const bool da = due(priors[a]), db = due(priors[b]);
        if (da != db) return da;
        return priors[a].unread > priors[b].unread;
    });
    return order;
}

Reading FaceReader::read(landmarks::Landmarks& landmarks, std::span<const Box> face_boxes,
                         std::span<const Prior> priors, std::span<const resample::Source> sources, std::size_t width,
                         std::size_t height, Memory& memory, std::optional<Rotation> turn) {
    Reading out;
    ScanReading scan(*this, landmarks, sources, width, height);
    if (auto done = scan.run(face_boxes, priors, memory, turn, out); !done) {
        logs::error("scan.faces", done.error());
        // Partial results are thrown away so that each prior has exactly one sighting, marked
        // failed. Changes already made to memory stay.
        out = Reading{};
        out.failed = true;
        for (const Prior& prior : priors) {
            Sighting sighting;
            sighting.owner = prior.id;
            sighting.kind = Kind::failed;
            out.sightings.push_back(sighting);
        }
    }
    return out;
}

}  // namespace vision::faces
