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

constexpr float ln_1_15 = 0.13976194f;
constexpr float ln_2 = 0.69314718f;

// A velocity sample of `moved` over `seconds`; nothing over no time at all, so that a
// repeated frame never makes a velocity endless.
std::optional<Point> rate(Point moved, float seconds) {
    if (!(seconds > 0)) return std::nullopt;
    const Point v{moved.x / seconds, moved.y / seconds};
    if (!finite(v)) return std::nullopt;
    return v;
}

void blend_velocity(Point& velocity, Point moved, float seconds, float keep) {
    if (const auto v = rate(moved, seconds)) velocity = add(scaled(velocity, keep), scaled(*v, 1 - keep));
}

// Whether the region at `box` moved with the strip shift: not measurable counts as moved.
bool moved_with(const motion::Pyramid& previous, const motion::Pyramid& current, const Box& box, Point shift) {
    const motion::RegionDiff r = motion::region_diffs(previous, current, box, shift.x, shift.y);
    return r.status == 0 || (r.status == 1 && r.still >= 0.7f * r.moved);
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
    bool shifted = false;
    Point shift;
    if (now_shifts.strip_width > 0) {
        if (const auto s = now_shifts.shift_at(centre_of(t.box).x)) {
            shift = *s;
            shifted = moved_with(previous, current, region, shift);
        }
    }
    const bool carried = t.shift_carried;
    t.shift_carried = false;
    if (!shifted && carried) t.velocity = {};
    const Point predicted = scaled(t.velocity, dt);
    const Point half = scaled(predicted, 0.5f);

    auto ride_shift = [&] {
        t.box = moved(t.box, shift);
        blend_velocity(t.velocity, shift, dt, 0.5f);
        t.unsure = 0;
        t.unverified += dt;
        t.look_led = false;
        t.shift_carried = true;
    };

    if (usable(t.look)) {
        PartLook& look = *t.look;
        look.age += dt;
        const float span = t.pending_time + dt;
        const float frames = std::max(std::min(span, 1.0f) * 30, 1.0f);
        const motion::Sim prior{look.pose.x + predicted.x, look.pose.y + predicted.y, look.pose.scale, look.pose.angle};
        auto acceptable = [&](const std::optional<motion::Aligned>& a) {
            if (!a) return false;
            return look.strong ? (a->agreement >= 0.35f && a->structure >= 0.4f) : firm(*a);
        };
        std::optional<motion::Aligned> taken;
        const auto a1 = motion::align(look.templ, current, prior, 24, 1, frames);
        if (acceptable(a1) && firm(*a1)) taken = a1;
        if (!taken && shifted) {
            const motion::Sim by_shift{look.pose.x + shift.x, look.pose.y + shift.y, look.pose.scale, look.pose.angle};
            const auto a2 = motion::align(look.templ, current, by_shift, 24, 1, frames);
            if (a2 && firm(*a2)) taken = a2;
        }
        if (!taken) {
            const auto a3 = motion::align(look.templ, current, prior, 96, 1, frames);
            const bool ok1 = acceptable(a1), ok3 = acceptable(a3);
            if (ok1 && ok3) {
                const bool third = a3->structure > a1->structure ||
                                   (a3->structure == a1->structure && a3->agreement > a1->agreement);
                taken = third ? a3 : a1;
            } else if (ok1) {
                taken = a1;
            } else if (ok3) {
                taken = a3;
            }
        }
        if (taken) {
            const motion::Aligned& r = *taken;
            const Point d{r.sim.x - look.pose.x, r.sim.y - look.pose.y};
            look.pose = {r.sim.x, r.sim.y, r.fitted ? r.sim.scale : look.pose.scale,
                         r.fitted ? r.sim.angle : look.pose.angle};
            const bool is_firm = firm(r);
            look.strong = look.strong || is_firm;
            t.unverified = is_firm ? 0 : t.unverified + dt;
            t.box = moved(t.box, d);
            const float limit = std::min(0.5f * std::max(std::abs(shift.x), std::abs(shift.y)), 8.0f);
            t.shift_consistent = shifted && std::abs(d.x - shift.x) <= limit && std::abs(d.y - shift.y) <= limit;
            if (const auto v = rate(add(d, t.pending), span)) {
                t.velocity = t.look_led ? add(scaled(*v, 0.5f), scaled(t.velocity, 0.5f)) : *v;
            }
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
            return;
        }
        if (shifted && t.shift_consistent) {
            look.pose.x += shift.x;
            look.pose.y += shift.y;
            t.box = moved(t.box, shift);
            blend_velocity(t.velocity, shift, dt, 0.5f);
            t.pending = add(t.pending, shift);
            t.pending_time = span;
            t.look_led = false;
            t.unverified += dt;
            t.shift_carried = true;
            t.unsure = 0;
            return;
        }
        const motion::Followed f = motion::follow(previous, current, region, 96);
        look.pose.x += half.x;
        look.pose.y += half.y;
        t.box = moved(t.box, half);
        t.velocity = scaled(t.velocity, 0.6f);
        t.pending = add(t.pending, half);
        t.pending_time = span;
        t.look_led = false;
        t.unverified += dt;
        apply_verdict(t, f.change);
        return;
    }

    if (shifted && carried) {
        ride_shift();
        return;
    }
    if (shifted) {
        const motion::RegionDiff r = motion::region_diffs(previous, current, region, shift.x, shift.y);
        if (r.status == 1 && r.moved < 0.7f * r.still) {
            ride_shift();
            return;
        }
    }
    const motion::Followed f = motion::follow(previous, current, region, 96);
    apply_verdict(t, f.change);
    t.look_led = false;
    t.unverified += dt;
    if (f.found) {
        blend_velocity(t.velocity, f.shift, dt, 0.5f);
        t.box = moved(t.box, f.shift);
    } else {
        t.velocity = scaled(t.velocity, 0.6f);
        t.box = moved(t.box, half);
    }
}

