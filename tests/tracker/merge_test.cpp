// Folding scan detections into part tracks: matching, refreshing, new tracks, misses, expiry,
// gone records, duplicates, and the frame loop's calls around a scan.
#include <gtest/gtest.h>

#include <cmath>

#include "scene.hpp"
#include "tracker/tracker.hpp"

namespace {

using namespace std::chrono_literals;
using tracker::Box;
using tracker::Track;
using tracker::Tracker;
using tracker_test::at_seconds;
using tracker_test::detection_of;
using vision::parts::Detection;
using vision::parts::Part;

// Serves as both the scanned and the current frame in tests about box bookkeeping, where image
// content should not move a box.
const motion::Pyramid flat = tracker_test::flat_pyramid(640, 360);

// Stands for a track last found upright: its upright miss count starts at 0 and its turned count
// keeps the default. The sighting time and the proven flag are also left at their defaults, so
// tests that depend on them set them afterwards.
Track track(Box box, bool visible, std::uint32_t hits = 1, Part part = Part::Chest) {
    Track t;
    t.box = box;
    t.visible = visible;
    t.hits = hits;
    t.part = part;
    t.upright_misses = 0;
    return t;
}

// Zero frames lie between the scan and now, so detections are not carried and expected boxes can
// be computed from the inputs alone.
void merge(Tracker& t, std::vector<Detection> detections, double now) {
    t.merge(detections, flat, flat, 0, at_seconds(now));
}

TEST(Merge, AScanWithoutDetectionsStillCountsExpiresTrimsAndFolds) {
    Tracker t{500ms};
    Track dying = track({0, 0, 10, 10}, false);
    dying.misses = 2;
    dying.changed = true;
    t.tracks = {dying, track({100, 100, 200, 200}, true, 3), track({110, 100, 210, 200}, true, 3)};
    // Forty records at 10.00 ... 10.39 s exceed the cap of 32, while the one put in front is
    // dropped by age. The two limits are thus exercised by the same merge.
    for (int i = 0; i < 40; ++i) t.gone.push_back({at_seconds(10 + 0.01 * i), {0, 0, 1, 1}, Part::Chest});
    t.gone.insert(t.gone.begin(), {at_seconds(1), {0, 0, 1, 1}, Part::Chest});  // more than 3 s old
    merge(t, {}, 11);
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_FLOAT_EQ(t.tracks[0].box.right, 210);  // the later duplicate folded into the earlier
    EXPECT_EQ(t.tracks[0].misses, 1u);
    // After the old record is gone, the cap removes the 8 oldest of the 40, so index 8 is in
    // front. The dying track adds nothing because it was not visible.
    ASSERT_EQ(t.gone.size(), 32u);
    EXPECT_EQ(t.gone.front().time, at_seconds(10 + 0.01 * 8));
}

TEST(Merge, CandidateAndRefreshCoverLimits) {
    struct Case {
        const char* name;
        std::vector<Detection> detections;
        std::size_t tracks;  // after the merge
        std::uint32_t hits;  // of the first track
        std::uint32_t misses;
        float x1;  // its right edge
    };
    const Box home{0, 0, 100, 100};
    // The cases sit on either side of two limits. For matching, 90 ... 190 shares 10 of 100
    // columns with the track and is refused, while 89 ... 189 shares 11 and is accepted; its
    // centre then goes from 50 to 50 + 0.6 x 89 = 103.4, giving a right edge of 153.4. For
    // refreshing, the limit of 0.6 itself counts as reached.
    const Case cases[] = {
        {"cover 0.1 is no candidate", {detection_of({90, 0, 190, 100}, 0.5f)}, 2, 1, 1, 100},
        // Same size; the centre moves 0.6 of the way.
        {"cover above 0.1 matches", {detection_of({89, 0, 189, 100}, 0.5f)}, 1, 2, 0, 153.4f},
        // The first detection cannot have the track (the second's cover is larger), but covers
        // it by exactly 0.6 and refreshes it. The track is then pulled towards the second:
        // width 75 around 35.
        {"cover 0.6 refreshes",
         {detection_of({40, 0, 140, 100}, 0.9f), detection_of({0, 0, 50, 100}, 0.8f)}, 1, 2, 0, 72.5f},
        // Its new track overlaps the pulled track by 0.42 and is folded into it.
        {"cover 0.59 starts a track",
         {detection_of({41, 0, 141, 100}, 0.9f), detection_of({0, 0, 50, 100}, 0.8f)}, 1, 2, 0, 141},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        t.tracks = {track(home, true)};
        merge(t, c.detections, 1);
        ASSERT_EQ(t.tracks.size(), c.tracks) << c.name;
        // In the two-detection cases the count rises from 1 to 2, not 3: neither a refreshing
        // detection nor a folded new track adds a hit of its own.
        EXPECT_EQ(t.tracks[0].hits, c.hits) << c.name;
        EXPECT_EQ(t.tracks[0].misses, c.misses) << c.name;
        EXPECT_NEAR(t.tracks[0].box.right, c.x1, 1e-3) << c.name;
    }
}

TEST(Merge, NewTrackVisibleAtOnceByScoreGoneRecordOrProvenNeighbour) {
    struct Case {
        const char* name;
        float score;
        bool gone_near;
        bool proven_near;
        bool visible;
    };
    // A score of 0.6 is enough by itself. Just below it, the new track needs support from its
    // surroundings, so the other three cases keep 0.59 and vary only that support.
    const Case cases[] = {
        {"score 0.6", 0.6f, false, false, true},
        {"score 0.59", 0.59f, false, false, false},
        {"score 0.59 where a part was just removed", 0.59f, true, false, true},
        {"score 0.59 beside a proven track", 0.59f, false, true, true},
    };
    const Box spot{290, 300, 330, 340};
    for (const Case& c : cases) {
        Tracker t{500ms};
        if (c.gone_near) t.gone.push_back({at_seconds(0.5), spot, Part::Chest});
        // A gone record of another part does not count.
        t.gone.push_back({at_seconds(0.5), spot, Part::Groin});
        std::vector<Detection> detections{detection_of(spot, c.score)};
        if (c.proven_near) {
            // The proven track goes to a better detection; the new one overlaps it by 0.25.
            Track p = track({200, 300, 300, 340}, true, 5);
            p.proven = true;
            t.tracks.push_back(p);
            detections.push_back(detection_of(p.box, 0.9f));
        }
        merge(t, detections, 1);
        ASSERT_FALSE(t.tracks.empty()) << c.name;
        // New tracks are appended, so the last one is the track under test even when the proven
        // one is already in the list.
        EXPECT_EQ(t.tracks.back().visible, c.visible) << c.name;
        EXPECT_EQ(t.tracks.back().box, spot) << c.name;
    }
}

TEST(Merge, TentativeTrackLastsTwoMissesUnlessUnchangedWithinItsFirstCycle) {
    struct Case {
        const char* name;
        std::uint32_t squares;  // scans per upright sweep
        bool changed;
        bool kept_after_three;
    };
    const Case cases[] = {
        {"one square", 1, false, false},
        {"four squares, unchanged", 4, false, true},
        {"four squares, changed", 4, true, false},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        // With four squares an upright sweep takes four scans, so after three misses the sweep has
        // not yet come round to every square again. With one square, each miss is already a full
        // sweep.
        t.set_timing(500ms, c.squares, c.squares * 3);
        merge(t, {detection_of({10, 10, 50, 50}, 0.3f)}, 0);
        ASSERT_EQ(t.tracks.size(), 1u);
        ASSERT_FALSE(t.tracks[0].visible);
        // Set by hand after the merge that created the track, to test the flag apart from whatever
        // sets it.
        t.tracks[0].changed = c.changed;
        merge(t, {}, 0.1);
        merge(t, {}, 0.2);
        EXPECT_EQ(t.tracks.size(), 1u) << c.name;
        merge(t, {}, 0.3);
        EXPECT_EQ(t.tracks.size() == 1, c.kept_after_three) << c.name;
        EXPECT_TRUE(t.gone.empty()) << c.name;  // a tentative track leaves no record
    }
}

TEST(Merge, VisibleTrackIsHeldByItsHitsOnceTheShorterRulesLetItGo) {
    struct Case {
        std::uint32_t hits;
        double held;  // seconds after the last sighting
    };
    // The 500 ms hold is stretched by the number of hits: once for 1, twice for 5 and 14, three
    // times for 15. The pair 14 and 15 brackets the last step.
    for (const Case c : {Case{1, 0.5}, Case{5, 1.0}, Case{14, 1.0}, Case{15, 1.5}}) {
        Tracker t{500ms};
        Track v = track({10, 10, 50, 50}, true, c.hits);
        v.seen = at_seconds(0);
        t.tracks = {v};
        merge(t, {}, 0.1);  // one miss: kept by the miss count
        // Exactly at the limit the track is still kept; 0.01 s later it goes. The comparison is
        // therefore inclusive.
        merge(t, {}, c.held);
        EXPECT_EQ(t.tracks.size(), 1u) << c.hits;
        merge(t, {}, c.held + 0.01);
        EXPECT_TRUE(t.tracks.empty()) << c.hits;
        ASSERT_EQ(t.gone.size(), 1u) << c.hits;
        // The record carries the time of the merge that removed the track, not that of its last
        // sighting, so its age counts from the removal.
        EXPECT_EQ(t.gone[0].time, at_seconds(c.held + 0.01));
    }
}

TEST(Merge, MoreThanThirtyTwoRemovalsLeaveTheNewestRecords) {
    // With no hold time and miss counts of 5, neither the time rule nor the miss rules can keep
    // these tracks, and all 40 go in one merge.
    Tracker t{0ms};
    for (int i = 0; i < 40; ++i) {
        // A gap of 10 pixels between neighbours keeps the duplicate folding from joining any of
        // them before they are removed.
        Track v = track({static_cast<float>(i) * 20, 0, static_cast<float>(i) * 20 + 10, 10}, true);
        v.misses = 5;
        v.upright_misses = 5;
        t.tracks.push_back(v);
    }
    merge(t, {}, 1);
    EXPECT_TRUE(t.tracks.empty());
    ASSERT_EQ(t.gone.size(), 32u);
    // All the records have the same time, so which ones are the newest depends on their order of
    // insertion. Tracks are removed from first to last, and records 0 ... 7 are the ones
    // discarded.
    EXPECT_FLOAT_EQ(t.gone.front().box.left, 8 * 20);
    EXPECT_FLOAT_EQ(t.gone.back().box.left, 39 * 20);
}

TEST(Merge, DuplicatesFoldIntoTheVisibleThenTheHitsThenTheEarlier) {
    struct Case {
        const char* name;
        Track first, second;
        float survivor_x1;  // the union keeps the outer edge either way
        bool proven;
    };
    Track tentative = track({0, 0, 100, 100}, false, 1);
    Track seen_more = track({20, 0, 120, 100}, true, 4);
    // In each pair the boxes share 80 of 100 columns, well over what folding needs, so the cases
    // differ only in visibility and hits.
    const Case cases[] = {
        {"equal: the later folds into the earlier", track({0, 0, 100, 100}, true, 2), track({20, 0, 120, 100}, true, 2),
         120, true},
        {"visible wins", tentative, track({20, 0, 120, 100}, true, 1), 120, false},
        {"more hits win", track({0, 0, 100, 100}, true, 2), seen_more, 120, true},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        t.tracks = {c.first, c.second};
        // In the last two cases this first track is the one folded away, so the check of the
        // sighting time below shows that the survivor takes over the later time.
        t.tracks[0].seen = at_seconds(2);
        merge(t, {}, 2);
        ASSERT_EQ(t.tracks.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(t.tracks[0].box.left, 0) << c.name;
        EXPECT_FLOAT_EQ(t.tracks[0].box.right, c.survivor_x1) << c.name;
        EXPECT_TRUE(t.tracks[0].visible) << c.name;
        // Neither input was marked proven. The merge sets the flag for the pairs with two or more
        // hits, but not where both tracks have a single hit.
        EXPECT_EQ(t.tracks[0].proven, c.proven) << c.name;
        EXPECT_EQ(t.tracks[0].seen, at_seconds(2)) << c.name;
    }
}

TEST(Merge, AScanOfTheCurrentFramePlacesDetectionsWhereFoundWithFreshLooks) {
    tracker_test::Screen screen;
    screen.patches = {{200, 150, 40, 30, 0, 7}};
    const motion::Pyramid p = tracker_test::pyramid_of(screen);
    Tracker t{500ms};
    const Box b = screen.patches[0].box();
    // The scanned and the current frame are the same picture with zero frames between them, so the
    // box must equal the detection exactly and the look is taken from that very place.
    t.merge(std::vector{detection_of(b, 0.9f)}, p, p, 0, at_seconds(1));
    ASSERT_EQ(t.tracks.size(), 1u);
    const Track& tr = t.tracks[0];
    EXPECT_EQ(tr.box, b);
    // Must hold before the next line, which reads through the optional look.
    ASSERT_TRUE(tracker::usable(tr.look));
    EXPECT_TRUE(tr.look->inner);
    EXPECT_FLOAT_EQ(tr.pending_time, 0);  // fresh
    EXPECT_TRUE(tr.visible);
    EXPECT_EQ(tr.upright_misses, 0u);
    EXPECT_EQ(tr.turned_misses, tracker::never);

    // The next scan of the same place matches it; a turned hit clears the turned count.
    t.merge(std::vector{detection_of(b, 0.9f, Part::Chest, true)}, p, p, 0, at_seconds(1.5));
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].hits, 2u);
    EXPECT_EQ(t.tracks[0].turned_misses, 0u);

