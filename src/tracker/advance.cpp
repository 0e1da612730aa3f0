// Carrying every track from the previous captured frame to the current one between scans: the
// frame's global shift, then each part track and each face track by its look, the shift or
// the block follower; and whether a visible track is held without evidence.
#include <algorithm>
#include <array>
#include <cmath>

#include "tracker/detail.hpp"
#include "tracker/tracker.hpp"

namespace tracker {

using namespace detail;

namespace {

// Search radii in display pixels: a part look near where it is expected, the wider search
// (also the follower's), and a face's search once its alignment has failed.
constexpr float near_radius = 24;
constexpr float wide_radius = 96;
constexpr float lost_radius = 192;

// A velocity sample of `moved` over `seconds`; nothing over no time at all, so that a
// repeated frame never makes a velocity endless.
std::optional<Point> rate(Point moved, float seconds) {
    if (!(seconds > 0)) return std::nullopt;
    const Point v{moved.x / seconds, moved.y / seconds};
    if (!finite(v)) return std::nullopt;
    return v;
}

void blend_velocity(Point& velocity, Point moved, float seconds) {
    if (const auto v = rate(moved, seconds)) velocity = mean(velocity, *v);
}

// Whether the region at `box` moved with the strip shift: not measurable counts as moved.
bool moved_with(const motion::Pyramid& previous, const motion::Pyramid& current, const Box& box, Point shift) {
    const motion::RegionDiff r = motion::region_diffs(previous, current, box, shift.x, shift.y);
    return r.status == 0 || (r.status == 1 && r.still >= region_win * r.moved);
}

// Whether the region at `box` measurably moved with the strip shift rather than stood still.
bool measured_moving(const motion::Pyramid& previous, const motion::Pyramid& current, const Box& box, Point shift) {
    const motion::RegionDiff r = motion::region_diffs(previous, current, box, shift.x, shift.y);
    return r.status == 1 && r.moved < region_win * r.still;
}

void apply_verdict(Track& t, std::uint8_t change) {
    if (change == 0) {
        t.unsure = 0;
    } else if (change == 1) {
        t.changed = true;
    } else {
        bump(t.unsure);
        if (t.unsure >= 3) t.changed = true;
    }
}

// The strip shift under a part track this frame, and whether its region moved with it.
struct ShiftTest {
    bool shifted = false;
    Point shift;
};

ShiftTest shift_test(const Track& t, const Box& region, const motion::Pyramid& previous,
                     const motion::Pyramid& current, const motion::Shifts& now_shifts) {
    ShiftTest test;
    if (now_shifts.strip_width > 0) {
        if (const auto s = now_shifts.shift_at(centre_of(t.box).x)) {
            test.shift = *s;
            test.shifted = moved_with(previous, current, region, test.shift);
        }
    }
    return test;
}

// The alignment of a part look to take this frame: a firm one near the predicted place or
// where the strip shift puts the look, else the better acceptable one of the near and the wide
// search; acceptable means firm until the look has once been firm, accepted after that.
std::optional<motion::Aligned> align_look(const PartLook& look, const motion::Pyramid& current, Point predicted,
                                          const ShiftTest& test, float frames) {
    const motion::Sim prior{look.pose.x + predicted.x, look.pose.y + predicted.y, look.pose.scale, look.pose.angle};
    auto acceptable = [&](const std::optional<motion::Aligned>& a) {
        if (!a) return false;
        return look.strong ? accepted(*a) : firm(*a);
    };
    const auto a1 = motion::align(look.templ, current, prior, near_radius, 1, frames);
    if (firm(a1)) return a1;
    if (test.shifted) {
        const motion::Sim by_shift{look.pose.x + test.shift.x, look.pose.y + test.shift.y, look.pose.scale,
                                   look.pose.angle};
        const auto a2 = motion::align(look.templ, current, by_shift, near_radius, 1, frames);
        if (firm(a2)) return a2;
    }
    const auto a3 = motion::align(look.templ, current, prior, wide_radius, 1, frames);
    const bool ok1 = acceptable(a1), ok3 = acceptable(a3);
    if (ok1 && ok3) {
        const bool third =
            a3->structure > a1->structure || (a3->structure == a1->structure && a3->agreement > a1->agreement);
        return third ? a3 : a1;
    }
    if (ok1) return a1;
    if (ok3) return a3;
    return std::nullopt;
}

// Moves a part track by an alignment of its look: the velocity is sampled over the movement
// gathered since the last alignment, and a firm result on a look half a second old cuts a new
// look at the moved box.
void take_aligned(Track& t, const motion::Aligned& r, const ShiftTest& test, float span, float dt,
                  const motion::Pyramid& current) {
    PartLook& look = *t.look;
    const Point d{r.sim.x - look.pose.x, r.sim.y - look.pose.y};
    look.pose = {r.sim.x, r.sim.y, r.fitted ? r.sim.scale : look.pose.scale, r.fitted ? r.sim.angle : look.pose.angle};
    const bool is_firm = firm(r);
    look.strong = look.strong || is_firm;
    t.unverified = is_firm ? 0 : t.unverified + dt;
    t.box = moved(t.box, d);
    const Point shift = test.shift;
    const float limit = std::min(0.5f * std::max(std::abs(shift.x), std::abs(shift.y)), 8.0f);
    t.shift_consistent = test.shifted && std::abs(d.x - shift.x) <= limit && std::abs(d.y - shift.y) <= limit;
    if (const auto v = rate(add(d, t.pending), span)) t.velocity = t.look_led ? mean(*v, t.velocity) : *v;
    t.pending = {};
    t.pending_time = 0;
    t.look_led = true;
    t.changed = false;
    t.unsure = 0;
    if (is_firm && look.age >= 0.5f) {
        if (auto fresh = part_look(current, t.box)) {
            fresh->strong = true;
            t.look = std::move(fresh);
        }
    }
}

// A frame on which the look did not place the track: one more frame unverified, and the
// follower's verdict on its content (0 unchanged, 1 changed, 2 cannot tell).
void not_aligned(Track& t, float dt, std::uint8_t verdict) {
    t.look_led = false;
    t.unverified += dt;
    apply_verdict(t, verdict);
}

// The track moves with the scrolled content.
void ride_shift(Track& t, Point shift, float dt) {
    t.box = moved(t.box, shift);
    blend_velocity(t.velocity, shift, dt);
    t.shift_carried = true;
    not_aligned(t, dt, 0);
}

// Nothing placed the track: it goes half its predicted step and slows down.
void coast(Track& t, Point half, float dt, std::uint8_t verdict) {
    t.box = moved(t.box, half);
    t.velocity = scaled(t.velocity, 0.6f);
    not_aligned(t, dt, verdict);
}

// Movement of a track with a look that no alignment measured: the look's pose goes with it, and
// it waits in `pending` for the next velocity sample.
void gather(Track& t, Point d, float span) {
    t.look->pose.x += d.x;
    t.look->pose.y += d.y;
    t.pending = add(t.pending, d);
    t.pending_time = span;
}

// The fraction of grid points of a face's picture found again in the current frame, against
// what chance alone would give; a small margin means the content changed.
bool content_changed(const motion::Level& prev, const motion::Level& cur, const motion::LevelRect& r, Point velocity,
                     float dt) {
    const std::int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    const std::int32_t g = std::max(std::max(w, h) / 40, 1);
    const std::int32_t px = round_i32(static_cast<double>(velocity.x) * dt / 4);
    const std::int32_t py = round_i32(static_cast<double>(velocity.y) * dt / 4);
    const auto cw = static_cast<std::int64_t>(cur.width), ch = static_cast<std::int64_t>(cur.height);
    std::size_t points = 0;
    for (std::int32_t y = r.y0; y < r.y1; y += g) {
        for (std::int32_t x = r.x0; x < r.x1; x += g) ++points;
    }
    auto inside = [&](std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < cw && y < ch; };
    auto frac_at = [&](std::int64_t sx, std::int64_t sy) {
        std::size_t hits = 0;
        for (std::int32_t y = r.y0; y < r.y1; y += g) {
            for (std::int32_t x = r.x0; x < r.x1; x += g) {
                const std::int64_t qx = x + sx, qy = y + sy;
                if (!inside(qx, qy)) continue;
                const int a = prev.at(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
                const int b = cur.at(static_cast<std::size_t>(qx), static_cast<std::size_t>(qy));
                if (std::abs(a - b) < 9) ++hits;
            }
        }
        return static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(points, 1));
    };
    double best = 0;
    std::int64_t bx = px, by = py;
    for (int oy = -3; oy <= 3; ++oy) {
        for (int ox = -3; ox <= 3; ++ox) {
            const double f = frac_at(std::int64_t{px} + ox, std::int64_t{py} + oy);
            if (f > best) {
                best = f;
                bx = std::int64_t{px} + ox;
                by = std::int64_t{py} + oy;
            }
        }
    }
    std::array<double, 256> before{}, after{};
    for (std::int32_t y = r.y0; y < r.y1; y += g) {
        for (std::int32_t x = r.x0; x < r.x1; x += g) {
            before[prev.at(static_cast<std::size_t>(x), static_cast<std::size_t>(y))] += 1;
            const std::int64_t qx = x + bx, qy = y + by;
            if (inside(qx, qy)) after[cur.at(static_cast<std::size_t>(qx), static_cast<std::size_t>(qy))] += 1;
        }
    }
    // Running sums let each level count the previous values within 8 of it at once.
    std::array<double, 257> running{};
    for (std::size_t k = 0; k < 256; ++k) running[k + 1] = running[k] + before[k];
    double chance = 0;
    for (std::size_t k = 0; k < 256; ++k) {
        const std::size_t lo = k >= 8 ? k - 8 : 0, hi = std::min<std::size_t>(k + 8, 255);
        chance += after[k] * (running[hi + 1] - running[lo]);
    }
    const double n = static_cast<double>(std::max<std::size_t>(points, 1));
    chance /= n * n;
    return best - chance < 0.15;
}

// Looks for the face at other sizes when its alignment has been weak for a while: capped
// searches at scales 1.15^k and 2 either way, the best verified by an alignment.
std::optional<motion::Aligned> resize_search(const motion::Template& t, const motion::Pyramid& current,
                                             const std::optional<motion::Aligned>& a, const motion::Sim& prediction) {
    constexpr float ln_1_15 = 0.13976194f;
    constexpr float ln_2 = 0.69314718f;
    const std::size_t level = t.samples[1].size() >= 16 ? 1 : 0;
    const float s = motion::level_scale(level);
    float reach = 0;
    for (const motion::Sample& sample : t.samples[0]) reach = std::max({reach, std::abs(sample.dx), std::abs(sample.dy)});
    const auto& samples = t.samples[level];
    const float n = static_cast<float>(samples.size());
    const Point base = a ? Point{a->sim.x, a->sim.y} : Point{prediction.x, prediction.y};

    std::vector<float> scales;
    bool has_double = false;
    for (int k = 1; static_cast<float>(k) * ln_1_15 <= ln_2 + 0.001f; ++k) {
        scales.push_back(static_cast<float>(k) * ln_1_15);
        scales.push_back(-static_cast<float>(k) * ln_1_15);
        if (static_cast<float>(k) * ln_1_15 >= ln_2 - 0.001f) has_double = true;
    }
    if (!has_double) {
        scales.push_back(ln_2);
        scales.push_back(-ln_2);
    }
    const std::int32_t step =
        std::max(round_i32(2 * reach / (std::max(std::sqrt(n), 2.0f) - 1) / s), std::int32_t{1});

    struct Candidate {
        std::uint32_t inliers;
        motion::Sim pose;
    };
    std::vector<Candidate> found;
    for (float c : scales) {
        const float k = std::exp(c);
        const motion::Sim around_pose{base.x, base.y, prediction.scale * k, prediction.angle};
        const auto radius = static_cast<std::ptrdiff_t>(std::ceil((std::abs(k - 1) * reach + 32) / s));
        const auto r = motion::capped_search(samples, t.centre, current.levels[level], s, around_pose, radius, step);
        if (!r) continue;
        found.push_back({r->inliers,
                         {base.x + s * (static_cast<float>(r->ox) + r->residual.x),
                          base.y + s * (static_cast<float>(r->oy) + r->residual.y), prediction.scale * k,
                          prediction.angle}});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& x, const Candidate& y) { return x.inliers > y.inliers; });
    auto verify = [&](const Candidate& c) -> std::optional<motion::Aligned> {
        auto v = motion::align(t, current, c.pose, static_cast<float>(step) * s, 1, 1);
        if (v && v->fitted && firm(*v)) return v;
        return std::nullopt;
    };
    if (found.empty()) return std::nullopt;
    const auto first = verify(found[0]);
    const auto second = found.size() > 1 ? verify(found[1]) : std::nullopt;
    if (first && second) {
        const bool take_first = first->structure > second->structure ||
                                (first->agreement > second->agreement && first->structure >= second->structure);
        return take_first ? first : second;
    }
    return first ? first : second;
}

// A face without a look goes where the follower finds its box.
void follow_face(FaceTrack& face, const motion::Pyramid& previous, const motion::Pyramid& current, const Box& fbox,
                 float dt) {
    const motion::Followed f = motion::follow(previous, current, fbox, wide_radius);
    const Point m = f.found ? f.shift : Point{};
    blend_velocity(face.velocity, m, dt);
    face.pose.centre = add(face.pose.centre, m);
}

// Marks the face changed when the picture at its box is no longer found in the current frame.
void check_content(FaceTrack& face, const motion::Pyramid& previous, const motion::Pyramid& current, const Box& fbox,
                 float dt, std::uint64_t frame) {
    if (previous.empty() || previous.levels[0].width != current.levels[0].width ||
        previous.levels[0].height != current.levels[0].height) {
        return;
    }
    const auto& l0 = current.levels[0];
    const auto r = motion::to_level(fbox, 4, static_cast<std::int32_t>(l0.width), static_cast<std::int32_t>(l0.height));
    if (r && content_changed(previous.levels[0], l0, *r, face.velocity, dt)) {
        face.changed = true;
        face.changed_frame = frame;
    }
}

// Times the resize search and runs it when the face's alignment has not been accepted for a
// while; a size it finds replaces the alignment. True when it did.
bool try_resize(FaceTrack& face, const motion::Pyramid& current, std::optional<motion::Aligned>& a,
            const motion::Sim& prediction, bool weak, float dt) {
    if (firm(a)) {
        face.resize_timer = 0;
        face.resize_wait = first_resize_wait;
    } else {
        face.resize_timer += dt;
    }
    if (weak || face.gone || !(face.resize_timer >= face.resize_wait)) return false;
    face.resize_timer = 0;
    const motion::Template& t = face.look->templ;
    if (!current.empty() && t.samples[0].size() >= 256 && t.spread >= 6) {
        if (auto r = resize_search(t, current, a, prediction)) {
            face.resize_wait = first_resize_wait;
            a = r;
            return true;
        }
    }
    face.resize_wait = std::min(2 * face.resize_wait, 1.0f);
    return false;
}

void fail_alignment(FaceTrack& face, float dt) {
    bump(face.failures);
    face.loose_time += dt;
    face.armed = false;
    face.velocity = scaled(face.velocity, 0.5f);
    face.rates = {};
    face.fit_age = aged(face.fit_age, dt);
    face.pose_age = aged(face.pose_age, dt);
}

// The angle of a face's look held within 0.35 radians of the roll the face is held near.
float held_angle(const FaceTrack& face, float angle) {
    constexpr float max_roll = 0.35f;
    const float roll = wrap(angle_of(face.look->reference.along) + angle - face.upright);
    if (std::abs(roll) > max_roll) angle -= roll - std::clamp(roll, -max_roll, max_roll);
    return angle;
}

// Samples the face's velocity, and with a full fit its rates of scale and turn, from the look's
// old pose to its new one; a changed or resized face starts them over.
void sample_motion(FaceTrack& face, const motion::Sim& old, const motion::Sim& now, bool full, bool resized, float dt) {
    if (face.changed || resized) {
        face.velocity = {};
        face.rates = {};
        face.fit_age = full ? 0 : aged(face.fit_age, dt);
        return;
    }
    if (const auto v = rate(sub({now.x, now.y}, {old.x, old.y}), face.pose_age + dt)) {
        face.velocity = face.failures > 0 ? *v : mean(*v, face.velocity);
    }
    if (!full) {
        face.rates = {};
        face.fit_age = aged(face.fit_age, dt);
        return;
    }
    const float span = face.fit_age + dt;
    if (span > 0 && old.scale > 0 && now.scale > 0) {
        const Rates sample{std::log(now.scale / old.scale) / span, wrap(now.angle - old.angle) / span};
        if (std::isfinite(sample.scale_rate) && std::isfinite(sample.turn_rate)) {
            face.rates = {0.5f * sample.scale_rate + 0.5f * face.rates.scale_rate,
                          0.5f * sample.turn_rate + 0.5f * face.rates.turn_rate};
        }
    }
    face.fit_age = 0;
}

// Moves a face by an alignment of its look (full: with its scale and angle; solid: good enough
// to arm the change test); a firm full fit that changed the size a quarter cuts a new look.
void take_aligned(FaceTrack& face, const motion::Aligned& a, bool full, bool solid, bool resized, float dt,
                  std::uint64_t frame, const motion::Pyramid& current) {
    constexpr float retake_log_scale = 0.22314355f;  // ln 1.25
    Look& look = *face.look;
    const motion::Sim old = look.pose;
    const motion::Sim now{a.sim.x, a.sim.y, full ? a.sim.scale : old.scale,
                          held_angle(face, full ? a.sim.angle : old.angle)};
    sample_motion(face, old, now, full, resized, dt);
    face.pose_age = 0;
    look.pose = now;
    face.pose = carry(look.reference, look.pose, look.templ.centre);

    if (face.changed) face.reacquired_frame = frame;
    face.failures = 0;
    face.changed = false;
    face.gone = false;
    face.armed = solid;
    face.loose_time = solid ? 0 : face.loose_time + dt;

    if (full && a.agreement >= firm_quality && std::abs(std::log(now.scale)) >= retake_log_scale) {
        if (auto t = current.cut_template(face_box(face))) {
            face.look = Look{std::move(*t), motion::identity_sim, face.pose};
        }
    }
}

}  // namespace