void Tracker::advance_face(FaceTrack& face, const motion::Pyramid& previous, const motion::Pyramid& current,
                           float dt) {
    const Box fbox = face_box(face.pose, face.eyes, face.mouth);
    if (!face.look) {
        const motion::Followed f = motion::follow(previous, current, fbox, 96);
        const Point m = f.found ? f.shift : Point{};
        blend_velocity(face.velocity, m, dt, 0.5f);
        face.pose.centre = add(face.pose.centre, m);
        return;
    }
    Look& look = *face.look;
    const motion::Sim prediction{look.pose.x + face.velocity.x * dt, look.pose.y + face.velocity.y * dt,
                                 look.pose.scale * std::exp(face.rates.scale_rate * dt),
                                 look.pose.angle + face.rates.turn_rate * dt};
    std::optional<motion::Aligned> a = motion::align(look.templ, current, prediction, face.failures > 0 ? 192.0f : 96.0f,
                                                     1, 30 * (face.fit_age + dt));
    const bool weak = a && a->agreement >= 0.35f && a->structure >= 0.4f;

    if ((!a || a->structure < 0.2f) && face.armed && !previous.empty() &&
        previous.levels[0].width == current.levels[0].width && previous.levels[0].height == current.levels[0].height) {
        const auto& l0 = current.levels[0];
        if (const auto r = motion::to_level(fbox, 4, static_cast<std::int32_t>(l0.width),
                                            static_cast<std::int32_t>(l0.height))) {
            if (content_changed(previous.levels[0], l0, *r, face.velocity, dt)) {
                face.changed = true;
                face.changed_frame = frame;
            }
        }
    }

    bool resized = false;
    if (a && firm(*a)) {
        face.resize_timer = 0;
        face.resize_wait = 0.06f;
    } else {
        face.resize_timer += dt;
    }
    if (!weak && !face.gone && face.resize_timer >= face.resize_wait) {
        face.resize_timer = 0;
        const motion::Template& t = look.templ;
        if (!current.empty() && t.samples[0].size() >= 256 && t.spread >= 6) {
            if (auto r = resize_search(t, current, a, prediction)) {
                face.resize_wait = 0.06f;
                a = r;
                resized = true;
            } else {
                face.resize_wait = std::min(2 * face.resize_wait, 1.0f);
            }
        } else {
            face.resize_wait = std::min(2 * face.resize_wait, 1.0f);
        }
    }

    const bool fails = !resized && (!a || a->agreement < 0.35f || (face.changed && a->structure < 0.4f));
    if (fails) {
        bump(face.failures);
        face.loose_time += dt;
        face.armed = false;
        face.velocity = scaled(face.velocity, 0.5f);
        face.rates = {};
        face.fit_age = std::min(face.fit_age + dt, 1.0f);
        face.pose_age = std::min(face.pose_age + dt, 1.0f);
        return;
    }
    const bool solid = weak || resized;
    const bool full = resized || (a->fitted && a->agreement >= 0.35f && a->structure >= 0.4f);
    const motion::Sim old = look.pose;
    float scale = full ? a->sim.scale : old.scale;
    float angle = full ? a->sim.angle : old.angle;
    const Point xy{a->sim.x, a->sim.y};

    const float roll = wrap(angle_of(look.reference.along) + angle - face.upright);
    if (std::abs(roll) > 0.35f) angle -= roll - std::clamp(roll, -0.35f, 0.35f);

    if (face.changed || resized) {
        face.velocity = {};
        face.rates = {};
        face.fit_age = full ? 0 : std::min(face.fit_age + dt, 1.0f);
    } else {
        if (const auto v = rate(sub(xy, {old.x, old.y}), face.pose_age + dt)) {
            face.velocity = face.failures > 0 ? *v : add(scaled(*v, 0.5f), scaled(face.velocity, 0.5f));
        }
        if (full) {
            const float span = face.fit_age + dt;
            if (span > 0 && old.scale > 0 && scale > 0) {
                const Rates sample{std::log(scale / old.scale) / span, wrap(angle - old.angle) / span};
                if (std::isfinite(sample.scale_rate) && std::isfinite(sample.turn_rate)) {
                    face.rates = {0.5f * sample.scale_rate + 0.5f * face.rates.scale_rate,
                                  0.5f * sample.turn_rate + 0.5f * face.rates.turn_rate};
                }
            }
            face.fit_age = 0;
        } else {
            face.rates = {};
            face.fit_age = std::min(face.fit_age + dt, 1.0f);
        }
    }
    face.pose_age = 0;
    look.pose = {xy.x, xy.y, scale, angle};
    const Point c = look.templ.centre;
    face.pose.centre = add(add(c, xy), scaled(rotated(sub(look.reference.centre, c), angle), scale));
    face.pose.along = rotated(look.reference.along, angle);
    face.pose.across = rotated(look.reference.across, angle);
    face.pose.scale = look.reference.scale * scale;

    if (face.changed) face.reacquired_frame = frame;
    face.failures = 0;
    face.changed = false;
    face.gone = false;
    face.armed = solid;
    face.loose_time = solid ? 0 : face.loose_time + dt;

    if (full && a->agreement >= 0.9f && std::abs(std::log(scale)) >= 0.22314355f) {
        if (auto t = current.cut_template(face_box(face.pose, face.eyes, face.mouth))) {
            face.look = Look{std::move(*t), motion::identity_sim, face.pose};
        }
    }
}

bool Tracker::holding_unseen() const {
    for (const Track& t : tracks) {
        if (!t.visible) continue;
        const bool cycled = t.upright_misses / std::max(upright_period, 1u) >= 1 &&
                            t.turned_misses / std::max(turned_period, 1u) >= 1;
        if (cycled || (t.changed && t.misses > 0)) return true;
    }
    for (const FaceTrack& f : faces) {
        if (!f.visible || f.misses == 0) continue;
        if (!f.meshed || f.gone || f.failures > 0 || (!f.armed && f.loose_time + f.step > 1.0f) || !f.look) return true;
    }
    return false;
}

}  // namespace tracker