    // Unseen, every count grows.
    t.merge({}, p, p, 0, at_seconds(2));
    EXPECT_EQ(t.tracks[0].misses, 1u);
    // The count is 1 and not 2: the turned hit at 1.5 s was not charged as an upright miss,
    // although no upright detection came with it.
    EXPECT_EQ(t.tracks[0].upright_misses, 1u);
    EXPECT_EQ(t.tracks[0].turned_misses, 1u);
}

TEST(Merge, DetectionFromAnOlderFrameIsCarriedToWhereThePatchIsNow) {
    tracker_test::Screen before;
    before.patches = {{200, 150, 40, 30, 0, 7}};
    tracker_test::Screen after = before;
    // Only the patch moves, and as a copy it keeps its texture. The carried box therefore has to
    // follow the patch itself by 12 pixels.
    after.patches[0].cx += 12;
    const motion::Pyramid scanned = tracker_test::pyramid_of(before);
    const motion::Pyramid current = tracker_test::pyramid_of(after);
    Tracker t{500ms};
    // Has to run before the merge: it records the shift between the two frames, and the merge is
    // then told that one frame lies between the scan and now.
    t.advance(scanned, current, 1.0f / 30);
    t.merge(std::vector{detection_of(before.patches[0].box(), 0.9f)}, scanned, current, 1, at_seconds(1));
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_NEAR(t.tracks[0].box.left, after.patches[0].box().left, 2.0f);
    EXPECT_NEAR(t.tracks[0].box.top, after.patches[0].box().top, 2.0f);
}

