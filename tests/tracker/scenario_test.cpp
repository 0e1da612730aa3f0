// Scripted runs of the frame loop: synthetic screens frame by frame, scans sent every few
// frames whose results arrive a few frames later, and the regions of every frame checked.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "scene.hpp"
#include "tracker/tracker.hpp"

namespace {

using namespace std::chrono_literals;
using tracker::Box;
using tracker::Duration;
using tracker::Tracker;
using tracker_test::Patch;
using vision::parts::Part;

constexpr std::int32_t width = 640, height = 360;
constexpr float pad = 0.1f;

// One thing on the screen and what a scan of that frame reports of it.
struct Item {
    Patch patch;
    std::vector<Box> detected;  // the boxes the detector finds (none: unseen)
    float score = 0.9f;
    Part part = Part::Chest;
};

struct Face {
    Patch patch;  // its picture; the eye line runs through the patch centre, 20 px above it
    float angle = 0;
};

struct Frame {
    std::vector<Item> items;
    std::optional<Face> face;
};

vision::face::Layout layout_of(const Face& f) {
    const float c = std::cos(f.angle), s = std::sin(f.angle);
    vision::face::Layout l;
    l.along = {c, s};
    l.across = {-s, c};
    l.eye_distance = 40;
    l.centre = {f.patch.cx + 20 * s, f.patch.cy - 20 * c};
    l.eyes = {-0.85f, 0.85f, -0.3f, 0.3f};
    l.mouth = {-0.5f, 0.5f, 0.9f, 1.3f};
    return l;
}

struct Out {
    std::vector<canvas::Region> regions;
    std::vector<shape::Shaped> shaped;
    std::size_t face_regions = 0;
};

struct Scenario {
    const char* name;
    int frames;
    Duration hold;
    std::function<Frame(int)> frame;
    // Checks one frame's output; returns nothing, fails through gtest.
    std::function<void(int, const Frame&, const Out&)> check;
};

// Runs the frame loop's calls in their order: advance, settle, a scan result, a new scan job,
// then the regions and labels. A scan goes out every third frame and comes back two later.
void run(const Scenario& s) {
    constexpr int scan_every = 3, lag = 2;
    Tracker t{s.hold};
    t.set_timing(s.hold, 1, 3);
    motion::Pyramid previous;
    struct Job {
        int frame;
        motion::Pyramid scanned;
        Frame truth;
        std::vector<vision::faces::Prior> priors;
    };
    std::optional<Job> job;
    for (int k = 0; k < s.frames; ++k) {
        SCOPED_TRACE(testing::Message() << s.name << ", frame " << k);
        const tracker::Instant now = tracker_test::at_seconds(k / 30.0);
        const Frame truth = s.frame(k);
        tracker_test::Screen screen;
        for (const Item& i : truth.items) screen.patches.push_back(i.patch);
        if (truth.face) screen.patches.push_back(truth.face->patch);
        motion::Pyramid current = tracker_test::pyramid_of(screen);
        if (k > 0) t.advance(previous, current, 1.0f / 30);
        t.settle(0);

        if (job && k == job->frame + lag) {
            std::vector<vision::parts::Detection> detections;
            for (const Item& i : job->truth.items) {
                for (const Box& b : i.detected) detections.push_back(tracker_test::detection_of(b, i.score, i.part));
            }
            vision::parts::FaceResult faces{{}, true, true, false};
            if (job->truth.face) {
                vision::faces::Sighting read{std::nullopt, vision::faces::Kind::read, true, false,
                                             layout_of(*job->truth.face)};
                if (job->priors.empty()) faces.sightings.push_back(read);
                for (const auto& p : job->priors) {
                    read.owner = p.id;
                    faces.sightings.push_back(read);
                }
            } else {
                for (const auto& p : job->priors) {
                    faces.sightings.push_back({p.id, vision::faces::Kind::missed, false, false, {}});
                }
            }
            const auto n = static_cast<std::uint32_t>(k - job->frame);
            t.mark_unseen({}, now);
            t.merge(detections, job->scanned, current, n, now);
            t.merge_faces(faces, job->scanned, current, n, now);
            job.reset();
        }
        if (k % scan_every == 0 && !job) {
            t.held_boxes();
            job = Job{k, current, truth, t.priors()};
        }

        Out out;
        const auto kept = tracker::dedupe_nested(t.censors(pad, shape::Shape::Box, width, height));
        tracker::part_regions(kept, out.regions, out.shaped);
        const auto owners = t.face_shapes(pad, shape::Shape::Box, width, height, out.regions, out.shaped);
        out.face_regions = owners.size();
        tracker::place_labels(out.regions, owners, t);
        tracker_test::expect_sound(out.regions, out.shaped, width, height);
        s.check(k, truth, out);
        previous = std::move(current);
    }
}

// The patch is covered by one region, not much larger than its padded box.
void expect_one_tight_cover(const Out& out, const Box& b) {
    ASSERT_EQ(out.regions.size(), 1u);
    const canvas::Region& r = out.regions[0];
    EXPECT_TRUE(tracker_test::covers(r, b)) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    const float w = b.right - b.left, h = b.bottom - b.top;
    EXPECT_LE(static_cast<float>(r.right - r.left), w * (1 + 2 * pad) + 10);
    EXPECT_LE(static_cast<float>(r.bottom - r.top), h * (1 + 2 * pad) + 10);
    EXPECT_TRUE(r.labelled);
}

Patch part_patch(float cx) { return {cx, 180, 40, 30, 0, 7}; }

Item seen(const Patch& p, float score = 0.9f) { return {p, {p.box()}, score, Part::Chest}; }

const Scenario scenarios[] = {
    {"moves right for ten frames, then stops", 30, 500ms,
     [](int k) { return Frame{{seen(part_patch(150 + 4.0f * std::min(k, 10)))}, {}}; },
     [](int k, const Frame& f, const Out& out) {
         if (k < 2) {
             EXPECT_TRUE(out.regions.empty());  // nothing known before the first result
             return;
         }
         expect_one_tight_cover(out, f.items[0].patch.box());
     }},
    {"vanishes and returns within the hold", 40, 600ms,
     [](int k) {
         const Patch p = part_patch(300);
         return k >= 12 && k <= 20 ? Frame{} : Frame{{seen(p)}, {}};
     },
     [](int k, const Frame&, const Out& out) {
         if (k < 2) return;
         // Held through the gap and still there when the part comes back.
         ASSERT_EQ(out.regions.size(), 1u);
         EXPECT_TRUE(tracker_test::covers(out.regions[0], part_patch(300).box()));
     }},
    {"vanishes and returns after the hold", 60, 600ms,
     [](int k) {
         const Patch p = part_patch(300);
         return k >= 12 && k <= 44 ? Frame{} : Frame{{seen(p, 0.5f)}, {}};
     },
     [](int k, const Frame&, const Out& out) {
         // A score of 0.5 needs a second sighting; the last sighting (scan of frame 9, back at
         // frame 11) is held 0.6 s, so the merge at frame 32 lets it go; the part's return (scan
         // of frame 45, back at 47) is censored at once where the removed track was.
         const bool shown = (k >= 5 && k < 32) || k >= 47;
         ASSERT_EQ(out.regions.size(), shown ? 1u : 0u);
         if (shown) {
             EXPECT_TRUE(tracker_test::covers(out.regions[0], part_patch(300).box()));
         }
     }},
    {"two overlapping detections and a nested part", 20, 500ms,
     [](int) {
         const Patch p{300, 180, 60, 40, 0, 11};
         Item chest{p, {{240, 140, 330, 220}, {270, 140, 360, 220}}, 0.9f, Part::Chest};
         Item belly{{300, 200, 20, 10, 0, 12}, {{280, 190, 320, 210}}, 0.9f, Part::Belly};
         return Frame{{chest, belly}, {}};
     },
     [](int k, const Frame&, const Out& out) {
         if (k < 2) return;
         // The two chest hits fold into one track over their union; the belly lies inside it.
         expect_one_tight_cover(out, {240, 140, 360, 220});
     }},
    {"a face that turns", 36, 500ms,
     [](int k) {
         const float a = 0.03f * static_cast<float>(k);
         return Frame{{}, Face{{320, 180, 60, 60, a, 21}, a}};
     },
     [](int k, const Frame& f, const Out& out) {
         if (k < 2) {
             EXPECT_TRUE(out.regions.empty());
             return;
         }
         ASSERT_EQ(out.face_regions, 2u);
         ASSERT_EQ(out.shaped.size(), 2u);
         const vision::face::Layout truth = layout_of(*f.face);
         const shape::Shaped& eye = out.shaped[0];
         EXPECT_NEAR(tracker::wrap(eye.angle - f.face->angle), 0, 0.12f);
         EXPECT_NEAR(eye.cx, truth.centre.x, 6);
         EXPECT_NEAR(eye.cy, truth.centre.y, 6);
         EXPECT_TRUE(out.regions[0].labelled && out.regions[1].labelled);
         // The mouth bar lies below the eye bar along the face's own down direction.
         const shape::Shaped& mouth = out.shaped[1];
         const float down = (mouth.cx - eye.cx) * truth.across.x + (mouth.cy - eye.cy) * truth.across.y;
         EXPECT_NEAR(down, 1.1f * 40, 6);
     }},
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class Scenarios : public testing::TestWithParam<Scenario> {};

TEST_P(Scenarios, RegionsOfEveryFrame) { run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Tracker, Scenarios, testing::ValuesIn(scenarios), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

}  // namespace
