// Reading a face with the face mesh: the crop frame, the bilinear crop sampling, the decoding
// of the outlines and the trust and stability tests.
#include "vision/facemesh/facemesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

namespace vision::facemesh {

namespace {

// Reads a face by laying a square over its eyes and mouth, sampling that square from a reduced
// screen level into the model's input, and mapping the model's landmarks back to display pixels
// through the same square. One run on a given square is the base step; reading a face once uses it
// directly, while a new face goes through spacing, trust and turned-crop checks that can take up
// to three runs. Every run overwrites the shared input buffer and raises the run counter, so one
// object serves one reading at a time. Most tests are written so that a value that is not a number
// fails them.
constexpr std::size_t plane = input_side * input_side;
// The outlines index up to landmark 466, which reads values 1398 and 1399 of these 1434. Checking
// the output against this size is what keeps that unchecked indexing in range.
constexpr std::size_t landmark_values = 478 * 3;
constexpr std::array<std::int64_t, 4> input_shape = {1, 3, static_cast<std::int64_t>(input_side),
                                                     static_cast<std::int64_t>(input_side)};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(float k, Point a) { return {k * a.x, k * a.y}; }
float length(Point a) { return std::hypot(a.x, a.y); }
bool finite(Point a) { return std::isfinite(a.x) && std::isfinite(a.y); }

// An empty list averages to the origin rather than to a division by zero.
Point mean(const std::vector<Point>& points) {
    Point sum;
    for (const Point& p : points) sum = sum + p;
    const float count = points.empty() ? 1.0f : static_cast<float>(points.size());
    return {sum.x / count, sum.y / count};
}

// Rotates by an angle that carries the x axis towards the y axis: (1, 0) becomes (cos, sin).
// Giving both crop axes the same turn keeps them perpendicular and of unit length.
Point turn(Point v, float cos_a, float sin_a) { return {v.x * cos_a - v.y * sin_a, v.x * sin_a + v.y * cos_a}; }

// A float truncated towards zero into a size: negative and not-a-number give 0, and values
// beyond the type's range saturate instead of being undefined.
std::size_t truncate_size(float value) {
    if (!(value > 0.0f)) return 0;
    constexpr float limit = 18446744073709551616.0f;  // 2^64
    // The limit itself is already one past the largest 64-bit size, so equality has to saturate
    // too.
    if (value >= limit) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

// One colour byte of a level pixel, 0 outside the level.
struct Sampler {
    const resample::Source& level;

    float at(std::int64_t x, std::int64_t y, std::size_t channel) const {
        if (x < 0 || y < 0 || static_cast<std::size_t>(x) >= level.width ||
            static_cast<std::size_t>(y) >= level.height) {
            return 0.0f;
        }
        // Rows are packed without padding at four bytes per pixel; the fourth byte is never
        // sampled.
        const std::size_t index = (static_cast<std::size_t>(y) * level.width + static_cast<std::size_t>(x)) * 4;
        return static_cast<float>(level.pixels[index + channel]);
    }
};

// Maps model input coordinates, 0 to 256 on each axis, to the display. 128 lands on the centre;
// with a side of 512, x = 192 lies (0.75 - 0.5) * 512 = 128 pixels along the eye line.
Point to_display(const CropFrame& frame, float x, float y) {
    const float side = frame.side;
    return frame.centre + ((x / 256.0f - 0.5f) * side) * frame.along + ((y / 256.0f - 0.5f) * side) * frame.across;
}

}  // namespace

FaceMesh::FaceMesh(session::Session built, bool on_cpu)
    : session(std::move(built)), input(3 * plane, 0.0f), cpu(on_cpu) {}

std::optional<CropFrame> crop_frame(const Points& points) {
    const Point e1 = points.right_eye;
    const Point e2 = points.left_eye;
    const float dist = length(e2 - e1);
    // The negated comparison also rejects a distance that is not a number, and the division below
    // relies on the distance being above 1.
    if (!(dist > 1.0f) || !std::isfinite(dist)) return std::nullopt;
    const Point c = 0.5f * (e1 + e2);
    const Point along = (1.0f / dist) * (e2 - e1);
    const Point m = points.mouth - c;
    // Since `along` has unit length, this is the mouth's signed distance from the eye line. Eyes
    // at (100, 100) and (140, 100) with the mouth at (120, 140) give -40.
    const float cross = m.x * along.y - m.y * along.x;
    // Picks the perpendicular that points towards the mouth, so the crop's y axis runs from eyes
    // to mouth even for a tilted or mirrored face. In the example it is (0, 1).
    const Point across = cross > 0.0f ? Point{along.y, -along.x} : Point{-along.y, along.x};
    const float h = std::fabs(cross);
    // The larger of the two needs wins, so a long face is not cut off. For spacing 40 and drop 40
    // that is max(120, 96) = 120, and the centre moves 22 pixels towards the mouth, to (120, 122).
    float side = std::max(3.0f * dist, 2.4f * h);
    if (std::isnan(side)) side = 3.0f * dist;
    const Point centre = c + (0.55f * h) * across;
    // A mouth that is not a number can leave `side` intact, but it always spoils the centre and is
    // caught here.
    if (std::isinf(side) || !finite(centre)) return std::nullopt;
    return CropFrame{centre, along, across, side};
}

core::Result<std::size_t> choose_level(std::span<const resample::Source> sources, float side) {
    if (sources.empty()) return core::fail("there is no screen level to read", core::ErrorKind::invalid_data);
    // All levels are checked before one is picked, so a bad level fails the call even if it would
    // not have been read.
    for (const resample::Source& source : sources) {
        if (auto ok = source.check(); !ok) return core::fail(std::move(ok.error()));
    }
    const std::size_t pixels = truncate_size(side);
    // Walks from the coarsest level down. With factors 1, 2 and 4, a side of 1100 gives 1100 / 4 =
    // 275 and takes the last level; a side of 1000 gives only 250 there and takes factor 2.
    for (std::size_t i = sources.size(); i-- > 0;) {
        if (pixels / sources[i].factor >= input_side) return i;
    }
    return 0;
}

core::Result<Reading> FaceMesh::read_frame(std::span<const resample::Source> sources, const CropFrame& frame) {
    ++runs;
    const auto level_index = choose_level(sources, frame.side);
    if (!level_index) return core::fail(level_index.error());
    const resample::Source& level = sources[*level_index];
    const Sampler sampler{level};
    const float factor = static_cast<float>(level.factor);

    for (std::size_t r = 0; r < input_side; ++r) {
        // The half puts the sample in the middle of its input pixel, so the grid is symmetric
        // about the centre: for a side of 256 it runs from -127.5 to 127.5.
        const float v = ((static_cast<float>(r) + 0.5f) / 256.0f - 0.5f) * frame.side;
        for (std::size_t c = 0; c < input_side; ++c) {
            const float u = ((static_cast<float>(c) + 0.5f) / 256.0f - 0.5f) * frame.side;
            const Point p = frame.centre + u * frame.along + v * frame.across;
            // Level pixel i has its middle at i + 0.5, hence the shift back by a half. At factor
            // 4, display x = 10 gives 2.5 - 0.5 = 2, exactly level pixel 2, which covers 8 to 12.
            const Point q = {p.x / factor - 0.5f, p.y / factor - 0.5f};
            std::array<float, 3> rgb = {0.0f, 0.0f, 0.0f};
            // Far-off or undefined points read as black rather than as a wrapped index.
            if (std::fabs(q.x) < 1e9f && std::fabs(q.y) < 1e9f) {
                // Floor, unlike a cast, also rounds negative values down. At q.x = -0.25 the left
                // neighbour is -1 with weight 0.25, so the level's edge fades into black.
                const float fx0 = std::floor(q.x);
                const float fy0 = std::floor(q.y);
                const float fx = q.x - fx0;
                const float fy = q.y - fy0;
                const auto x0 = static_cast<std::int64_t>(fx0);
                const auto y0 = static_cast<std::int64_t>(fy0);
                // The four weights add up to 1. For fx = 0.25 and fy = 0.5 they are 0.375, 0.125,
                // 0.375 and 0.125.
                const float w00 = (1.0f - fx) * (1.0f - fy);
                const float w10 = fx * (1.0f - fy);
                const float w01 = (1.0f - fx) * fy;
                const float w11 = fx * fy;
                // Level bytes are blue, green, red; the input planes red, green, blue.
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::size_t channel = 2 - k;
                    rgb[k] = w00 * sampler.at(x0, y0, channel) + w10 * sampler.at(x0 + 1, y0, channel) +
                             w01 * sampler.at(x0, y0 + 1, channel) + w11 * sampler.at(x0 + 1, y0 + 1, channel);
                }
            }
            const std::size_t index = r * input_side + c;
            // Each plane is filled completely, black pixels included, so nothing of the previous
            // crop stays in the buffer.
            input[index] = rgb[0] / 255.0f;
            input[plane + index] = rgb[1] / 255.0f;
            input[2 * plane + index] = rgb[2] / 255.0f;
        }
    }

