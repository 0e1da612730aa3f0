// Input the frame loop may hand the tracker on a bad day: empty and one-pixel pyramids,
// pyramids of different sizes, parts at and beyond the screen's edges, boxes that are empty
// or not numbers, huge jumps, and a clock that stands still or steps back. Nothing may
// crash, and every censor must stay a finite rectangle inside the display.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "scene.hpp"
#include "tracker/tracker.hpp"

namespace {

using namespace std::chrono_literals;
using tracker::Box;
using tracker::Tracker;
using tracker_test::at_seconds;
using tracker_test::detection_of;
using tracker_test::Patch;
using tracker_test::pyramid_of;
using vision::parts::Detection;
using vision::parts::Part;

constexpr std::int32_t width = 640, height = 360;
constexpr float inf = std::numeric_limits<float>::infinity();

// Every output of one pass, under both shapes, must be sound.
void expect_sound(Tracker& t) {
    // Both shapes run on the same tracker, so the circle pass starts from the labels that
    // place_labels stored in the box pass. Each pass chains the calls in the order they depend on:
    // nested censors go first, the rest become regions, and face_shapes then appends its bars to
    // those same two vectors.
    for (shape::Shape s : {shape::Shape::Box, shape::Shape::Circle}) {
        const auto censors = t.censors(0.2f, s, width, height);
        tracker_test::expect_sound(censors, width, height);
        std::vector<canvas::Region> regions;
        std::vector<shape::Shaped> shaped;
        tracker::part_regions(tracker::dedupe_nested(censors), regions, shaped);
        // The owners returned here cover just the bars appended at the end of regions, which is
        // how place_labels reads them. Adding regions between these two calls would shift that
        // pairing.
        const auto owners = t.face_shapes(0.2f, s, width, height, regions, shaped);
        tracker::place_labels(regions, owners, t);
        tracker_test::expect_sound(regions, shaped, width, height);
    }
    // Clamping to the display can hide a bad number, because a rectangle may come out sound while
    // the speed behind it is NaN. The motion state is therefore checked directly, since it carries
    // over into the next pass.
    for (const tracker::Track& tr : t.tracks) {
        EXPECT_TRUE(std::isfinite(tr.velocity.x) && std::isfinite(tr.velocity.y));
        EXPECT_TRUE(std::isfinite(tr.pending.x) && std::isfinite(tr.pending.y));
    }
    for (const tracker::FaceTrack& f : t.faces) {
        EXPECT_TRUE(std::isfinite(f.velocity.x) && std::isfinite(f.velocity.y));
        EXPECT_TRUE(std::isfinite(f.rates.scale_rate) && std::isfinite(f.rates.turn_rate));
    }
    (void)t.holding_unseen();
}

vision::parts::FaceResult faces(std::vector<vision::faces::Sighting> sightings) {
    return {std::move(sightings), true, true, false};
}

// The sighting has no owner, so the tracker treats it as a new face. It is meshed by default,
// which makes the face visible from its first reading and sends its bars through the checks at
// once. The eye and mouth edges are multiples of scale: with scale 40, the eye bar reaches 34
// pixels to each side of the centre.
vision::faces::Sighting new_face(float x, float y, float scale, bool meshed = true) {
    vision::face::Layout l;
    l.centre = {x, y};
    l.along = {1, 0};
    l.across = {0, 1};
    l.eye_distance = scale;
    l.eyes = {-0.85f, 0.85f, -0.3f, 0.3f};
    l.mouth = {-0.5f, 0.5f, 0.9f, 1.3f};
    return {std::nullopt, vision::faces::Kind::read, meshed, false, l};
}

// A few passes of the frame loop over the given pyramids and scan results.
void passes(Tracker& t, const std::vector<motion::Pyramid>& frames, const std::vector<Detection>& detections,
            std::vector<vision::faces::Sighting> sightings, const std::vector<double>& times,
            const std::vector<float>& steps) {
    // The first pass compares the first frame with itself. Times and steps are indexed modulo
    // their length, so a list of one value serves every pass, but neither list may be empty.
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const motion::Pyramid& prev = frames[k == 0 ? 0 : k - 1];
        t.advance(prev, frames[k], steps[k % steps.size()]);
        t.settle(steps[k % steps.size()]);
        const tracker::Instant now = at_seconds(times[k % times.size()]);
        t.mark_unseen(t.held_boxes(), now);
        // The scan results are presented as coming from an older frame, n frames back and at most
        // three. Over five passes n runs 0, 1, 2, 3, 3, so pass 4 pairs frame 1 with frame 4. The
        // frame passed as scanned and the number n must agree.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(k, 3));
        t.merge(detections, frames[k == 0 ? 0 : k - std::min<std::size_t>(k, 3)], frames[k], n, now);
        // The priors are asked for after the part merge and before the face merge, as a face scan
        // would do it. Each one is answered with a reading at the face's own pose, so tracked
        // faces take the owned path while the case's sightings keep arriving as new faces beside
        // them.
        auto priors = t.priors();
        std::vector<vision::faces::Sighting> read = sightings;
        for (const auto& p : priors) {
            vision::faces::Sighting s = new_face(p.layout.centre.x, p.layout.centre.y, p.layout.eye_distance);
            s.owner = p.id;
            read.push_back(s);
        }
        t.merge_faces(faces(read), frames[k == 0 ? 0 : k - n], frames[k], n, now);
        expect_sound(t);
    }
}