void Tracker::advance(const motion::Pyramid& previous, const motion::Pyramid& current, float dt) {
    // A clock that went backwards or a step that is not a number counts as no time.
    if (!(dt > 0) || !std::isfinite(dt)) dt = 0;
    for (Track& t : tracks) t.step = 0;
    for (FaceTrack& f : faces) f.step = 0;
    if (dt > 0.15f) {
        for (Track& t : tracks) t.velocity = {};
        for (FaceTrack& f : faces) {
            f.velocity = {};
            f.rates = {};
        }
    }
    ++frame;
    time += std::max(dt, 0.001f);
    history.push_back({frame, time});
    if (history.size() > ring_size) history.pop_front();

    motion::Shifts measured = motion::strip_shift(previous, current, last_shifts);
    shifts.push_back({frame, measured});
    if (shifts.size() > ring_size) shifts.pop_front();

    if (measured.strip_width > 0) {
        for (Gone& g : gone) {
            const auto s = measured.shift_at(centre_of(g.box).x);
            if (s && moved_with(previous, current, centred_box(g.box), *s)) g.box = moved(g.box, *s);
        }
    }
    for (Track& t : tracks) advance_part(t, previous, current, measured, dt);
    last_shifts = std::move(measured);
    for (FaceTrack& f : faces) advance_face(f, previous, current, dt);
}