    auto outputs = session.run(input, input_shape);
    if (!outputs) return core::fail(std::move(outputs.error()));
    std::array<std::size_t, 2> found{};
    constexpr std::array<std::string_view, 2> names = {"Identity", "Identity_1"};
    // Outputs are looked up by name, so their order in the model does not matter; landmarks go to
    // slot 0 and the score to slot 1.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto index = outputs->find(names[i]);
        if (!index) return core::fail(fmt::format("the face mesh model has no output named {}", names[i]));
        found[i] = *index;
    }
    auto landmarks = outputs->floats(found[0]);
    if (!landmarks) return core::fail(std::move(landmarks.error()));
    auto score = outputs->floats(found[1]);
    if (!score) return core::fail(std::move(score.error()));
    if (landmarks->values.size() != landmark_values || score->values.size() != 1) {
        return core::fail(fmt::format("unexpected face mesh output sizes {} and {}", landmarks->values.size(),
                                      score->values.size()));
    }

    const std::span<const float> values = landmarks->values;
    bool all_finite = std::isfinite(score->values[0]);
    // Clears `all_finite` as a side effect, so the flag is only complete once all three outlines
    // are built. Landmarks outside the outlines, and each landmark's third value, are not tested.
    auto outline = [&](std::span<const std::size_t> indices) {
        std::vector<Point> points;
        points.reserve(indices.size());
        for (const std::size_t i : indices) {
            const Point p = to_display(frame, values[3 * i], values[3 * i + 1]);
            all_finite = all_finite && finite(p);
            points.push_back(p);
        }
        return points;
    };
    Reading reading{outline(right_eye_landmarks), outline(left_eye_landmarks), outline(lips_landmarks),
                    score->values[0]};
    if (!all_finite) return core::fail("the face mesh model gave a value that is not a number");
    return reading;
}