TEST(Merge, DetectionIsCarriedAcrossAScrollBySummingTheFramesShifts) {
    struct Case {
        const char* name;
        float texture_scale;  // 1000: too flat to align, placed by the region test
        int frames;           // each scrolled up by 16
        std::vector<std::size_t> unmeasured;  // frames (1 the first) whose shift is dropped
    };
    const Case cases[] = {
        {"textured: aligned from the summed shift", 1, 3, {}},
        {"flat: placed by the region test", 1000, 3, {}},
        // Without the neighbours' mean the sum would be 48 and 80 out of the region test's reach.
        {"frames unmeasured between frames that agree", 1000, 5, {2, 4}},
    };
    for (const Case& c : cases) {
        tracker_test::Screen page;
        page.background_seed = 5;
        page.patches = {{340, 180, 40, 30, 0, 7, c.texture_scale}};
        const Box start = page.patches[0].box();
        const motion::Pyramid scanned = tracker_test::pyramid_of(page);
        Tracker t{500ms};
        // A copy, because the loop replaces it every frame while the scanned pyramid must stay as
        // the picture the detection was found in.
        motion::Pyramid previous = scanned;
        for (int k = 0; k < c.frames; ++k) {
            // Background and patch move by the same amount, so the whole page scrolls and the
            // patch does not move relative to it.
            page.background_dy -= 16;
            page.patches[0].cy -= 16;
            motion::Pyramid current = tracker_test::pyramid_of(page);
            t.advance(previous, current, 1.0f / 30);
            previous = std::move(current);
        }
        ASSERT_EQ(t.shifts.size(), static_cast<std::size_t>(c.frames)) << c.name;
        for (std::size_t f : c.unmeasured) {
            // Marks every strip of that frame as unmeasured but leaves the entry in place, since
            // the merge counts back through the entries by frame. With frames 2 and 4 dropped,
            // each gets the mean of its neighbours, 16, and the sum is again 5 x 16 = 80.
            for (motion::Strip& strip : t.shifts[f - 1].shifts.strips) strip.valid = 0;
        }
        t.merge(std::vector{detection_of(start, 0.9f)}, scanned, previous, static_cast<std::uint32_t>(c.frames),
                at_seconds(1));
        ASSERT_EQ(t.tracks.size(), 1u) << c.name;
        // A flat patch still gets its track, but with a look that cannot be used for alignment.
        EXPECT_EQ(tracker::usable(t.tracks[0].look), c.texture_scale == 1) << c.name;
        EXPECT_NEAR(t.tracks[0].box.left, start.left, 1.0f) << c.name;
        EXPECT_NEAR(t.tracks[0].box.top, start.top - 16.0f * static_cast<float>(c.frames), 1.0f) << c.name;
    }
}

