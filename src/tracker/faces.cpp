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
using namespace std::chrono_literals;
using vision::faces::Kind;

namespace {

constexpr std::size_t lost_cap = 32;

bool passes_gate(const FacePose& reading, const FacePose& pose) {
    const float ratio = reading.scale / std::max(pose.scale, 1.0f);
    return length(sub(reading.centre, pose.centre)) <= 0.35f * pose.scale &&
           dot(reading.along, pose.along) >= 0.90630776f && ratio >= 0.7f && ratio <= 1.4f;
}

// An edge that moves outwards by more than a little is taken at once, so a growing face is
// covered without delay; any other change goes half way.
float blend_edge(float old, float now, bool outwards_is_smaller) {
    const bool out = outwards_is_smaller ? now < old - 0.04f : now > old + 0.04f;
    return out ? now : old + (now - old) / 2;
}

FaceBox blend_box(const FaceBox& old, const FaceBox& now) {
    return {blend_edge(old.left, now.left, true), blend_edge(old.right, now.right, false),
            blend_edge(old.top, now.top, true), blend_edge(old.bottom, now.bottom, false)};
}

bool stale(const FaceTrack& f, std::uint64_t scanned_frame) {
    if (f.changed) return scanned_frame < f.changed_frame;
    return f.changed_frame <= scanned_frame && scanned_frame < f.reacquired_frame;
}

auto rank(const FaceTrack& f) { return std::make_tuple(!f.gone, f.meshed, f.hits, f.visible); }

// The template of a reading's face box and the point its pose turns about.
struct Cut {
    std::optional<motion::Template> templ;
    Point pivot;
};

Cut cut_reading(const motion::Pyramid& scanned, const vision::face::Layout& layout) {
    const FacePose pose = pose_of(layout);
    Cut cut{scanned.cut_template(face_box(pose, layout.eyes, layout.mouth)), pose.centre};
    if (cut.templ) cut.pivot = cut.templ->centre;
    return cut;
}

}  // namespace

bool FaceTrack::read(const FacePose& reading, const FaceBox& reading_eyes, const FaceBox& reading_mouth,
                     bool reading_meshed, bool force, Instant now, bool arm) {
    if (meshed && !reading_meshed) {
        // A face the mesh follows is not moved by the face detector's four points.
        misses = 0;
        seen = now;
        bump(unread);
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
            misses = 0;
            seen = now;
            bump(unread);
            return false;
        }
        blend = false;
    } else {
        hits = 0;
        blend = false;
    }
    if (blend && !force) {
        const bool close = length(sub(reading.centre, pose.centre)) <= 0.15f * pose.scale &&
                           std::abs(reading.scale / std::max(pose.scale, 0.001f) - 1) <= 0.12f &&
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
        const float k = s.scale > 0.001f ? s.scale : 0.001f;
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
    if (fit > 0 && std::abs(std::log(pose.scale / std::max(old_scale, 0.001f))) > 0.0953102f) {
        resize_timer = 0;
        resize_wait = 0.06f;
    }
}

void Tracker::read_owned(std::size_t index, const vision::faces::Sighting& sighting, const motion::Pyramid& scanned,
                         const motion::Pyramid& current, std::uint32_t n, const ScanAge& age, Instant now,
                         std::vector<std::uint64_t>& updated) {
    FaceTrack& f = faces[index];
    Cut cut = cut_reading(scanned, sighting.layout);
    // The track's own motion since its Prior went out, as a similarity about the pivot.
    motion::Sim prior = motion::identity_sim;
    if (f.sent) {
        const FacePose& sent = *f.sent;
        const float k = std::max(sent.scale, 0.001f);
        const Point d = sub(cut.pivot, sent.centre);
        const float t = dot(sent.along, d) / k, s = dot(sent.across, d) / k;
        const Point p = add(f.pose.centre, scaled(add(scaled(f.pose.along, t), scaled(f.pose.across, s)), f.pose.scale));
        prior = {p.x - cut.pivot.x, p.y - cut.pivot.y, f.pose.scale / k,
                 wrap(angle_of(f.pose.along) - angle_of(sent.along))};
    }
    std::optional<motion::Aligned> a;
    if (cut.templ) {
        a = motion::align(*cut.templ, current, prior, age.radius, static_cast<float>(std::max(n, 1u)), age.dt * 30);
    }
    const bool accepted = a && a->agreement >= 0.35f && a->structure >= 0.4f;
    const bool structured = a && a->structure >= 0.2f;
    const motion::Sim sim = accepted ? a->sim : prior;
    const float fit = accepted && a->fitted ? 0 : age.dt;
    const FacePose carried = carry(pose_of(sighting.layout), sim, cut.pivot);

    if (stale(f, age.scanned_frame)) {
        bump(f.unread);
    } else {
        const bool was_changed = f.changed;
        const float old_scale = f.pose.scale;
        if (f.read(carried, sighting.layout.eyes, sighting.layout.mouth, sighting.meshed, sighting.fresh, now,
                   accepted)) {
            std::optional<Look> look;
            if (cut.templ) look = Look{std::move(*cut.templ), sim, {}};
            f.take_look(std::move(look), fit, old_scale);
            if (was_changed && !structured) {
                f.changed = true;
                f.changed_frame = frame;
            }
        }
    }
    updated.push_back(f.id);
}