void Tracker::advance_part(Track& t, const motion::Pyramid& previous, const motion::Pyramid& current,
                           const motion::Shifts& now_shifts, float dt) {
    const Box region = centred_box(t.box);
    const ShiftTest test = shift_test(t, region, previous, current, now_shifts);
    const bool carried = t.shift_carried;
    t.shift_carried = false;
    if (!test.shifted && carried) t.velocity = {};
    const Point predicted = scaled(t.velocity, dt);
    const Point half = scaled(predicted, 0.5f);

    if (usable(t.look)) {
        PartLook& look = *t.look;
        look.age += dt;
        const float span = t.pending_time + dt;
        const float frames = std::max(std::min(span, 1.0f) * 30, 1.0f);
        if (const auto r = align_look(look, current, predicted, test, frames)) {
            take_aligned(t, *r, test, span, dt, current);
        } else if (test.shifted && t.shift_consistent) {
            gather(t, test.shift, span);
            ride_shift(t, test.shift, dt);
        } else {
            gather(t, half, span);
            coast(t, half, dt, motion::follow(previous, current, region, wide_radius).change);
        }
        return;
    }
    // Content that kept scrolling, or that measurably moved with the scroll, is carried by it.
    if (test.shifted && (carried || measured_moving(previous, current, region, test.shift))) {
        ride_shift(t, test.shift, dt);
        return;
    }
    const motion::Followed f = motion::follow(previous, current, region, wide_radius);
    if (!f.found) {
        coast(t, half, dt, f.change);
        return;
    }
    blend_velocity(t.velocity, f.shift, dt);
    t.box = moved(t.box, f.shift);
    not_aligned(t, dt, f.change);
}

