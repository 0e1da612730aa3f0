// Reading one candidate face: the finder's face or the reader's faces over four quarter
// turns, each confirmed by the face mesh when the budget allows, else the best face's points.
#include <algorithm>
#include <array>
#include <cmath>

#include "vision/faces/faces.hpp"

namespace vision::faces {

namespace {

// Settles one candidate face by trying sources in turn and stopping at the first that the mesh
// confirms. The face already found at the spot goes first; then a square around the spot is
// searched at four quarter turns, and the fitting faces go to the mesh in rank order. If none is
// confirmed, the best-ranked face can still supply a layout from its own points when its score is
// high enough. The budgets are lowered in place along the way, and an unexamined result tells the
// caller that the reading was not completed for lack of budget.
constexpr float cos25 = 0.90630776f;
// Tips close calls towards the unturned face: 0.78 unturned ranks as 0.83 and beats 0.82 from
// another turn.
constexpr float turn0_bonus = 0.05f;

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mid(Point a, Point b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }
float length(Point v) { return std::hypot(v.x, v.y); }
float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

float ranked(float score, Rotation turn) { return score + (turn.turns == 0 ? turn0_bonus : 0.0f); }

// A face's eye line as a reference for `agrees`.
struct Reference {
    Point centre;
    Point along;
    float eye_distance = 0.0f;
};

Reference reference_of(const Face& face) {
    const Point d = minus(face.left_eye, face.right_eye);
    const float dist = length(d);
    // Coinciding eyes give a zero direction, whose dot product of 0 stays below `cos25`, so such a
    // reference agrees with nothing.
    const Point along = dist > 0.0f ? Point{d.x / dist, d.y / dist} : Point{0.0f, 0.0f};
    return {mid(face.right_eye, face.left_eye), along, dist};
}

bool agrees_with(const Face& face, const Reference& r) { return agrees(face, r.centre, r.along, r.eye_distance); }

// Clamps, sending a value that is not a number to the low bound.
float clamp_low(float value, float low, float high) {
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

}  // namespace

bool agrees(const Face& face, Point centre, Point along, float eye_distance) {
    const Point d = minus(face.left_eye, face.right_eye);
    const float dist = length(d);
    if (!(dist > 1.0f) || !std::isfinite(dist)) return false;
    // The allowed offset scales with the reference's eye distance, not the face's: 40 pixels allow
    // the midpoints to lie 14 apart.
    if (!(length(minus(centre, mid(face.right_eye, face.left_eye))) <= 0.35f * eye_distance)) return false;
    // With unit directions the dot product is the cosine of the angle between them, so eyes in
    // swapped order give about -1 and fail.
    if (!(dot(Point{d.x / dist, d.y / dist}, along) >= cos25)) return false;
    const float ratio = dist / std::max(eye_distance, 1.0f);
    return ratio >= 0.7f && ratio <= 1.4f;
}

bool fits(const Face& face, const Box& spot) {
    const Box& b = face.box;
    // Sizes of at least 1 keep the divisions below defined for an empty or inverted box.
    const float fw = std::max(b.right - b.left, 1.0f);
    const float fh = std::max(b.bottom - b.top, 1.0f);
    const float spot_area = std::max(spot.right - spot.left, 1.0f) * std::max(spot.bottom - spot.top, 1.0f);
    const float inter = std::max(std::min(b.right, spot.right) - std::max(b.left, spot.left), 0.0f) *
                        std::max(std::min(b.bottom, spot.bottom) - std::max(b.top, spot.top), 0.0f);
    // Measured against the smaller box, so one box inside the other always passes here and the
    // size test has to catch the mismatch: a 40 x 40 face in a 100 x 100 spot passes, then fails
    // at 0.16.
    if (!(inter >= 0.5f * std::min(fw * fh, spot_area))) return false;
    const float size = fw * fh / spot_area;
    if (!(size >= 0.25f && size <= 4.0f)) return false;

    const Point eye_line = minus(face.left_eye, face.right_eye);
    const float e = length(eye_line);
    // Eyes closer than 4 pixels count as 4 apart, which lets tiny faces through: a 20 pixel face
    // gets 0.2 and passes, a 30 pixel one gets 0.13 and fails.
    const float spacing = e < 0.001f ? 4.0f : std::max(e, 4.0f);
    const float m = std::max(fw, fh);
    const float spacing_ratio = spacing / m;
    if (!(spacing_ratio >= 0.2f && spacing_ratio <= 0.7f)) return false;
    float mouth_width = length(minus(face.mouth_left, face.mouth_right));
    if (mouth_width < 0.001f) mouth_width = 0.0f;
    if (!(mouth_width <= 1.3f * spacing)) return false;

    const Point u = e < 0.001f ? Point{1.0f, 0.0f} : Point{eye_line.x / e, eye_line.y / e};
    const Point v = minus(mid(face.mouth_right, face.mouth_left), mid(face.right_eye, face.left_eye));
    // The normal is flipped to the mouth's side, so the drop is the plain distance from the eye
    // line to the mouth's middle, whatever the face's turn. A drop of 40 in a 100 pixel box gives
    // 0.4.
    const Point n = v.x * u.y > v.y * u.x ? Point{u.y, -u.x} : Point{-u.y, u.x};
    const float drop = dot(v, n) / m;
    if (!(drop >= 0.25f && drop <= 0.85f)) return false;

    // Points may lie outside the face's own box by less than a fifth of its size: a box from 50 to
    // 150 accepts x between 30 and 170.
    const float gx = 0.2f * fw, gy = 0.2f * fh;
    for (const Point& p : {face.right_eye, face.left_eye, face.mouth_right, face.mouth_left}) {
        if (!(p.x > b.left - gx && p.x < b.right + gx && p.y > b.top - gy && p.y < b.bottom + gy)) return false;
    }
    return true;
}

resample::Rect search_square(const Box& spot, std::size_t width, std::size_t height) {
    float side = 1.6f * std::max(spot.right - spot.left, spot.bottom - spot.top);
    if (!(side >= 48.0f)) side = 48.0f;  // also when the box is not a number
    // The display cap comes after the 48 pixel minimum so that it wins on a display smaller than
    // that.
    side = std::min(side, static_cast<float>(std::min(width, height)));
    // Shifts the square inwards at an edge instead of shrinking it. A 40 pixel spot at 1880 to
    // 1920 on a 1920 wide display gives side 64 and a start of 1868, pulled back to 1856.
    const float x = clamp_low((spot.left + spot.right) * 0.5f - side * 0.5f, 0.0f, static_cast<float>(width) - side);
    const float y = clamp_low((spot.top + spot.bottom) * 0.5f - side * 0.5f, 0.0f, static_cast<float>(height) - side);
    const auto whole = [](float value) { return value > 0.0f ? static_cast<std::size_t>(value) : std::size_t{0}; };
    return {whole(x), whole(y), whole(side), whole(side)};
}

core::Result<NewFace> FaceReader::confirm(std::span<const resample::Source> sources, const Face& face,
                                          Budgets& budgets, std::size_t mesh_reserve) {
    // Three runs is the most one `read_new` of the mesh can take, so they must be free on top of
    // the reserve: a reserve of 2 needs 5 left. Otherwise, or without a mesh, the result stays
    // unexamined.
    if (!mesh || budgets.mesh_runs < mesh_reserve + 3) return NewFace{};
    const std::uint64_t before = mesh->runs;
    auto reading = mesh->read_new(sources, {face.right_eye, face.left_eye, mid(face.mouth_right, face.mouth_left)});
    if (!reading) return core::fail(std::move(reading.error()));
    // The cost depends on how early the mesh gave up, so it is taken from the run counter rather
    // than assumed.
    const std::uint64_t spent = mesh->runs - before;
    budgets.mesh_runs = spent >= budgets.mesh_runs ? 0 : budgets.mesh_runs - static_cast<std::size_t>(spent);
    NewFace result;
    result.examined = true;
    // A refused reading, or one that yields no layout, still counts as examined but keeps its
    // origin at none.
    if (*reading) {
        if (auto layout = face::Layout::read(**reading)) {
            result.layout = *layout;
            result.origin = Origin::mesh;
        }
    }
    return result;
}

core::Result<NewFace> FaceReader::read_new(landmarks::Landmarks& landmarks, std::span<const resample::Source> sources,
                                           std::size_t width, std::size_t height, const Spot& spot, Budgets& budgets,
                                           std::size_t mesh_reserve, std::size_t reader_reserve,
                                           const std::optional<face::Layout>& pose) {
    const auto agrees_pose = [&](const Face& f) {
        return pose && agrees(f, pose->centre, pose->along, pose->eye_distance);
    };
    // A face that matches the given pose is not sent to the mesh; it can still serve as the
    // fallback at the end.
    if (spot.found && !agrees_pose(spot.found->first)) {
        auto confirmed = confirm(sources, spot.found->first, budgets, mesh_reserve);
        if (!confirmed) return confirmed;
        if (confirmed->origin == Origin::mesh) return confirmed;
    }

    // The mesh budget is tested again because the attempt above may have used it: with 3 runs and
    // no reserve, one spent run leaves 2 and ends the reading here. Without a mesh only the reader
    // budget counts.
    if (budgets.reader_runs <= reader_reserve || (mesh && budgets.mesh_runs < mesh_reserve + 3)) return NewFace{};
    // One unit pays for the whole search, all four turns together.
    budgets.reader_runs -= 1;
    if (sources.empty()) return core::fail("the face reader was given no screen level");

    const resample::Rect rect = search_square(spot.box, width, height);
    std::vector<discover::Found> candidates;
    // This order also settles ties, since the stable sort below keeps equal ranks as they were
    // found.
    for (const std::uint8_t turns : {0, 1, 3, 2}) {
        std::size_t level = 0;
        for (std::size_t i = sources.size(); i-- > 0;) {
            if (sources[i].factor != 0 && rect.width / sources[i].factor >= landmarks.size) {
                level = i;
                break;
            }
        }
        auto found = landmarks.detect(sources[level], rect, 0.5f, Rotation{turns});
        if (!found) return core::fail(std::move(found.error()));
        // Keeps only the first fitting face of each turn, so at most four candidates go on.
        const auto fitting = std::ranges::find_if(*found, [&](const Face& f) { return fits(f, spot.box); });
        if (fitting != found->end()) candidates.emplace_back(*fitting, Rotation{turns});
    }
    std::ranges::stable_sort(candidates, [](const discover::Found& a, const discover::Found& b) {
        return ranked(a.first.score, a.second) > ranked(b.first.score, b.second);
    });

    for (const discover::Found& candidate : candidates) {
        if (agrees_pose(candidate.first)) continue;
        // The spot's own face was dealt with above, so a candidate on the same eyes would only
        // spend mesh runs on it again.
        if (spot.found && agrees_with(spot.found->first, reference_of(candidate.first))) continue;
        // When the budget runs out here, `confirm` comes back empty and the loop still falls
        // through to the fallback.
        auto confirmed = confirm(sources, candidate.first, budgets, mesh_reserve);
        if (!confirmed) return confirmed;
        if (confirmed->origin == Origin::mesh) return confirmed;
    }

    NewFace result;
    result.examined = true;
    const discover::Found* best = nullptr;
    const auto consider = [&](const discover::Found& f) {
        // On equal rank the later face wins, so a candidate replaces the spot's own face, which is
        // considered first.
        if (!best || ranked(f.first.score, f.second) >= ranked(best->first.score, best->second)) best = &f;
    };
    if (spot.found) consider(*spot.found);
    for (const discover::Found& candidate : candidates) consider(candidate);
    // The bar applies to the plain score without the bonus: an unturned 0.78 ranks as 0.83 but
    // gives no layout.
    if (!best || !(best->first.score >= 0.8f)) return result;
    const Face& f = best->first;
    if (auto layout = face::Layout::typical({f.right_eye, f.left_eye}, {f.mouth_right, f.mouth_left})) {
        result.layout = *layout;
        result.origin = Origin::reader;
    }
    return result;
}

}  // namespace vision::faces