TEST(FrameCalls, HeldFaceBoxConfirmedByTheFinderIsNotCountedAsMissed) {
    struct Case {
        const char* name;
        bool returned;  // the scan sends the box back as still confirmed
        double seen_ago;
        std::uint32_t misses;
    };
    const Case cases[] = {
        {"confirmed", true, 1, 0},
        {"not returned", false, 1, 1},
        {"seen more than 10 s ago", true, 10.5, 1},
    };
    // Time is fixed at 20 s, so the sighting ages of 1 and 10.5 s lie on either side of the 10 s
    // limit on how long a confirmation may stand in for a detection.
    for (const Case& c : cases) {
        Tracker t{500ms};
        Track face = track({10, 10, 60, 60}, true, 20, Part::FaceFemale);
        face.seen = at_seconds(20 - c.seen_ago);
        t.tracks = {face, track({200, 10, 260, 60}, true, 20, Part::Chest)};
        // The calls follow the order of the frame loop: hand out the boxes and flag their tracks,
        // take back the confirmed ones, then merge. The flag links the first two steps and is
        // cleared by the second whatever the answer was.
        const auto held = t.held_boxes();
        ASSERT_EQ(held.size(), 1u) << c.name;  // only visible face parts go out
        EXPECT_TRUE(t.tracks[0].check);
        EXPECT_FALSE(t.tracks[1].check);
        t.mark_unseen(c.returned ? held : std::vector<vision::parts::Box>{}, at_seconds(20));
        EXPECT_FALSE(t.tracks[0].check) << c.name;
        merge(t, {}, 20);
        EXPECT_EQ(t.tracks[0].misses, c.misses) << c.name;
        // The chest track was not sent out, so it counts a miss in all the cases, including the
        // one where the face is confirmed.
        EXPECT_EQ(t.tracks[1].misses, 1u) << c.name;
    }
}