core::Result<std::optional<Reading>> FaceMesh::read(std::span<const resample::Source> sources,
                                                    const Points& points) {
    const auto frame = crop_frame(points);
    // An unusable frame is an empty success rather than an error, and costs no run.
    if (!frame) return std::nullopt;
    auto reading = read_frame(sources, *frame);
    if (!reading) return core::fail(std::move(reading.error()));
    return std::optional<Reading>(std::move(*reading));
}

core::Result<std::optional<Reading>> FaceMesh::read_new(std::span<const resample::Source> sources,
                                                        const Points& points) {
    const auto frame = crop_frame(points);
    if (!frame) return std::nullopt;
    const auto level = choose_level(sources, frame->side);
    if (!level) return core::fail(level.error());
    const float factor = static_cast<float>(sources[*level].factor);
    // Measured in pixels of the level that will be read, before any run is spent. If the only
    // level has factor 2, eyes 12 display pixels apart count as 6 and are turned down.
    if (length(points.left_eye - points.right_eye) / factor < 7.0f) return std::nullopt;

    auto reading = read_frame(sources, *frame);
    if (!reading) return core::fail(std::move(reading.error()));
    if (!trusted({points.right_eye, points.left_eye}, *reading)) return std::nullopt;
    // Repeats the spacing test on the mesh's own eyes, which `trusted` lets sit closer than the
    // detector's: 8 level pixels at a ratio of 0.8 leave 6.4.
    if (length(mean(reading->right_eye) - mean(reading->left_eye)) / factor < 7.0f) return std::nullopt;

    // The same face read in crops turned both ways must land in the same place; a reading
    // that moves with the crop is not of a face.
    constexpr float cos20 = 0.9396926f;
    constexpr float sin20 = 0.34202012f;
    // Centre and side stay the same, so both turned crops are read from the level already chosen
    // and its factor also holds for the limit below.
    CropFrame plus = *frame;
    plus.along = turn(frame->along, cos20, sin20);
    plus.across = turn(frame->across, cos20, sin20);
    CropFrame minus = *frame;
    minus.along = turn(frame->along, cos20, -sin20);
    minus.across = turn(frame->across, cos20, -sin20);
    auto reading_plus = read_frame(sources, plus);
    if (!reading_plus) return core::fail(std::move(reading_plus.error()));
    auto reading_minus = read_frame(sources, minus);
    if (!reading_minus) return core::fail(std::move(reading_minus.error()));
    // The turned readings are compared with each other, 40 degrees apart. Both are already in
    // display pixels, so no turning back is needed; the unturned reading is the one returned.
    if (gap(*reading_plus, *reading_minus) <= gap_limit(*reading_plus, sources[*level].factor)) {
        return std::optional<Reading>(std::move(*reading));
    }
    return std::nullopt;
}

