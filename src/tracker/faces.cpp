// Folding one scan's face readings into the face tracks: readings of tracked faces carried by
// aligning their picture, new faces matched to tracked ones or started, then expiry and
// de-duplication; and the tracked faces handed to the next scan.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "tracker/detail.hpp"
#include "tracker/tracker.hpp"

namespace tracker {

using namespace detail;
using vision::faces::Kind;

namespace {

// The smallest scale divided by, so that a collapsed face never divides by zero.
constexpr float min_scale = 0.001f;

// A reading changing the scale by more than this (ln 1.1) re-arms the resize search.
constexpr float rearm_log_scale = 0.0953102f;

// Whether a reading is close enough to a face's pose to be blended into it: within 0.35 of its
// scale, turned by at most 25 degrees, and alike in size.
bool passes_gate(const FacePose& reading, const FacePose& pose) {
    constexpr float cos_25_degrees = 0.90630776f;
    return length(sub(reading.centre, pose.centre)) <= 0.35f * pose.scale &&
           dot(reading.along, pose.along) >= cos_25_degrees && alike_in_size(pose.scale, reading.scale);
}

// An edge that moves outwards by more than a little is taken at once, so a growing face is
// covered without delay; any other change goes half way.
float blend_edge(float old, float now, bool outwards_is_smaller) {
    constexpr float jump = 0.04f;
    const bool out = outwards_is_smaller ? now < old - jump : now > old + jump;
    return out ? now : old + (now - old) / 2;
}

FaceBox blend_box(const FaceBox& old, const FaceBox& now) {
    return {blend_edge(old.left, now.left, true), blend_edge(old.right, now.right, false),
            blend_edge(old.top, now.top, true), blend_edge(old.bottom, now.bottom, false)};
}

// The face was sighted but no reading was applied to it.
void sighted_unread(FaceTrack& f, Instant now) {
    f.misses = 0;
    f.seen = now;
    bump(f.unread);
}

bool stale(const FaceTrack& f, std::uint64_t scanned_frame) {
    if (f.changed) return scanned_frame < f.changed_frame;
    return f.changed_frame <= scanned_frame && scanned_frame < f.reacquired_frame;
}

auto rank(const FaceTrack& f) { return std::make_tuple(!f.gone, f.meshed, f.hits, f.visible); }

// One reading on its way from the scanned frame to the current one: the template of its face
// box and the point it turns about (the template's centre, else the reading's own centre);
// then the similarity that carried it (an accepted alignment of the template, else the prior)
// and the pose it gives.
struct Reading {
    std::optional<motion::Template> templ;
    Point pivot;
    FacePose as_read;
    motion::Sim sim;
    FacePose pose;
    float fit = 0;  // 0 after a fitted accepted alignment, else the scan's age
    bool accepted = false;
    bool structured = false;
};

Reading cut_reading(const motion::Pyramid& scanned, const vision::face::Layout& layout) {
    Reading r;
    r.as_read = pose_of(layout);
    r.templ = scanned.cut_template(face_box(r.as_read, layout.eyes, layout.mouth));
    r.pivot = r.templ ? r.templ->centre : r.as_read.centre;
    return r;
}

// Carries a cut reading to the current frame by aligning its template from `prior`; n frames
// have passed in the scan's age of dt seconds.
void carry_reading(Reading& r, const motion::Pyramid& current, const motion::Sim& prior, std::uint32_t n,
                   float radius, float dt) {
    std::optional<motion::Aligned> a;
    if (r.templ) a = motion::align(*r.templ, current, prior, radius, static_cast<float>(std::max(n, 1u)), dt * 30);
    r.accepted = accepted(a);
    r.structured = structured(a);
    r.sim = r.accepted ? a->sim : prior;
    r.fit = r.accepted && a->fitted ? 0 : dt;
    r.pose = carry(r.as_read, r.sim, r.pivot);
}

// The track's own motion since its pose went out as a Prior, as a similarity about the pivot.
motion::Sim since_sent(const FaceTrack& f, Point pivot) {
    if (!f.sent) return motion::identity_sim;
    const FacePose& sent = *f.sent;
    const float k = std::max(sent.scale, min_scale);
    const Point d = sub(pivot, sent.centre);
    const float t = dot(sent.along, d) / k, s = dot(sent.across, d) / k;
    const Point p = add(f.pose.centre, scaled(add(scaled(f.pose.along, t), scaled(f.pose.across, s)), f.pose.scale));
    return {p.x - pivot.x, p.y - pivot.y, f.pose.scale / k, wrap(angle_of(f.pose.along) - angle_of(sent.along))};
}

// Applies a carried reading to a track and installs its look; a reading whose alignment found
// no structure leaves a change the track saw standing.
void apply_reading(FaceTrack& f, Reading& r, const vision::faces::Sighting& sighting, bool force, Instant now,
                   std::uint64_t frame) {
    const bool was_changed = f.changed;
    const float old_scale = f.pose.scale;
    if (!f.read(r.pose, sighting.layout.eyes, sighting.layout.mouth, sighting.meshed, force, now, r.accepted)) return;
    std::optional<Look> look;
    if (r.templ) look = Look{std::move(*r.templ), r.sim, {}};
    f.take_look(std::move(look), r.fit, old_scale);
    if (was_changed && !r.structured) {
        f.changed = true;
        f.changed_frame = frame;
    }
}

// What the face merge does with a face track: a visible one it lets go is lost, which leaves
// its face box in the lost list.
enum class Fate { kept, dropped, lost };

Fate fate(const FaceTrack& f, bool hold_anyway, Duration hold, Instant now) {
    if (hold_anyway || (f.visible && mesh_holds(f))) return Fate::kept;
    const Duration since = now - f.seen;
    if (f.gone) return since <= hold ? Fate::kept : Fate::dropped;
    if (!f.visible) return f.misses < 3 ? Fate::kept : Fate::dropped;
    return f.misses < 2 || since <= hold * hold_factor(f.hits) ? Fate::kept : Fate::lost;
}

// Removes each face track that is the same face as another ranking at least as high.
void drop_duplicates(std::vector<FaceTrack>& faces) {
    std::size_t i = 0;
    while (i < faces.size()) {
        const vision::face::Layout li = layout_of(faces[i]);
        bool removed = false;
        for (std::size_t j = 0; j < faces.size(); ++j) {
            if (j == i) continue;
            if (!same_face(li, layout_of(faces[j]), !(faces[i].meshed && faces[j].meshed))) continue;
            if (rank(faces[j]) >= rank(faces[i])) {
                faces.erase(faces.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
            }
            break;
        }
        if (!removed) ++i;
    }
}

}  // namespace

bool FaceTrack::read(const FacePose& reading, const FaceBox& reading_eyes, const FaceBox& reading_mouth,
                     bool reading_meshed, bool force, Instant now, bool arm) {
    if (meshed && !reading_meshed) {
        // A face the mesh follows is not moved by the face detector's four points.
        sighted_unread(*this, now);
        return false;
    }
    bool blend;
    if (meshed || reading_meshed) {
        blend = meshed;
    } else if (passes_gate(reading, pose)) {
        blend = true;
    } else if (visible) {
        if (!candidate || !passes_gate(reading, pose_of(*candidate))) {
            // One far-off reading may be a mistake; a second that agrees with it is not.
            candidate = layout_of(reading, reading_eyes, reading_mouth);
            sighted_unread(*this, now);
            return false;
        }
        blend = false;
    } else {
        hits = 0;
        blend = false;
    }
    if (blend && !force) {
        const bool close = length(sub(reading.centre, pose.centre)) <= 0.15f * pose.scale &&
                           std::abs(reading.scale / std::max(pose.scale, min_scale) - 1) <= 0.12f &&
                           std::abs(wrap(angle_of(reading.along) - angle_of(pose.along))) <= 0.14f;
        const float f = failures == 0 && close ? 0.5f : 1.0f;
        pose.centre = reading.centre;
        const Point v = add(pose.along, scaled(sub(reading.along, pose.along), f));
        const float len = length(v);
        const Point a = len > 0.001f ? scaled(v, 1 / len) : reading.along;
        pose.along = a;
        const float handed = reading.along.x * reading.across.y - reading.along.y * reading.across.x;
        pose.across = handed >= 0 ? Point{-a.y, a.x} : Point{a.y, -a.x};
        pose.scale += f * (reading.scale - pose.scale);
        eyes = blend_box(eyes, reading_eyes);
        mouth = blend_box(mouth, reading_mouth);
    } else {
        pose = reading;
        eyes = reading_eyes;
        mouth = reading_mouth;
        velocity = {};
        rates = {};
    }
    if (arm) {
        failures = 0;
        loose_time = 0;
        armed = true;
    }
    changed = gone = false;
    upright = angle_of(pose.along);
    candidate.reset();
    meshed = meshed || reading_meshed;
    visible = visible || meshed || hits != 0;
    bump(hits);
    misses = unread = 0;
    seen = now;
    return true;
}

void FaceTrack::take_look(std::optional<Look> next, float fit, float old_scale) {
    if (!next) {
        look.reset();
    } else {
        const motion::Sim s = next->pose;
        const float k = s.scale > min_scale ? s.scale : min_scale;
        const Point tc = next->templ.centre;
        FacePose ref;
        ref.centre = add(tc, rotated(scaled(sub(sub(pose.centre, tc), {s.x, s.y}), 1 / k), -s.angle));
        ref.along = rotated(pose.along, -s.angle);
        ref.across = rotated(pose.across, -s.angle);
        ref.scale = pose.scale / k;
        next->reference = ref;
        look = std::move(next);
    }
    fit_age = std::min(fit, 1.0f);
    pose_age = 0;
    if (fit > 0 && std::abs(std::log(pose.scale / std::max(old_scale, min_scale))) > rearm_log_scale) {
        resize_timer = 0;
        resize_wait = first_resize_wait;
    }
}

void Tracker::read_owned(std::size_t index, const vision::faces::Sighting& sighting, const motion::Pyramid& scanned,
                         const motion::Pyramid& current, std::uint32_t n, const ScanAge& age, Instant now,
                         std::vector<std::uint64_t>& updated) {
    FaceTrack& f = faces[index];
    Reading r = cut_reading(scanned, sighting.layout);
    carry_reading(r, current, since_sent(f, r.pivot), n, age.radius, age.dt);
    if (stale(f, age.scanned_frame)) {
        bump(f.unread);
    } else {
        apply_reading(f, r, sighting, sighting.fresh, now, frame);
    }
    updated.push_back(f.id);
}

void Tracker::read_new(const vision::faces::Sighting& sighting, const motion::Pyramid& scanned,
                       const motion::Pyramid& current, std::uint32_t n, const ScanAge& age, Instant now,
                       std::vector<std::uint64_t>& updated) {
    Reading r = cut_reading(scanned, sighting.layout);
    carry_reading(r, current, motion::identity_sim, n, age.radius, age.dt);
    const FaceBox& re = sighting.layout.eyes;
    const FaceBox& rm = sighting.layout.mouth;
    const vision::face::Layout carried_layout = layout_of(r.pose, re, rm);

    const auto match = std::find_if(faces.begin(), faces.end(), [&](const FaceTrack& f) {
        return !f.gone && same_face(layout_of(f), carried_layout, !sighting.meshed);
    });
    if (match != faces.end()) {
        FaceTrack& f = *match;
        const bool read_before = std::find(updated.begin(), updated.end(), f.id) != updated.end();
        if (stale(f, age.scanned_frame) || (read_before && !(sighting.meshed && !f.meshed))) return;
        apply_reading(f, r, sighting, false, now, frame);
        updated.push_back(f.id);
        return;
    }

    const Box b = face_box(r.pose, re, rm);
    const bool recently_lost =
        std::any_of(lost_faces.begin(), lost_faces.end(), [&](const LostFace& l) { return cover(l.box, b) > 0.3f; });
    FaceTrack t;
    t.id = ++next_face_id;
    if (r.templ) t.look = Look{std::move(*r.templ), r.sim, r.as_read};
    t.seen = now;
    t.eyes = re;
    t.mouth = rm;
    t.pose = r.pose;
    t.fit_age = std::min(r.fit, 1.0f);
    t.failures = r.accepted ? 0 : 1;
    t.loose_time = r.accepted ? 0 : std::numeric_limits<float>::infinity();
    t.upright = angle_of(r.pose.along);
    t.meshed = sighting.meshed;
    t.visible = sighting.meshed || recently_lost;
    t.armed = r.accepted;
    faces.push_back(std::move(t));
    updated.push_back(faces.back().id);
}

void Tracker::merge_faces(const std::optional<vision::parts::FaceResult>& result, const motion::Pyramid& scanned,
                          const motion::Pyramid& current, std::uint32_t n, Instant now) {
    if (!result) {
        faces.clear();
        return;
    }
    eyes = result->eyes;
    mouth = result->mouth;
    forget_old(lost_faces, now);
    const ScanAge age = scan_age(n);
    std::vector<std::uint64_t> updated;
    // Faces whose reading failed: nothing is known of them this scan, so they are neither
    // counted as missed nor let go.
    std::vector<std::uint64_t> unknown;

    for (const vision::faces::Sighting& s : result->sightings) {
        if (!s.owner) {
            if (s.kind == Kind::read) read_new(s, scanned, current, n, age, now, updated);
            continue;
        }
        const auto it = std::find_if(faces.begin(), faces.end(), [&](const FaceTrack& f) { return f.id == *s.owner; });
        if (it == faces.end()) continue;
        const auto index = static_cast<std::size_t>(it - faces.begin());
        switch (result->failed ? Kind::failed : s.kind) {
            case Kind::unread:
                sighted_unread(*it, now);
                break;
            case Kind::missed:
                bump(it->misses);
                bump(it->unread);
                if (it->visible && !it->gone && it->changed) {
                    it->gone = true;
                    lost_faces.push_back({face_box(*it), now});
                }
                break;
            case Kind::skipped:
                bump(it->unread);
                break;
            case Kind::read:
                read_owned(index, s, scanned, current, n, age, now, updated);
                break;
            case Kind::failed:
                unknown.push_back(it->id);
                break;
        }
        faces[index].sent.reset();
    }

    std::vector<FaceTrack> kept;
    kept.reserve(faces.size());
    for (FaceTrack& f : faces) {
        const bool hold_anyway = std::find(unknown.begin(), unknown.end(), f.id) != unknown.end();
        const Fate end = fate(f, hold_anyway, hold, now);
        if (end == Fate::kept) {
            kept.push_back(std::move(f));
        } else if (end == Fate::lost) {
            lost_faces.push_back({face_box(f), now});
        }
    }
    faces = std::move(kept);
    trim(lost_faces);

    drop_duplicates(faces);
}

std::vector<vision::faces::Prior> Tracker::priors() {
    std::vector<vision::faces::Prior> out;
    for (FaceTrack& f : faces) {
        if (f.gone) continue;
        f.sent = f.pose;
        out.push_back({f.id, layout_of(f), f.unread, f.meshed});
    }
    return out;
}

}  // namespace tracker
