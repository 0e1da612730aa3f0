// The two face layout constructors over a shared face frame.
#include "vision/face/face.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace vision::face {

namespace {

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}; }

Point mean(const std::vector<Point>& points) {
    Point sum;
    for (const Point& p : points) sum = sum + p;
    // An empty list is divided by 1, which avoids a division by zero.
    const float count = points.empty() ? 1.0f : static_cast<float>(points.size());
    return {sum.x / count, sum.y / count};
}

bool finite(const FaceBox& b) {
    return std::isfinite(b.left) && std::isfinite(b.right) && std::isfinite(b.top) && std::isfinite(b.bottom);
}

// The layout's frame (centre, axes, eye distance) from two eyes and a mouth point; nothing
// when the eyes are not more than 1 pixel apart.
std::optional<Layout> frame(Point e1, Point e2, Point m) {
    const Point d = e2 - e1;
    const float dist = std::hypot(d.x, d.y);
    // The negated comparison also refuses a not-a-number distance; infinity needs its own test.
    // Everything later divides by `dist`.
    if (!(dist > 1.0f) || !std::isfinite(dist)) return std::nullopt;
    Layout layout;
    layout.centre = midpoint(e1, e2);
    layout.along = {d.x / dist, d.y / dist};
    layout.eye_distance = dist;
    // This is the mouth's offset projected on the first of the two perpendiculars, so its sign
    // tells which one points to the mouth. Eyes at (0, 0) and (10, 0) with a mouth at (5, 8) give
    // -8, so the second, (0, 1), is taken. An upside-down face thus still has its mouth at
    // positive s.
    const float cross = (m.x - layout.centre.x) * layout.along.y - (m.y - layout.centre.y) * layout.along.x;
    layout.across = cross > 0.0f ? Point{layout.along.y, -layout.along.x} : Point{-layout.along.y, layout.along.x};
    return layout;
}

// Projects the offset from the eye midpoint on both axes and scales it by the eye distance. In a
// frame with eyes at (0, 0) and (10, 0), the point (5, 8) becomes (0, 0.8).
Point face_coordinates(const Layout& layout, Point p) {
    const Point v = p - layout.centre;
    return {dot(v, layout.along) / layout.eye_distance, dot(v, layout.across) / layout.eye_distance};
}

// The smallest box around the points in face coordinates, not-a-number values left out; an
// empty set gives a box whose left is beyond its right.
FaceBox bounds(const Layout& layout, std::initializer_list<const std::vector<Point>*> lists) {
    // Starts inverted, so the first usable point sets both sides of each axis.
    FaceBox box{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
    for (const auto* list : lists) {
        for (const Point& p : *list) {
            const Point f = face_coordinates(layout, p);
            if (!std::isnan(f.x)) {
                box.left = std::min(box.left, f.x);
                box.right = std::max(box.right, f.x);
            }
            if (!std::isnan(f.y)) {
                box.top = std::min(box.top, f.y);
                box.bottom = std::max(box.bottom, f.y);
            }
        }
    }
    return box;
}

}  // namespace

std::optional<Layout> Layout::typical(const std::pair<Point, Point>& eyes, const std::pair<Point, Point>& mouth) {
    auto layout = frame(eyes.first, eyes.second, midpoint(mouth.first, mouth.second));
    if (!layout) return std::nullopt;
    const Point right = face_coordinates(*layout, mouth.first);
    const Point left = face_coordinates(*layout, mouth.second);
    // The floor of 0.3 keeps the box at least 0.8 wide with its margins, even when the corners
    // nearly coincide, as in a face seen from the side.
    const float half = std::max(std::fabs(right.x - left.x) * 0.5f, 0.3f);
    const float tm = (right.x + left.x) * 0.5f;
    const float sm = (right.y + left.y) * 0.5f;
    // Corners at t = -0.4 and 0.4 on s = 1.1 give a box from -0.5 to 0.5 and from 0.92 to 1.34,
    // reaching further past the mouth than towards the eyes.
    layout->mouth = {tm - half - 0.1f, tm + half + 0.1f, sm - 0.18f, sm + 0.24f};
    layout->eyes = {-0.85f, 0.85f, -0.22f, 0.20f};
    const FaceBox& m = layout->mouth;
    // The limit of 0.2 is the eye box's bottom, so the two boxes cannot overlap. With the margins
    // above, the corners' middle must lie between about s = 0.38 and 2.76.
    if (!finite(m) || !(m.left < m.right) || !(m.top < m.bottom) || !(m.top > 0.2f) || !(m.bottom < 3.0f)) {
        return std::nullopt;
    }
    return layout;
}

std::optional<Layout> Layout::read(const facemesh::Reading& reading) {
    // The right eye goes first, as in `typical`, so that `along` points the same way in both
    // layouts.
    auto layout = frame(mean(reading.right_eye), mean(reading.left_eye), mean(reading.lips));
    if (!layout) return std::nullopt;
    const FaceBox eyes = bounds(*layout, {&reading.right_eye, &reading.left_eye});
    const FaceBox lips = bounds(*layout, {&reading.lips});
    // The margin is widest above the eyes, 0.12 against 0.08 on the other sides.
    layout->eyes = {eyes.left - 0.08f, eyes.right + 0.08f, eyes.top - 0.12f, eyes.bottom + 0.08f};
    layout->mouth = {lips.left - 0.08f, lips.right + 0.08f, lips.top - 0.08f, lips.bottom + 0.08f};
    const FaceBox& e = layout->eyes;
    const FaceBox& m = layout->mouth;
    // An outline without usable points leaves its box inverted, which the left and right
    // comparison refuses. The mouth must start strictly below the padded eye box, not merely below
    // the eye outline.
    const bool usable = e.left < e.right && e.top < e.bottom && m.left < m.right && m.top < m.bottom &&
                        m.top > e.bottom && e.right - e.left < 4.0f && m.bottom < 3.0f && finite(e) && finite(m);
    if (!usable) return std::nullopt;
    return layout;
}

}  // namespace vision::face
