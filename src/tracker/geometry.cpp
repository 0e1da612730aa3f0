// Overlap of boxes, part looks, and the geometry of face poses.
#include <cmath>
#include <numbers>

#include "tracker/detail.hpp"
#include "tracker/tracker.hpp"

namespace tracker {

using namespace detail;

// Measures how boxes and faces relate, for the merge steps and the face tracks. cover divides the
// shared area by the smaller box's area, so a 10x10 box inside a 100x100 one scores 1, and the
// merge thresholds compare against that. same_face builds on it by turning layouts into poses and
// poses into boxes.
float cover(const Box& a, const Box& b) {
    // A box with an undefined edge overlaps nothing.
    for (float v : {a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom}) {
        if (std::isnan(v)) return 0;
    }
    const float iw = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float ih = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (!(iw > 0 && ih > 0)) return 0;
    const float smaller = std::min(width_of(a) * height_of(a), width_of(b) * height_of(b));
    if (!(smaller > 0)) return 0;
    return iw * ih / smaller;
}

bool usable(const std::optional<PartLook>& look) {
    return look && look->templ.spread >= 6 && look->templ.textured >= 3;
}

std::optional<PartLook> part_look(const motion::Pyramid& pyramid, const Box& box) {
    const float w = width_of(box), h = height_of(box);
    // Trims 15% from each side, so a box 100 wide is sampled over its middle 70.
    const Box inner{box.left + 0.15f * w, box.top + 0.15f * h, box.right - 0.15f * w, box.bottom - 0.15f * h};
    std::optional<motion::Template> templ = pyramid.cut_template(inner);
    bool is_inner = true;
    // Too few samples fall back to a centred box; is_inner then stays false, which keeps
    // update_matched from letting this look lead.
    if (!templ || templ->samples[0].size() < 64) {
        templ = pyramid.cut_template(centred_box(box));
        is_inner = false;
    }
    if (!templ) return std::nullopt;
    return PartLook{std::move(*templ), motion::identity_sim, 0, is_inner, false};
}

Box face_box(const FacePose& pose, const FaceBox& eyes, const FaceBox& mouth) {
    // Box edges are in units of pose.scale: eyes.top -0.4 and mouth.bottom 1.2 give m 0.4, so at
    // scale 50 the centre moves 20 along across.
    const float m = (eyes.top + mouth.bottom) / 2;
    const Point c = add(pose.centre, scaled(pose.across, pose.scale * m));
    const float half = 1.1f * pose.scale;
    return around(c, half, half);
}

vision::face::Layout layout_of(const FacePose& pose, const FaceBox& eyes, const FaceBox& mouth) {
    return {to_face_point(pose.centre), to_face_point(pose.along), to_face_point(pose.across), pose.scale, eyes,
            mouth};
}

FacePose pose_of(const vision::face::Layout& layout) {
    return {to_point(layout.centre), to_point(layout.along), to_point(layout.across), layout.eye_distance};
}

FacePose carry(const FacePose& pose, const motion::Sim& sim, Point pivot) {
    FacePose out;
    // Turns and scales about the pivot, then shifts: pivot (100,100), centre (110,100), scale 2,
    // no turn and shift (5,0) give (125,100).
    out.centre = add(add(pivot, {sim.x, sim.y}), scaled(rotated(sub(pose.centre, pivot), sim.angle), sim.scale));
    out.along = rotated(pose.along, sim.angle);
    out.across = rotated(pose.across, sim.angle);
    out.scale = sim.scale * pose.scale;
    return out;
}

float wrap(float angle) {
    constexpr float pi = std::numbers::pi_v<float>;
    float r = std::fmod(angle + pi, 2 * pi);
    // fmod keeps the sign of its input, so negative remainders are lifted first; 3pi/2 comes out
    // as -pi/2.
    if (r < 0) r += 2 * pi;
    return r - pi;
}

bool same_face(const vision::face::Layout& a, const vision::face::Layout& b, bool boxes_allowed) {
    const float distance = length(sub(to_point(a.centre), to_point(b.centre)));
    // The smaller eye distance sets the limit: 40 and 60 allow centres 20 apart.
    if (distance <= 0.5f * std::max(std::min(a.eye_distance, b.eye_distance), 1.0f) &&
        alike_in_size(a.eye_distance, b.eye_distance)) {
        return true;
    }
    // This route skips the size test, so a small face inside a large one can match.
    return boxes_allowed && cover(face_box(pose_of(a), a.eyes, a.mouth), face_box(pose_of(b), b.eyes, b.mouth)) >= 0.6f;
}

}  // namespace tracker