void Tracker::read_new(const vision::faces::Sighting& sighting, const motion::Pyramid& scanned,
                       const motion::Pyramid& current, std::uint32_t n, const ScanAge& age, Instant now,
                       std::vector<std::uint64_t>& updated) {
    Cut cut = cut_reading(scanned, sighting.layout);
    std::optional<motion::Aligned> a;
    if (cut.templ) {
        a = motion::align(*cut.templ, current, motion::identity_sim, age.radius, static_cast<float>(std::max(n, 1u)),
                          age.dt * 30);
    }
    const bool accepted = a && a->agreement >= 0.35f && a->structure >= 0.4f;
    const bool structured = a && a->structure >= 0.2f;
    const motion::Sim sim = accepted ? a->sim : motion::identity_sim;
    const float fit = accepted && a->fitted ? 0 : age.dt;
    const FacePose as_read = pose_of(sighting.layout);
    const FacePose carried = carry(as_read, sim, cut.pivot);
    const FaceBox& re = sighting.layout.eyes;
    const FaceBox& rm = sighting.layout.mouth;
    const vision::face::Layout carried_layout = layout_of(carried, re, rm);

    const auto match = std::find_if(faces.begin(), faces.end(), [&](const FaceTrack& f) {
        return !f.gone && same_face(layout_of(f.pose, f.eyes, f.mouth), carried_layout, !sighting.meshed);
    });
    if (match != faces.end()) {
        FaceTrack& f = *match;
        const bool read_before = std::find(updated.begin(), updated.end(), f.id) != updated.end();
        if (stale(f, age.scanned_frame) || (read_before && !(sighting.meshed && !f.meshed))) return;
        const bool was_changed = f.changed;
        const float old_scale = f.pose.scale;
        if (f.read(carried, re, rm, sighting.meshed, false, now, accepted)) {
            std::optional<Look> look;
            if (cut.templ) look = Look{std::move(*cut.templ), sim, {}};
            f.take_look(std::move(look), fit, old_scale);
            if (was_changed && !structured) {
                f.changed = true;
                f.changed_frame = frame;
            }
        }
        updated.push_back(f.id);
        return;
    }

    const Box b = face_box(carried, re, rm);
    const bool recently_lost =
        std::any_of(lost_faces.begin(), lost_faces.end(), [&](const LostFace& l) { return cover(l.box, b) > 0.3f; });
    FaceTrack t;
    t.id = ++next_face_id;
    if (cut.templ) t.look = Look{std::move(*cut.templ), sim, as_read};
    t.seen = now;
    t.eyes = re;
    t.mouth = rm;
    t.pose = carried;
    t.fit_age = std::min(fit, 1.0f);
    t.failures = accepted ? 0 : 1;
    t.loose_time = accepted ? 0 : std::numeric_limits<float>::infinity();
    t.upright = angle_of(carried.along);
    t.meshed = sighting.meshed;
    t.visible = sighting.meshed || recently_lost;
    t.armed = accepted;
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
    std::erase_if(lost_faces, [&](const LostFace& l) { return now - l.time > 3s; });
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
                it->misses = 0;
                bump(it->unread);
                it->seen = now;
                break;
            case Kind::missed:
                bump(it->misses);
                bump(it->unread);
                if (it->visible && !it->gone && it->changed) {
                    it->gone = true;
                    lost_faces.push_back({face_box(it->pose, it->eyes, it->mouth), now});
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
        const Duration since = now - f.seen;
        bool keep;
        bool by_visible_rule = false;
        if (hold_anyway) {
            keep = true;
        } else if (f.meshed && f.visible && !f.gone && f.failures == 0 && f.look &&
                   (f.armed || f.loose_time + f.step <= 1.0f)) {
            keep = true;
        } else if (f.gone) {
            keep = since <= hold;
        } else if (!f.visible) {
            keep = f.misses < 3;
        } else {
            by_visible_rule = true;
            keep = f.misses < 2 || since <= hold * hold_factor(f.hits);
        }
        if (keep) {
            kept.push_back(std::move(f));
        } else if (by_visible_rule) {
            lost_faces.push_back({face_box(f.pose, f.eyes, f.mouth), now});
        }
    }
    faces = std::move(kept);
    if (lost_faces.size() > lost_cap) {
        lost_faces.erase(lost_faces.begin(), lost_faces.end() - static_cast<std::ptrdiff_t>(lost_cap));
    }

    std::size_t i = 0;
    while (i < faces.size()) {
        const vision::face::Layout li = layout_of(faces[i].pose, faces[i].eyes, faces[i].mouth);
        bool removed = false;
        for (std::size_t j = 0; j < faces.size(); ++j) {
            if (j == i) continue;
            if (!same_face(li, layout_of(faces[j].pose, faces[j].eyes, faces[j].mouth),
                           !(faces[i].meshed && faces[j].meshed))) {
                continue;
            }
            if (rank(faces[j]) >= rank(faces[i])) {
                faces.erase(faces.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
            }
            break;
        }
        if (!removed) ++i;
    }
}

std::vector<vision::faces::Prior> Tracker::priors() {
    std::vector<vision::faces::Prior> out;
    for (FaceTrack& f : faces) {
        if (f.gone) continue;
        f.sent = f.pose;
        out.push_back({f.id, layout_of(f.pose, f.eyes, f.mouth), f.unread, f.meshed});
    }
    return out;
}

}  // namespace tracker