TEST(FrameCalls, KeepPartsTimingAndClear) {
    Tracker t{500ms};
    t.tracks = {track({0, 0, 1, 1}, true, 1, Part::Face), track({0, 0, 1, 1}, true, 1, Part::Chest),
                track({0, 0, 1, 1}, false, 1, Part::FaceMale)};
    t.gone = {{at_seconds(0), {}, Part::Chest}, {at_seconds(0), {}, Part::Face}};
    const std::vector<Part> wanted{Part::FaceFemale};
    // The pair holds the number of dropped tracks, then of dropped records: three tracks become
    // one and two records become one. The tentative FaceMale track goes although a face is wanted,
    // because it is a different specific part.
    EXPECT_EQ(t.keep_parts(wanted), (std::pair<std::size_t, std::size_t>{2, 1}));
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].part, Part::Face);  // an old face track stays while any face is wanted
    ASSERT_EQ(t.gone.size(), 1u);

    // A period of 0 is raised to 1, so a sweep is at least one scan long and a caller without
    // squares cannot cause a zero period.
    t.set_timing(900ms, 0, 0);
    EXPECT_EQ(t.hold, std::chrono::duration_cast<tracker::Duration>(900ms));
    EXPECT_EQ(t.upright_period, 1u);
    EXPECT_EQ(t.turned_period, 1u);

    // One label and one face are added because the lists of tracks and records alone still hold
    // something from above, and an empty list would prove nothing about clear.
    t.labels.push_back({0, 0, 5, 5, true});
    t.faces.emplace_back();
    t.clear();
    EXPECT_TRUE(t.tracks.empty() && t.faces.empty() && t.labels.empty() && t.gone.empty());
}

}  // namespace