void Tracker::advance_face(FaceTrack& face, const motion::Pyramid& previous, const motion::Pyramid& current,
                           float dt) {
    const Box fbox = face_box(face);
    if (!face.look) {
        follow_face(face, previous, current, fbox, dt);
        return;
    }
    const Look& look = *face.look;
    const motion::Sim prediction{look.pose.x + face.velocity.x * dt, look.pose.y + face.velocity.y * dt,
                                 look.pose.scale * std::exp(face.rates.scale_rate * dt),
                                 look.pose.angle + face.rates.turn_rate * dt};
    std::optional<motion::Aligned> a = motion::align(look.templ, current, prediction,
                                                     face.failures > 0 ? lost_radius : wide_radius, 1,
                                                     30 * (face.fit_age + dt));
    const bool weak = accepted(a);
    if ((!a || a->structure < some_structure) && face.armed) check_content(face, previous, current, fbox, dt, frame);
    const bool resized = try_resize(face, current, a, prediction, weak, dt);

    const bool fails =
        !resized && (!a || a->agreement < accepted_agreement || (face.changed && a->structure < accepted_structure));
    if (fails) {
        fail_alignment(face, dt);
        return;
    }
    const bool full = resized || (a->fitted && accepted(*a));
    take_aligned(face, *a, full, weak || resized, resized, dt, frame, current);
}

bool Tracker::holding_unseen() const {
    for (const Track& t : tracks) {
        if (!t.visible) continue;
        if (missed_cycles(t, upright_period, turned_period) >= 1 || (t.changed && t.misses > 0)) return true;
    }
    for (const FaceTrack& f : faces) {
        if (f.visible && f.misses > 0 && !mesh_holds(f)) return true;
    }
    return false;
}

}  // namespace tracker