TEST(BadInput, Table) {
    const tracker_test::Screen textured{width, height, 5, 0, 0, {{320, 180, 80, 60, 0.3f, 9}}};
    const motion::Pyramid good = pyramid_of(textured);
    tracker_test::Screen jumped = textured;
    // The background shifts by 300 pixels and the patch centre moves from x = 320 to x = 20, so
    // alternating this pyramid with the good one gives a huge jump in every pass.
    jumped.background_dx = 300;
    jumped.patches[0].cx = 20;
    const motion::Pyramid far = pyramid_of(jumped);
    const motion::Pyramid empty;
    const motion::Pyramid one_pixel = tracker_test::flat_pyramid(7, 7);  // 1 x 1 and an empty level 1
    const motion::Pyramid tiny = tracker_test::flat_pyramid(8, 8);
    const motion::Pyramid smaller = tracker_test::flat_pyramid(320, 180);
    const std::vector<Detection> plain{detection_of({300, 150, 360, 210}, 0.9f)};
    const std::vector<Detection> edges{
        detection_of({-30, -30, 40, 40}, 0.9f), detection_of({600, 320, 700, 420}, 0.9f),
        detection_of({0, 100, 4, 104}, 0.9f), detection_of({800, 100, 900, 200}, 0.9f),
        detection_of({-500, -500, -400, -400}, 0.9f, Part::FaceMale)};
    // NaN compares false with everything, so a check written as "right <= left" lets it through.
    // The list also has a NaN and an infinite confidence, infinite edges, a box without area and
    // one with its edges reversed.
    std::vector<Detection> broken{detection_of({NAN, 10, 50, 50}, 0.9f), detection_of({10, 10, 50, 50}, NAN),
                                  detection_of({10, 10, 10, 10}, 0.9f), detection_of({10, 10, inf, 50}, 0.9f),
                                  detection_of({10, 10, 50, -inf}, 0.9f), detection_of({50, 50, 10, 10}, 0.9f),
                                  detection_of({100, 100, 150, 150}, inf)};
    broken.push_back({0.9f, 10, 10, -5, 20, Part::Chest, false});
    // The first box has finite edges, but its width of 6e38 is beyond the largest float, near
    // 3.4e38, and becomes infinite. The second has a finite width whose square overflows.
    // Converting such edges to integers before clamping them would be undefined.
    const std::vector<Detection> huge{detection_of({-3e38f, -3e38f, 3e38f, 3e38f}, 0.9f),
                                      detection_of({1e30f, 1e30f, 2e30f, 2e30f}, 0.9f),
                                      detection_of({-1e9f, 100, 1e9f, 120}, 0.9f)};

    struct Case {
        const char* name;
        std::vector<motion::Pyramid> frames;
        std::vector<Detection> detections;
        std::vector<vision::faces::Sighting> sightings;
        std::vector<double> times;
        std::vector<float> steps;
    };
    // The last two rows attack the divisions by time. A step of 0 would turn a movement into an
    // infinite speed, and 300 pixels in 1e-7 seconds is 3e9 pixels per second; negative, NaN and
    // infinite steps follow, while the times run backwards from 9 to 0.
    const Case cases[] = {
        {"empty pyramids", {empty, empty, empty}, plain, {new_face(300, 150, 40)}, {0, 0.1, 0.2}, {1.0f / 30}},
        {"one-pixel pyramids", {one_pixel, tiny, one_pixel}, plain, {new_face(3, 3, 2)}, {0, 0.1, 0.2}, {1.0f / 30}},
        {"pyramids of different sizes", {good, smaller, good, empty, good}, plain, {new_face(320, 160, 40)},
         {0, 0.1, 0.2, 0.3, 0.4}, {1.0f / 30}},
        {"parts at and beyond the edges", {good, good, far, good}, edges,
         {new_face(5, 5, 40), new_face(630, 350, 60, false), new_face(-200, 100, 40)}, {0, 0.1, 0.2, 0.3},
         {1.0f / 30}},
        {"empty and undefined boxes", {good, good, good}, broken, {new_face(300, 150, 0)}, {0, 0.1, 0.2},
         {1.0f / 30}},
        {"huge boxes and jumps", {good, far, good, far, good}, huge, {new_face(1e20f, 1e20f, 1e20f)},
         {0, 0.1, 0.2, 0.3, 0.4}, {1.0f / 30}},
        {"clock standing still", {good, far, good, far}, plain, {new_face(320, 160, 40)}, {5}, {0}},
        {"clock stepping back", {good, far, good, far}, plain, {new_face(320, 160, 40)}, {9, 6, 3, 0},
         {-1, NAN, 1e-7f, -inf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracker t{500ms};
        t.set_timing(500ms, 2, 6);
        passes(t, c.frames, c.detections, c.sightings, c.times, c.steps);
        // Then a long quiet spell lets everything go without trouble.
        t.merge({}, c.frames.back(), c.frames.back(), 0, at_seconds(100));
        // An empty result is passed rather than no result at all, because the latter would remove
        // the faces outright instead of letting them expire. At 100 seconds even the latest case
        // time, 9, lies 91 seconds back.
        t.merge_faces(faces({}), c.frames.back(), c.frames.back(), 0, at_seconds(100));
        expect_sound(t);
    }
}

}  // namespace