bool trusted(const std::pair<Point, Point>& eyes, const Reading& reading) {
    const auto [e1, e2] = eyes;
    const Point a = mean(reading.right_eye);
    const Point b = mean(reading.left_eye);
    if (!(reading.score >= 15.0f)) return false;
    const float d = length(e1 - e2);
    if (!(d > 1.0f)) return false;
    const float ratio = length(a - b) / d;
    if (!(ratio >= 0.7f && ratio <= 1.4f)) return false;
    if (!(length(0.5f * (e1 + e2) - 0.5f * (a + b)) <= 0.35f * d)) return false;
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    // Both vectors run from the first eye to the second, so a reading with the eyes swapped is
    // about 180 degrees off and fails.
    const Point mesh = b - a;
    const Point detector = e2 - e1;
    // The raw difference can wrap around. Directions of 175 and -175 degrees differ by 350, and
    // taking the shorter way round gives 10, which passes.
    float delta = std::fmod(std::atan2(mesh.y, mesh.x) - std::atan2(detector.y, detector.x), two_pi);
    if (delta < 0.0f) delta += two_pi;
    return std::min(delta, two_pi - delta) <= 0.4363323f;
}

// Averages how far the three outline centres moved, so jitter of single points largely cancels.
// Moves of 3, 3 and 6 pixels with eyes 40 apart give 4 / 40 = 0.1. Swapping the arguments can
// change the result, as only the first sets the scale.
float gap(const Reading& a, const Reading& b) {
    const float moved = length(mean(a.right_eye) - mean(b.right_eye)) + length(mean(a.left_eye) - mean(b.left_eye)) +
                        length(mean(a.lips) - mean(b.lips));
    return moved / 3.0f / std::max(1.0f, length(mean(a.right_eye) - mean(a.left_eye)));
}

// Small or coarsely read faces get more slack: factor 4 with eyes 50 apart allows 10 / 50 = 0.2,
// while eyes 100 apart would give 0.1 and get the floor.
float gap_limit(const Reading& reading, std::size_t factor) {
    const float eyes = std::max(1.0f, length(mean(reading.right_eye) - mean(reading.left_eye)));
    return std::max(2.5f * static_cast<float>(factor) / eyes, 0.12f);
}

}  // namespace vision::facemesh
