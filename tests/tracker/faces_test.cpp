// Face tracks: applying readings, installing looks, the face merge with its owners, new
// faces, staleness, failed readings, expiry, de-duplication and the Priors of the next scan.
#include <gtest/gtest.h>

#include <cmath>

#include "scene.hpp"
#include "tracker/tracker.hpp"

namespace {

using namespace std::chrono_literals;
using tracker::FacePose;
using tracker::FaceTrack;
using tracker::Tracker;
using tracker_test::at_seconds;
using vision::faces::Kind;
using vision::faces::Sighting;

const motion::Pyramid none;  // no picture: readings are taken as read

// Edges are in face units, multiples of the pose's scale measured from the face's centre: left and
// right along the eye line, top and bottom across it, with positive values towards the mouth.
constexpr tracker::FaceBox eye_box{-0.85f, 0.85f, -0.3f, 0.3f};
constexpr tracker::FaceBox mouth_box{-0.5f, 0.5f, 0.9f, 1.3f};

// The two axes are unit vectors at right angles, and at angle 0 they are (1, 0) and (0, 1). Tests
// that need a turned face should go through here so that the axes stay consistent.
FacePose pose(float x, float y, float scale, float angle = 0) {
    return {{x, y}, {std::cos(angle), std::sin(angle)}, {-std::sin(angle), std::cos(angle)}, scale};
}

vision::face::Layout layout(float x, float y, float scale, float angle = 0) {
    return tracker::layout_of(pose(x, y, scale, angle), eye_box, mouth_box);
}

FaceTrack face(const FacePose& p, bool visible, std::uint64_t id = 1) {
    FaceTrack f;
    f.id = id;
    f.pose = p;
    f.eyes = eye_box;
    f.mouth = mouth_box;
    f.visible = visible;
    f.upright = 0;
    return f;
}

// No owner means a newly found face; a number ties the sighting to the track with that id. The
// default layout serves kinds such as missed and skipped, for which these tests give no position.
Sighting sighting(std::optional<std::uint64_t> owner, Kind kind, const vision::face::Layout& l = layout(0, 0, 40),
                  bool meshed = false, bool fresh = false) {
    return {owner, kind, meshed, fresh, l};
}

std::optional<vision::parts::FaceResult> result(std::vector<Sighting> sightings, bool failed = false) {
    return vision::parts::FaceResult{std::move(sightings), true, true, failed};
}

// Both pictures are empty, so no alignment corrects the reading and the expected poses can be
// worked out by hand. n says how many frames ago the scan was taken, with 0 for the current frame.
void merge(Tracker& t, std::vector<Sighting> sightings, double now, std::uint32_t n = 0) {
    t.merge_faces(result(std::move(sightings)), none, none, n, at_seconds(now));
}

float angle(const FacePose& p) { return std::atan2(p.along.y, p.along.x); }

TEST(FaceRead, CloseReadingMovesHalfWayUnlessTheTrackHasFailed) {
    struct Case {
        const char* name;
        std::uint32_t failures;
        float scale, turn;
    };
    // With no failures, scale and turn go half way to the reading: 40 towards 44 gives 42, and 0
    // towards 0.1 gives 0.05. After failures the track's own values carry no weight and the
    // reading is taken whole, giving 44 and 0.1.
    for (const Case c : {Case{"no failures", 0, 42, 0.05f}, Case{"after a failure", 2, 44, 0.1f}}) {
        FaceTrack f = face(pose(100, 100, 40), true);
        f.failures = c.failures;
        f.velocity = {30, 0};
        ASSERT_TRUE(f.read(pose(104, 100, 44, 0.1f), eye_box, mouth_box, false, false, at_seconds(1), false))
            << c.name;
        EXPECT_FLOAT_EQ(f.pose.centre.x, 104) << c.name;  // the centre is taken as read
        EXPECT_NEAR(f.pose.scale, c.scale, 1e-4) << c.name;
        EXPECT_NEAR(angle(f.pose), c.turn, 1e-3) << c.name;
        // Both axes must turn together. If the blend moved along alone, the axes would no longer
        // be at right angles and the bars would be skewed.
        EXPECT_NEAR(f.pose.across.x, -std::sin(c.turn), 1e-3) << c.name;
        EXPECT_EQ(f.velocity.x, 30) << c.name;  // a blend keeps the motion
        EXPECT_EQ(f.hits, 2u);
        // The upright angle follows the pose as it came out of the blend, not the angle that was
        // read.
        EXPECT_NEAR(f.upright, c.turn, 1e-3);
    }
}

TEST(FaceRead, BoxEdgesMovingOutwardsAreTakenAtOnceOthersHalfWay) {
    struct Case {
        float read_left;
        float left;
    };
    // Moving outwards from -0.85 by 0.1 is taken at once, since a bar lagging behind would leave
    // part of the eyes uncovered. Moving inwards to -0.80 goes half way, to -0.825. An outward
    // step of just 0.03 also goes half way, to -0.865, so small jitter does not widen the bar.
    for (const Case c : {Case{-0.95f, -0.95f}, Case{-0.80f, -0.825f}, Case{-0.88f, -0.865f}}) {
        FaceTrack f = face(pose(100, 100, 40), true);
        tracker::FaceBox eyes = eye_box;
        eyes.left = c.read_left;
        eyes.bottom = 0.5f;  // outwards by 0.2: taken
        ASSERT_TRUE(f.read(pose(100, 100, 40), eyes, mouth_box, false, false, at_seconds(1), false));
        EXPECT_NEAR(f.eyes.left, c.left, 1e-6) << c.read_left;
        EXPECT_FLOAT_EQ(f.eyes.bottom, 0.5f);
    }
}

TEST(FaceRead, FarOffReadingOfAVisibleFaceWaitsForASecondThatAgrees) {
    FaceTrack f = face(pose(100, 100, 40), true);
    f.unread = 3;
    f.misses = 1;
    f.velocity = {10, 10};
    // The reading is 20 pixels off, half the eye distance, and is set aside as a candidate. The
    // face still counts as seen, so its misses are cleared and its time renewed, but its pose is
    // unconfirmed and unread rises from 3 to 4.
    EXPECT_FALSE(f.read(pose(120, 100, 40), eye_box, mouth_box, false, false, at_seconds(2), false));
    EXPECT_FLOAT_EQ(f.pose.centre.x, 100);
    ASSERT_TRUE(f.candidate.has_value());
    EXPECT_EQ(f.unread, 4u);
    EXPECT_EQ(f.misses, 0u);
    EXPECT_EQ(f.seen, at_seconds(2));

    // This reading is 2 pixels from the candidate though 22 from the track, and the agreement of
    // the two decides. The pose jumps without blending and the velocity is cleared, because the
    // jump is a correction and not movement.
    EXPECT_TRUE(f.read(pose(122, 100, 40), eye_box, mouth_box, false, false, at_seconds(3), false));
    EXPECT_FLOAT_EQ(f.pose.centre.x, 122);  // adopted whole
    EXPECT_EQ(f.velocity.x, 0);
    EXPECT_FALSE(f.candidate.has_value());
    EXPECT_EQ(f.unread, 0u);
}

TEST(FaceRead, TentativeFaceBecomesVisibleOnAReadingThatPassesTheGateElseStartsOver) {
    struct Case {
        const char* name;
        FacePose reading;
        bool visible;
        std::uint32_t hits;
    };
    // Each failing row breaks one limit and leaves the rest in order: 50 pixels off is 1.25 eye
    // distances, 0.5 radians is about 29 degrees, and 57 against 40 is a ratio of 1.43. The read
    // still returns true in these rows, but the hits start again at one and the face stays hidden.
    const Case cases[] = {
        {"passes", pose(105, 100, 42), true, 2},
        {"too far", pose(150, 100, 40), false, 1},
        {"turned too much", pose(100, 100, 40, 0.5f), false, 1},
        {"too large", pose(100, 100, 57), false, 1},
    };
    for (const Case& c : cases) {
        FaceTrack f = face(pose(100, 100, 40), false);
        ASSERT_TRUE(f.read(c.reading, eye_box, mouth_box, false, false, at_seconds(1), false)) << c.name;
        EXPECT_EQ(f.visible, c.visible) << c.name;
        EXPECT_EQ(f.hits, c.hits) << c.name;
    }
}

TEST(FaceRead, MeshedFaceIgnoresTheDetectorsPointsAndAMeshReadingMeshesAFace) {
    FaceTrack f = face(pose(100, 100, 40), true);
    f.meshed = true;
    f.misses = 2;
    f.unread = 1;
    const tracker::FaceBox wide{-2, 2, -1, 1};
    // A face placed by the mesh is not moved by a coarser reading, whether in its pose or its
    // boxes. The reading does prove that the face is still there, so it renews the time and clears
    // the misses while unread goes up.
    EXPECT_FALSE(f.read(pose(103, 100, 40), wide, wide, false, false, at_seconds(5), true));
    EXPECT_FLOAT_EQ(f.pose.centre.x, 100);
    EXPECT_EQ(f.eyes, eye_box);
    EXPECT_EQ(f.unread, 2u);
    EXPECT_EQ(f.misses, 0u);
    EXPECT_EQ(f.seen, at_seconds(5));

    FaceTrack g = face(pose(100, 100, 40), false);
    g.failures = 3;
    g.armed = false;
    // A mesh reading skips the gate. It lies 60 pixels away, further than the reading that sends a
    // tentative face back to the start, yet it moves the face, shows it and clears its failures.
    EXPECT_TRUE(g.read(pose(160, 100, 40), eye_box, mouth_box, true, false, at_seconds(5), true));
    EXPECT_TRUE(g.meshed && g.visible && g.armed);
    EXPECT_FLOAT_EQ(g.pose.centre.x, 160);
    EXPECT_EQ(g.failures, 0u);
}

TEST(FaceLook, ReferenceCarriesBackToTheCurrentPoseAndResizeRearmsOnlyWithoutAFit) {
    struct Case {
        const char* name;
        float fit;
        bool rearmed;
    };
    for (const Case c : {Case{"fitted", 0, false}, Case{"translation only", 0.3f, true}}) {
        FaceTrack f = face(pose(130, 90, 46, 0.2f), true);
        f.resize_timer = 0.5f;
        f.resize_wait = 1;
        f.pose_age = 0.7f;
        tracker::Look look;
        look.templ.centre = {120, 100};
        look.pose = {6, -4, 1.1f, 0.15f};
        f.take_look(look, c.fit, 40);
        ASSERT_TRUE(f.look.has_value());
        // The look comes with a pose of its own, relative to its template. take_look must store a
        // reference with that pose undone, so that carrying it forward gives the face's present
        // pose. Storing the present pose itself would apply the look's movement twice and make the
        // face jump when the look is installed.
        const FacePose back = tracker::carry(f.look->reference, f.look->pose, f.look->templ.centre);
        EXPECT_NEAR(back.centre.x, 130, 1e-3) << c.name;
        EXPECT_NEAR(back.centre.y, 90, 1e-3) << c.name;
        EXPECT_NEAR(back.scale, 46, 1e-3) << c.name;
        EXPECT_NEAR(angle(back), 0.2f, 1e-5) << c.name;
        EXPECT_FLOAT_EQ(f.fit_age, c.fit) << c.name;
        EXPECT_EQ(f.pose_age, 0) << c.name;
        // Without a fit the resize timer goes back to 0 and the wait to 0.06. After a fit both
        // keep their values, here 0.5 and 1.
        EXPECT_EQ(f.resize_wait == 0.06f && f.resize_timer == 0, c.rearmed) << c.name;
    }
    FaceTrack f = face(pose(0, 0, 40), true);
    f.look = tracker::Look{};
    // Passing no look removes the one held, and the fit age of 2 is capped at 1.
    f.take_look(std::nullopt, 2, 40);
    EXPECT_FALSE(f.look.has_value());
    EXPECT_FLOAT_EQ(f.fit_age, 1);
}

TEST(FaceMerge, NoFacePartRemovesEveryFaceAndKeepsTheLostList) {
    Tracker t{500ms};
    t.faces = {face(pose(100, 100, 40), true, 1), face(pose(300, 100, 40), false, 2)};
    t.lost_faces.push_back({{0, 0, 10, 10}, at_seconds(1)});
    t.eyes = true;
    // A missing result means that faces are not being read at all, which differs from a result
    // without sightings. The visible face is removed as well, yet it leaves no box in the lost
    // list, which keeps its single earlier entry.
    t.merge_faces(std::nullopt, none, none, 0, at_seconds(2));
    EXPECT_TRUE(t.faces.empty());
    EXPECT_EQ(t.lost_faces.size(), 1u);
    EXPECT_TRUE(t.eyes);
}

TEST(FaceMerge, NewFaceIsTentativeUnlessMeshedOrWhereAFaceWasJustLost) {
    struct Case {
        const char* name;
        bool meshed;
        double lost_at;  // negative: nothing lost
        bool visible;
    };
    // The merge happens at 10 seconds, so losses at 8 and 6 are 2 and 4 seconds old, and just the
    // younger one still vouches for a new face. The reading at x = 102 nearly coincides with the
    // lost box around 100.
    const Case cases[] = {
        {"detector points", false, -1, false},
        {"face mesh", true, -1, true},
        {"where a face was lost 2 s ago", false, 8, true},
        {"where a face was lost 4 s ago", false, 6, false},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        if (c.lost_at >= 0) t.lost_faces.push_back({tracker::face_box(pose(100, 100, 40), eye_box, mouth_box), at_seconds(c.lost_at)});
        merge(t, {sighting(std::nullopt, Kind::read, layout(102, 100, 40), c.meshed)}, 10);
        ASSERT_EQ(t.faces.size(), 1u) << c.name;
        EXPECT_EQ(t.faces[0].visible, c.visible) << c.name;
        EXPECT_EQ(t.faces[0].id, 1u) << c.name;
        EXPECT_EQ(t.faces[0].failures, 1u) << c.name;  // no alignment was accepted
        // The counter holds the last id given out, not the next one: it equals the id of the face
        // just created, and the first id is 1. A test that places faces by hand has to set it
        // accordingly.
        EXPECT_EQ(t.next_face_id, 1u);
    }
}

TEST(FaceMerge, NewReadingNearATrackedFaceIsMergedIntoIt) {
    // Face boxes: half side 44 and 66, centres 48 apart, covering each other by about 0.7.
    const vision::face::Layout tracked = layout(100, 100, 40);
    const vision::face::Layout larger = layout(148, 100, 60);
    // This guards the setup. The boxes span x = 56..144 and 82..214, so they share 62 of the
    // smaller one's 88 columns, or 0.70. If the size of a face box changed, the second row would
    // no longer test the match by boxes, and this check would say so.
    ASSERT_NEAR(tracker::cover(tracker::face_box(tracker::pose_of(tracked), eye_box, mouth_box),
                               tracker::face_box(tracker::pose_of(larger), eye_box, mouth_box)),
                0.7f, 0.01f);
    struct Case {
        const char* name;
        vision::face::Layout reading;
        bool meshed;
        std::uint64_t survivor;
    };
    const Case cases[] = {
        {"close, ratio 1.2", layout(119, 100, 48), false, 1},
        {"ratio 1.5, boxes cover 0.7", larger, false, 1},
        // A mesh reading is not matched by boxes: it starts a face, which then outranks the old one.
        {"ratio 1.5 from the mesh", larger, true, 2},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        // The face placed by hand already has id 1, so the counter is set to match and a newly
        // created face gets 2. The survivor's id then tells a merge into the old face from a
        // replacement by a new one.
        t.next_face_id = 1;
        t.faces = {face(tracker::pose_of(tracked), true, 1)};
        merge(t, {sighting(std::nullopt, Kind::read, c.reading, c.meshed)}, 1);
        ASSERT_EQ(t.faces.size(), 1u) << c.name;
        EXPECT_EQ(t.faces[0].id, c.survivor) << c.name;
    }
}

TEST(FaceMerge, OwnedReadingIsAppliedAndItsPriorCarriesUnread) {
    Tracker t{500ms};
    merge(t, {sighting(std::nullopt, Kind::read, layout(100, 100, 40))}, 1);
    ASSERT_EQ(t.faces.size(), 1u);
    // Asking for priors is not a plain read: it stores in each face what was sent with the scan.
    // The merge that brings the answer clears this again, so every scan needs its own call to
    // priors before its merge.
    auto priors = t.priors();
    ASSERT_EQ(priors.size(), 1u);
    EXPECT_EQ(priors[0].unread, 0u);
    EXPECT_TRUE(t.faces[0].sent.has_value());

    merge(t, {sighting(priors[0].id, Kind::read, layout(104, 101, 41))}, 2);
    EXPECT_TRUE(t.faces[0].visible);  // the second reading passed the gate
    EXPECT_NEAR(t.faces[0].pose.centre.x, 104, 1e-3);
    EXPECT_FALSE(t.faces[0].sent.has_value());

    // Each skipped scan adds one to unread, and the next prior carries the count along, so it
    // reaches 2 here.
    for (int scan = 0; scan < 2; ++scan) {
        priors = t.priors();
        merge(t, {sighting(priors[0].id, Kind::skipped)}, 2.1 + 0.1 * scan);
    }
    priors = t.priors();
    EXPECT_EQ(priors[0].unread, 2u);
    EXPECT_EQ(t.faces[0].misses, 0u);  // skipped faces are not missed
}

TEST(FaceMerge, SightingKindsCountMissesAndExpiry) {
    struct Case {
        const char* name;
        bool visible;
        std::uint32_t hits;
        Kind kind;
        int scans;          // one a second after the last sighting at 0
        bool kept;
        std::uint32_t misses;  // when kept
    };
    // With a hold of 0.8 seconds, the second miss falls at 1.6. That is past the hold for a face
    // with one hit, but within the 2.4 seconds granted to one with 15. A tentative face goes by
    // misses and falls at the third. The skipped row lasts until 4 seconds and stays, so age
    // without a miss removes nothing.
    const Case cases[] = {
        {"unread keeps it seen", false, 1, Kind::unread, 5, true, 0},
        {"tentative, two misses", false, 1, Kind::missed, 2, true, 2},
        {"tentative, third miss", false, 1, Kind::missed, 3, false, 0},
        {"skipped never misses", false, 1, Kind::skipped, 5, true, 0},
        {"visible, one miss", true, 1, Kind::missed, 1, true, 1},
        {"visible, two misses past the hold", true, 1, Kind::missed, 2, false, 0},
        {"visible with 15 hits, two misses within 3 x hold", true, 15, Kind::missed, 2, true, 2},
    };
    for (const Case& c : cases) {
        Tracker t{800ms};
        FaceTrack f = face(pose(100, 100, 40), c.visible);
        f.hits = c.hits;
        f.seen = at_seconds(0);
        t.faces = {f};
        // Scan k happens at 0.8 x k seconds, so the first one lands exactly on the hold and the
        // second at twice its length.
        for (int scan = 1; scan <= c.scans; ++scan) merge(t, {sighting(1, c.kind)}, 0.8 * scan);
        ASSERT_EQ(t.faces.size() == 1, c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(t.faces[0].misses, c.misses) << c.name;
        }
        // A visible face let go by the expiry rules leaves its box behind.
        EXPECT_EQ(t.lost_faces.size(), !c.kept && c.visible ? 1u : 0u) << c.name;
    }
}

TEST(FaceMerge, FailedReadingNeitherAgesNorDropsAFace) {
    struct Case {
        const char* name;
        Kind kind;
        bool failed;  // the whole reading failed
        bool visible;
        bool kept;
    };
    const Case cases[] = {
        {"failed, visible", Kind::failed, true, true, true},
        {"failed, tentative", Kind::failed, true, false, true},
        {"a failed sighting in a reading that went well", Kind::failed, false, true, true},
        {"a failed reading whatever its sighting says", Kind::missed, true, true, true},
        {"missed, visible", Kind::missed, false, true, false},
        {"missed, tentative", Kind::missed, false, false, false},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        FaceTrack f = face(pose(100, 100, 40), c.visible);
        // The face is put at the edge of being dropped: two misses, marked as changed and last
        // seen 30 seconds ago. One real miss removes it, as the last two rows confirm, so
        // surviving shows that a failure counted for nothing.
        f.misses = 2;
        f.unread = 4;
        f.changed = true;
        f.seen = at_seconds(0);
        t.faces = {f};
        t.priors();
        t.merge_faces(result({sighting(1, c.kind)}, c.failed), none, none, 0, at_seconds(30));
        ASSERT_EQ(t.faces.size() == 1, c.kept) << c.name;
        if (!c.kept) continue;
        EXPECT_EQ(t.faces[0].misses, 2u) << c.name;
        EXPECT_EQ(t.faces[0].unread, 4u) << c.name;
        EXPECT_FALSE(t.faces[0].gone) << c.name;
        // A failed reading still answers the scan, so what was sent is cleared even though the
        // counts stay as they were.
        EXPECT_FALSE(t.faces[0].sent.has_value()) << c.name;
        EXPECT_TRUE(t.lost_faces.empty()) << c.name;
    }
}

TEST(FaceMerge, MissedChangedFaceGoesAndIsNotSentAgain) {
    Tracker t{500ms};
    FaceTrack f = face(pose(100, 100, 40), true);
    f.changed = true;
    // The face was seen 0.1 seconds ago and has no earlier misses, so neither the hold nor the
    // miss count would remove it. The changed mark alone makes a single miss enough.
    f.seen = at_seconds(0.9);
    t.faces = {f, face(pose(400, 100, 40), true, 2)};
    merge(t, {sighting(1, Kind::missed)}, 1);
    ASSERT_EQ(t.faces.size(), 2u);
    // The face is marked as gone but stays in the list for now, and its box enters the lost list
    // at once. It is not sent with the next scan, and the merge at 1.5, 0.6 seconds after it was
    // last seen, removes it.
    EXPECT_TRUE(t.faces[0].gone);
    ASSERT_EQ(t.lost_faces.size(), 1u);
    EXPECT_EQ(t.lost_faces[0].box, tracker::face_box(f.pose, eye_box, mouth_box));
    const auto priors = t.priors();
    ASSERT_EQ(priors.size(), 1u);
    EXPECT_EQ(priors[0].id, 2u);
    merge(t, {}, 1.5);
    EXPECT_EQ(t.faces.size(), 1u);  // gone longer than the hold
}

TEST(FaceMerge, StaleReadingOnlyCountsAsUnread) {
    struct Case {
        const char* name;
        bool changed;
        std::uint32_t n;  // scanned frame = 6 - n
        bool applied;
    };
    // The current frame is 6, the change happened at 4 and the reacquiring at 5. With n = 3 the
    // scan saw frame 3, before the change, and with n = 2 frame 4, before the reacquiring.
    // Applying either would pull the face back to an outdated place, so it only raises unread.
    const Case cases[] = {
        {"scanned before the change", true, 3, false},
        {"scanned after the change", true, 0, true},
        {"scanned between change and reacquiring", false, 2, false},
        {"scanned after reacquiring", false, 0, true},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        t.frame = 6;
        FaceTrack f = face(pose(100, 100, 40), true);
        f.changed = c.changed;
        f.changed_frame = 4;
        f.reacquired_frame = 5;
        t.faces = {f};
        merge(t, {sighting(1, Kind::read, layout(103, 100, 40))}, 1, c.n);
        ASSERT_EQ(t.faces.size(), 1u);
        // Exact equality works here because a close reading's centre is taken as it is, without
        // blending.
        EXPECT_EQ(t.faces[0].pose.centre.x == 103, c.applied) << c.name;
        EXPECT_EQ(t.faces[0].unread, c.applied ? 0u : 1u) << c.name;
    }
}

TEST(FaceMerge, DuplicatesKeepTheHigherRankAndTheLaterOnATie) {
    struct Case {
        const char* name;
        bool first_meshed;
        std::uint64_t survivor;
    };
    for (const Case c : {Case{"equal rank", false, 2}, Case{"meshed first", true, 1}}) {
        Tracker t{500ms};
        FaceTrack a = face(pose(100, 100, 40), true, 1);
        a.meshed = c.first_meshed;
        t.faces = {a, face(pose(102, 100, 40), true, 2)};
        // The merge has no sightings, so the duplicates, 2 pixels apart, are found among the
        // tracks themselves. On equal rank the later in the list stays, which here is id 2; a
        // meshed face outranks one that is not, wherever it stands.
        merge(t, {}, 1);
        ASSERT_EQ(t.faces.size(), 1u) << c.name;
        EXPECT_EQ(t.faces[0].id, c.survivor) << c.name;
    }
}

TEST(FaceMerge, LostFacesKeepTheNewestThirtyTwo) {
    Tracker t{100ms};
    for (std::uint64_t i = 0; i < 40; ++i) {
        // The centres are 200 pixels apart and the boxes reach 44 to each side, so no two overlap
        // and none is removed as a duplicate. Two misses and a hold of 0.1 seconds make all forty
        // expire in the same merge.
        FaceTrack f = face(pose(100 + 200.0f * static_cast<float>(i), 100, 40), true, i + 1);
        f.misses = 2;
        t.faces.push_back(f);
    }
    merge(t, {}, 1);
    EXPECT_TRUE(t.faces.empty());
    ASSERT_EQ(t.lost_faces.size(), 32u);
    // Of forty boxes the first eight fall out, so the oldest one left belongs to i = 8, with its
    // left edge at 100 + 1600 - 44 = 1656. The list stays in order from the oldest to the newest.
    EXPECT_FLOAT_EQ(t.lost_faces.front().box.left, 100 + 200 * 8 - 44);
}

}  // namespace
