// Track advance on real pyramids of synthetic screens: the time line and its rings, the
// guard against a zero step, looks that cannot be aligned, scrolling pages, face search
// radius, roll limit and re-taken templates; and holding unseen.
#include <gtest/gtest.h>

#include <cmath>

#include "scene.hpp"
#include "tracker/tracker.hpp"

namespace {

using namespace std::chrono_literals;
using tracker::Box;
using tracker::FaceTrack;
using tracker::Track;
using tracker::Tracker;
using tracker_test::Patch;
using tracker_test::pyramid_of;
using tracker_test::Screen;

// Thirty frames a second. The step has to stay under the 0.15 s at which velocities are stopped,
// or the tests that follow motion would start from rest.
constexpr float frame_dt = 1.0f / 30;

Screen with(std::vector<Patch> patches, std::uint32_t background = 0) {
    Screen s;
    s.background_seed = background;
    s.patches = std::move(patches);
    return s;
}

// A visible track whose look is cut from `p` at its own box, as if it had just been seen there.
// Tests that depend on aligning the look assert tracker::usable first, because a cut can turn out
// unusable.
Track looked(const motion::Pyramid& p, const Box& b) {
    Track t;
    t.box = b;
    t.look = tracker::part_look(p, b);
    t.visible = true;
    t.upright_misses = 0;
    return t;
}

// Both boxes are in units of the face's scale. At scale 40 the eyes reach 12 px above the centre
// and the mouth 52 px below it, so the middle lies 20 px down. That is why a face at y 160 goes
// with a patch centred at y 180.
constexpr tracker::FaceBox eye_box{-0.85f, 0.85f, -0.3f, 0.3f};
constexpr tracker::FaceBox mouth_box{-0.5f, 0.5f, 0.9f, 1.3f};

// A face whose face box is the 88 x 88 square around (x, y + 20).
FaceTrack face_at(const motion::Pyramid& p, float x, float y, bool with_look = true) {
    FaceTrack f;
    f.id = 1;
    // Centre, the two axes of an upright face, and a scale of 40 px.
    f.pose = {{x, y}, {1, 0}, {0, 1}, 40};
    f.eyes = eye_box;
    f.mouth = mouth_box;
    f.visible = true;
    f.armed = true;
    if (with_look) {
        auto t = p.cut_template(tracker::face_box(f.pose, f.eyes, f.mouth));
        // The look's own pose is relative to the reference pose stored with it, so it starts as
        // the identity. When no template can be cut the face is left without a look.
        if (t) f.look = tracker::Look{std::move(*t), motion::identity_sim, f.pose};
    }
    return f;
}

bool finite(tracker::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A step of 0.2 s is too long to predict across. At 300 px/s the part would move 60 px to 160, so
// a left edge still at 100 shows that the velocity was cleared before it was used. The picture is
// flat and neither track has a look, so nothing else can move them.
TEST(Advance, LongStepStopsEveryTrackFirstAndTheTimeLineAlwaysMoves) {
    const motion::Pyramid p = tracker_test::flat_pyramid(640, 360);
    Tracker t{500ms};
    Track part;
    part.box = {100, 100, 150, 150};
    part.velocity = {300, 0};
    t.tracks = {part};
    FaceTrack f = face_at(p, 300, 150, false);
    f.velocity = {50, 50};
    f.rates = {1, 1};
    t.faces = {f};
    t.advance(p, p, 0.2f);
    EXPECT_NEAR(t.time, 0.2, 1e-6);
    EXPECT_EQ(t.frame, 1u);
    EXPECT_EQ(t.tracks[0].velocity.x, 0);
    EXPECT_FLOAT_EQ(t.tracks[0].box.left, 100);  // not moved by the old velocity
    EXPECT_EQ(t.faces[0].velocity.x, 0);
    EXPECT_EQ(t.faces[0].rates.scale_rate, 0);
    EXPECT_FLOAT_EQ(t.faces[0].pose.centre.x, 300);
    t.advance(p, p, 0.0004f);
    // The step of 0.0004 s is counted as a whole millisecond, 0.2 + 0.001, so that two frames do
    // not share a time.
    EXPECT_NEAR(t.time, 0.201, 1e-6);
    // Two advances leave three entries, because the history already holds one for the start.
    ASSERT_EQ(t.history.size(), 3u);
    EXPECT_EQ(t.history.back().frame, 2u);
}

TEST(Advance, RingsKeepTheNewest256Frames) {
    const motion::Pyramid p = tracker_test::flat_pyramid(320, 180);
    Tracker t{500ms};
    for (int i = 0; i < 300; ++i) t.advance(p, p, frame_dt);
    ASSERT_EQ(t.history.size(), 256u);
    ASSERT_EQ(t.shifts.size(), 256u);
    EXPECT_EQ(t.history.back().frame, 300u);
    // After 300 frames the newest 256 are 45 to 300, since 300 - 256 + 1 = 45. Both rings must
    // drop the same frames.
    EXPECT_EQ(t.history.front().frame, 45u);
    EXPECT_EQ(t.shifts.back().frame, 300u);
    EXPECT_EQ(t.shifts.front().frame, 45u);
}

// Velocity is distance over time, so a step of zero or NaN would make it infinite or NaN, and a
// negative one would reverse it. The tracks must take their new places from the picture and keep
// the velocities they had.
TEST(Advance, AZeroOrBackwardStepChangesNoVelocity) {
    const Screen before = with({{200, 180, 60, 60, 0, 3}, {450, 180, 50, 50, 0, 9}});
    Screen after = before;
    for (Patch& p : after.patches) p.cx += 8;
    const motion::Pyramid prev = pyramid_of(before), cur = pyramid_of(after);
    struct Case {
        const char* name;
        float dt;
    };
    for (const Case c : {Case{"zero", 0}, Case{"backwards", -0.5f}, Case{"not a number", NAN}}) {
        Tracker t{500ms};
        Track with_look = looked(prev, before.patches[0].box());
        with_look.velocity = {30, 0};
        with_look.pending = {2, 0};
        Track without = looked(prev, before.patches[1].box());
        // Without a look this track cannot be aligned by template, so it covers the other way of
        // following the picture. That way is coarser, hence the wider tolerance of 4.5 px on its
        // box below.
        without.look.reset();
        without.velocity = {-20, 5};
        t.tracks = {with_look, without};
        FaceTrack f = face_at(prev, 450, 160);
        f.velocity = {7, 7};
        f.rates = {0.1f, 0.1f};
        FaceTrack bare = face_at(prev, 200, 160, false);
        bare.velocity = {3, 3};
        t.faces = {f, bare};
        t.advance(prev, cur, c.dt);
        // The time line still moves by its least step of one millisecond, even when the step given
        // is negative or NaN.
        EXPECT_NEAR(t.time, 0.001, 1e-9) << c.name;
        EXPECT_EQ(t.tracks[0].velocity.x, 30) << c.name;
        EXPECT_EQ(t.tracks[1].velocity.x, -20) << c.name;
        EXPECT_EQ(t.faces[0].velocity.x, 7) << c.name;
        EXPECT_EQ(t.faces[0].rates.scale_rate, 0.1f) << c.name;
        EXPECT_EQ(t.faces[1].velocity.x, 3) << c.name;
        // The boxes still follow the picture.
        EXPECT_NEAR(t.tracks[0].box.left, before.patches[0].box().left + 8, 1.5f) << c.name;
        EXPECT_NEAR(t.tracks[1].box.left, before.patches[1].box().left + 8, 4.5f) << c.name;
        EXPECT_NEAR(t.faces[0].pose.centre.x, 458, 1.5f) << c.name;
        for (const Track& tr : t.tracks) EXPECT_TRUE(finite(tr.velocity) && finite(tr.pending)) << c.name;
    }
}

// The look was cut from a textured screen but is searched for on a flat one, so neither way of
// following gives an answer. The track then coasts on its velocity while that fades, and is marked
// as changed at the third such frame in a row.
TEST(Advance, LookThatCannotBeAlignedMovesHalfItsPredictionUntilThreeCannotTells) {
    const Screen textured = with({{200, 180, 60, 60, 0, 3}});
    const motion::Pyramid cut_from = pyramid_of(textured);
    const motion::Pyramid nothing;  // no previous frame: the follower cannot tell
    const motion::Pyramid blank = tracker_test::flat_pyramid(640, 360);
    Tracker t{500ms};
    t.tracks = {looked(cut_from, textured.patches[0].box())};
    ASSERT_TRUE(tracker::usable(t.tracks[0].look));
    t.tracks[0].velocity = {30, 0};
    float x0 = t.tracks[0].box.left;
    for (std::uint32_t k = 1; k <= 3; ++k) {
        const float vx = t.tracks[0].velocity.x;
        t.advance(nothing, blank, frame_dt);
        const Track& tr = t.tracks[0];
        // At 30 px/s a frame predicts 1 px, and half of it is taken. The velocity then drops to
        // 18, 10.8 and 6.48 px/s, so the three moves are 0.5, 0.3 and 0.18 px.
        EXPECT_NEAR(tr.box.left - x0, 0.5f * vx * frame_dt, 1e-4) << k;
        EXPECT_NEAR(tr.velocity.x, 0.6f * vx, 1e-4) << k;
        EXPECT_EQ(tr.unsure, k);
        EXPECT_EQ(tr.changed, k == 3) << k;
        EXPECT_FALSE(tr.look_led);
        x0 = tr.box.left;
    }
}

TEST(Advance, LookNeedsSpreadAndTexturedCells) {
    struct Case {
        float spread;
        std::uint32_t textured;
        bool usable;
    };
    // Both limits include their own value: a spread of 6 with 3 textured cells is just enough, and
    // falling short in either one makes the look unusable.
    for (const Case c : {Case{5.9f, 3, false}, Case{6, 2, false}, Case{6, 3, true}}) {
        tracker::PartLook look;
        look.templ.spread = c.spread;
        look.templ.textured = c.textured;
        EXPECT_EQ(tracker::usable(look), c.usable) << c.spread << " " << c.textured;
    }
    EXPECT_FALSE(tracker::usable(std::nullopt));
}

// The track has no look and the page has no patches, so the measured shift of the page is all that
// can carry it.
TEST(Advance, TrackRidesAScrollingPageThenStopsWithIt) {
    Screen page = with({}, 5);
    const Box start{300, 150, 380, 210};
    Tracker t{500ms};
    Track tr;
    tr.box = start;
    tr.visible = true;
    t.tracks = {tr};
    t.gone.push_back({{}, {100, 100, 140, 140}, vision::parts::Part::Chest});
    motion::Pyramid prev = pyramid_of(page);
    float total = 0;
    for (int k = 1; k <= 4; ++k) {
        // The page scrolls for three frames and stands still in the fourth, which must not carry
        // the track on.
        if (k <= 3) page.background_dy -= 16;
        const motion::Pyramid cur = pyramid_of(page);
        t.advance(prev, cur, frame_dt);
        const Track& now = t.tracks[0];
        if (k <= 3) {
            // The box is 80 px wide, so this reads the shift at its middle column.
            const auto s = t.last_shifts.shift_at(now.box.left + 40);
            ASSERT_TRUE(s.has_value()) << k;
            EXPECT_NEAR(s->y, -16, 1.0f) << k;
            // The sum uses the measured shifts, not 16 px a frame, because the box has to follow
            // the measurement exactly while the measurement itself may be off by up to 1 px.
            total += s->y;
            EXPECT_FLOAT_EQ(now.box.top, start.top + total) << k;  // exactly the strip shifts
            EXPECT_TRUE(now.shift_carried) << k;
            EXPECT_LT(now.velocity.y, 0) << k;
        } else {
            EXPECT_FALSE(now.shift_carried);
            // Some 480 px/s are left over from the scroll. Had they been used for a prediction
            // first, the box would have run on past the page by several pixels.
            EXPECT_EQ(now.velocity.y, 0);  // stopped before it was followed
            EXPECT_NEAR(now.box.top, start.top + total, 0.01f);
        }
        prev = cur;
    }
    EXPECT_NEAR(t.gone[0].box.top, 100 - 48, 3.0f);  // removed tracks move with the page too
}

// The first frame compares the part's own motion with the scroll, and the second takes away its
// texture to show which of the two the track then relies on. A part that moved with the page may
// ride it, while one that moved by itself must not be dragged along.
TEST(Advance, OnlyAnAlignmentThatAgreedWithTheScrollLetsTheTrackRideItLater) {
    struct Case {
        const char* name;
        tracker::Point own;  // how far the part moves on the first frame, while the page scrolls 16 up
        bool consistent;
        tracker::Point second;  // its box's move on the next frame, where it can no longer be aligned
    };
    const Case cases[] = {
        {"4 off the scroll: rides the next shift", {0, -12}, true, {0, -16}},
        // 10 off sideways: the half step of its velocity of (300, -480) px/s instead.
        {"more than 8 off: followed", {10, -16}, false, {5, -8}},
    };
    for (const Case& c : cases) {
        Screen page = with({{340, 180, 40, 30, 0, 7}}, 5);
        motion::Pyramid prev = pyramid_of(page);
        Tracker t{500ms};
        t.tracks = {looked(prev, page.patches[0].box())};
        ASSERT_TRUE(tracker::usable(t.tracks[0].look)) << c.name;
        page.background_dy -= 16;
        page.patches[0].cx += c.own.x;
        page.patches[0].cy += c.own.y;
        motion::Pyramid cur = pyramid_of(page);
        t.advance(prev, cur, frame_dt);
        // The first frame must be led by the look, since only an alignment of the part itself can
        // agree or disagree with the scroll.
        ASSERT_TRUE(t.tracks[0].look_led) << c.name;
        EXPECT_NEAR(t.tracks[0].box.left, page.patches[0].box().left, 0.5f) << c.name;
        EXPECT_NEAR(t.tracks[0].box.top, page.patches[0].box().top, 0.5f) << c.name;
        EXPECT_EQ(t.tracks[0].shift_consistent, c.consistent) << c.name;

        // The part turns flat and scrolls with the page.
        const Box before = t.tracks[0].box;
        prev = std::move(cur);
        page.background_dy -= 16;
        page.patches[0].cy -= 16;
        // Stretching the texture this far leaves almost one tone across the part, so its look
        // finds nothing to align to.
        page.patches[0].scale = 1000;
        t.advance(prev, pyramid_of(page), frame_dt);
        EXPECT_NEAR(t.tracks[0].box.left - before.left, c.second.x, 0.6f) << c.name;
        EXPECT_NEAR(t.tracks[0].box.top - before.top, c.second.y, 0.6f) << c.name;
        EXPECT_EQ(t.tracks[0].shift_carried, c.consistent) << c.name;
        EXPECT_FALSE(t.tracks[0].look_led) << c.name;
    }
}

// The jump of 150 px lies between the two radii, so the face is out of reach at 96 and within
// reach at 192. Finding it sets the failure count back to zero.
TEST(Advance, FaceSearchesFurtherAfterAFailure) {
    struct Case {
        const char* name;
        std::uint32_t failures;
        bool found;
    };
    const Screen before = with({{200, 180, 60, 60, 0, 3}});
    Screen after = before;
    after.patches[0].cx += 150;
    const motion::Pyramid prev = pyramid_of(before), cur = pyramid_of(after);
    for (const Case c : {Case{"no failures: radius 96", 0, false}, Case{"after a failure: radius 192", 1, true}}) {
        Tracker t{500ms};
        FaceTrack f = face_at(prev, 200, 160);
        f.failures = c.failures;
        t.faces = {f};
        t.advance(prev, cur, frame_dt);
        const float moved = t.faces[0].pose.centre.x - 200;
        EXPECT_EQ(std::abs(moved - 150) < 3, c.found) << c.name << " moved " << moved;
        if (c.found) {
            EXPECT_EQ(t.faces[0].failures, 0u);
        }
    }
}

// The picture stands still at angle 0, and the roll may differ from the upright angle by at most
// 0.35. An upright angle of 0.5 therefore forces 0.15, while 0.2 leaves the measured 0 alone.
TEST(Advance, FaceRollIsHeldNearItsUprightAngle) {
    struct Case {
        float upright;
        float angle;
    };
    const Screen still = with({{300, 180, 60, 60, 0, 4}});
    const motion::Pyramid p = pyramid_of(still);
    for (const Case c : {Case{-0.5f, -0.15f}, Case{0.2f, 0}, Case{0.5f, 0.15f}}) {
        Tracker t{500ms};
        FaceTrack f = face_at(p, 300, 160);
        f.upright = c.upright;
        t.faces = {f};
        t.advance(p, p, frame_dt);
        const FaceTrack& g = t.faces[0];
        ASSERT_TRUE(g.look.has_value());
        EXPECT_NEAR(g.look->pose.angle, c.angle, 0.01f) << c.upright;
        // The limit has to reach the face's axes as well as the look, or the two would describe
        // different rolls. Being held back does not count as a failure.
        EXPECT_NEAR(std::atan2(g.pose.along.y, g.pose.along.x), c.angle, 0.01f) << c.upright;
        EXPECT_EQ(g.failures, 0u);
    }
}

TEST(Advance, FaceTemplateIsTakenAgainOnceItsScaleHasChangedAQuarter) {
    struct Case {
        float scale;
        bool retaken;
    };
    const Screen before = with({{300, 180, 60, 60, 0, 4}});
    const motion::Pyramid prev = pyramid_of(before);
    for (const Case c : {Case{1.3f, true}, Case{0.75f, true}, Case{1.2f, false}}) {
        Screen after = before;
        // The patch and its texture change by the same factor, so the look meets the earlier
        // picture at another size.
        after.patches[0].hw *= c.scale;
        after.patches[0].hh *= c.scale;
        after.patches[0].scale = c.scale;
        const motion::Pyramid cur = pyramid_of(after);
        Tracker t{500ms};
        FaceTrack f = face_at(prev, 300, 160);
        ASSERT_GE(f.look->templ.samples[0].size(), 256u);
        f.look->pose.scale = c.scale;  // the look already expects the size
        f.pose.scale = 40 * c.scale;
        f.fit_age = 0.5f;
        t.faces = {f};
        // The changed picture is passed as both frames, so nothing moves and only the template's
        // age in scale is tested.
        t.advance(cur, cur, frame_dt);
        const FaceTrack& g = t.faces[0];
        ASSERT_EQ(g.failures, 0u) << c.scale;
        EXPECT_NEAR(g.pose.scale, 40 * c.scale, 0.03f * 40 * c.scale) << c.scale;
        if (c.retaken) {
            // A template taken again starts over: its pose is the identity and its reference is
            // the face's present scale, 52 for a factor of 1.3. One that is kept still carries the
            // factor relative to the old reference of 40.
            EXPECT_EQ(g.look->pose, motion::identity_sim) << c.scale;
            EXPECT_FLOAT_EQ(g.look->reference.scale, g.pose.scale) << c.scale;
        } else {
            EXPECT_NEAR(g.look->pose.scale, c.scale, 0.03f) << c.scale;
        }
    }
}

// A visible track is held unseen once it has missed a full sweep both upright and turned, or after
// a single miss if its picture has changed. A tentative track does not count, however often it was
// missed.
TEST(HoldingUnseen, Table) {
    struct Case {
        const char* name;
        std::uint32_t upright_misses, turned_misses, misses;
        bool changed, visible;
        bool holding;
    };
    const Case cases[] = {
        {"seen", 0, 0, 0, false, true, false},
        {"missed one upright sweep only", 4, 5, 4, false, true, false},
        {"missed a full sweep either way", 4, 12, 4, false, true, true},
        {"never seen turned", 4, tracker::never, 4, false, true, true},
        {"changed and missed", 0, 0, 1, true, true, true},
        {"tentative", 40, 40, 40, true, false, false},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        // A full sweep is 4 misses upright and 12 turned here, so the row with 4 and 5 falls short
        // on the turned side. tracker::never counts as past that limit.
        t.set_timing(500ms, 4, 12);
        Track tr;
        tr.upright_misses = c.upright_misses;
        tr.turned_misses = c.turned_misses;
        tr.misses = c.misses;
        tr.changed = c.changed;
        tr.visible = c.visible;
        t.tracks = {tr};
        EXPECT_EQ(t.holding_unseen(), c.holding) << c.name;
    }
    EXPECT_FALSE(Tracker{500ms}.holding_unseen());
}

// A face needs at least one miss to be held unseen, and then one reason to doubt it. The first row
// is the steady face, and the rows from "gone" on each spoil it in one respect, except that a
// short loose time is still accepted.
TEST(HoldingUnseen, FaceTable) {
    struct Case {
        const char* name;
        bool meshed, gone, armed, look;
        std::uint32_t failures, misses;
        float loose_time;
        bool holding;
    };
    const Case cases[] = {
        {"meshed and steady", true, false, true, true, 0, 1, 0, false},
        {"not missed", false, false, true, true, 0, 0, 0, false},
        {"not meshed", false, false, true, true, 0, 1, 0, true},
        {"gone", true, true, true, true, 0, 1, 0, true},
        {"failing", true, false, true, true, 1, 1, 0, true},
        {"loose for long", true, false, false, true, 0, 1, 0.95f, true},
        {"loose for a moment", true, false, false, true, 0, 1, 0.5f, false},
        {"without a look", true, false, true, false, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        FaceTrack f;
        f.visible = true;
        f.meshed = c.meshed;
        f.gone = c.gone;
        f.armed = c.armed;
        // An empty look is enough, because these rows depend only on whether there is one.
        if (c.look) f.look = tracker::Look{};
        f.failures = c.failures;
        f.misses = c.misses;
        f.loose_time = c.loose_time;
        t.faces = {f};
        t.settle(0.1f);
        EXPECT_EQ(t.holding_unseen(), c.holding) << c.name;
    }
}

// The result is true only when a visible track was stopped while moving, but the stop itself
// applies to tentative tracks and faces too.
TEST(Settle, StopsEveryVelocityPastAFifteenthOfASecondAndTellsWhetherAVisibleOneMoved) {
    struct Case {
        const char* name;
        float seconds;
        bool visible_moving;
        bool moved;
    };
    const Case cases[] = {
        {"short", 0.1f, true, false},
        {"long, visible moving", 0.2f, true, true},
        {"long, only a tentative one moving", 0.2f, false, false},
        {"clock stepped back", -1, true, false},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        Track a, b;
        a.visible = true;
        a.velocity = c.visible_moving ? tracker::Point{10, 0} : tracker::Point{};
        b.velocity = {5, 5};
        t.tracks = {a, b};
        // This face is not made visible, so its velocity must not turn the result true in the row
        // where only tentative ones move.
        t.faces.emplace_back();
        t.faces[0].velocity = {1, 1};
        EXPECT_EQ(t.settle(c.seconds), c.moved) << c.name;
        const bool stopped = c.seconds > 0.15f;
        EXPECT_EQ(t.tracks[1].velocity.x == 0, stopped) << c.name;
        EXPECT_EQ(t.faces[0].velocity.x == 0, stopped) << c.name;
        // The step is recorded whether or not anything stopped, and a clock that went back by 1 s
        // is recorded as 0, not as a negative step.
        EXPECT_EQ(t.tracks[0].step, std::max(c.seconds, 0.0f)) << c.name;
        EXPECT_EQ(t.faces[0].step, std::max(c.seconds, 0.0f)) << c.name;
    }
}

}  // namespace
