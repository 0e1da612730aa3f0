// The problems' user sentences, names, balloon rule and comparison.
#include <gtest/gtest.h>

#include <string>

#include "engine/problem.hpp"

namespace {

using engine::Problem;

// The kind alone decides the balloon for all but restarting, where the attempt counts: the first
// restart stays quiet, and the second and later ones notify. The sentence does not mention the
// attempt, so it is the same for all three rows.
TEST(ProblemTest, EachKindHasItsNameSentenceAndBalloonRule) {
    struct Case {
        Problem problem;
        const char* name;
        std::string message;
        bool notifiable;
    };
    const Case cases[] = {
        {Problem::capture_blocked(), "capture_blocked",
         "Windows is showing a lock screen or admin prompt, which no app can see. Censoring resumes when it closes.",
         false},
        {Problem::capture_interrupted(), "capture_interrupted",
         "Windows keeps interrupting screen capture, which some fullscreen apps cause.", false},
        {Problem::capture_refused(), "capture_refused",
         "Windows keeps refusing screen capture here, and no lock screen or fullscreen app explains it. Restarting "
         "the PC may put it right.",
         true},
        {Problem::capture_failing("no frame"), "capture_failing", "Can't capture this screen: no frame", true},
        {Problem::detection_failing("models are still loading"), "detection_failing",
         "Detection is failing: models are still loading", true},
        {Problem::overlay_visible(), "overlay_visible",
         "Windows won't hide the censor boxes from screen capture, so detection can mistake them for the screen.",
         false},
        {Problem::restarting("boom", 1), "restarting", "Stopped on an error and is restarting: boom", false},
        {Problem::restarting("boom", 2), "restarting", "Stopped on an error and is restarting: boom", true},
        {Problem::restarting("boom", 7), "restarting", "Stopped on an error and is restarting: boom", true},
    };
    for (const Case& c : cases) {
        // The message labels the row because it includes the reason as well as the kind.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.problem.name(), c.name);
        EXPECT_EQ(c.problem.message(), c.message);
        EXPECT_EQ(c.problem.notifiable(), c.notifiable);
    }
}

// A difference counts only in what the kind uses: the reason for the failing kinds, the reason and
// the attempt for restarting. Each restarting row changes just one of the two, so neither can be
// dropped from the comparison unnoticed.
TEST(ProblemTest, ProblemsCompareByKindAndOnlyThePayloadTheirKindCarries) {
    struct Case {
        const char* name;
        Problem a, b;
        bool equal;
    };
    // The factory for this kind takes no reason, so one is written into the field by hand. A plain
    // comparison of all fields would call this problem different from a fresh one, and the last
    // row requires them to be equal.
    Problem stray = Problem::capture_blocked();
    stray.reason = "ignored";
    const Case cases[] = {
        {"kinds differ", Problem::capture_blocked(), Problem::capture_interrupted(), false},
        {"failing reasons differ", Problem::capture_failing("a"), Problem::capture_failing("b"), false},
        {"failing reasons agree", Problem::detection_failing("a"), Problem::detection_failing("a"), true},
        {"attempts differ", Problem::restarting("a", 1), Problem::restarting("a", 2), false},
        {"restart reasons differ", Problem::restarting("a", 1), Problem::restarting("b", 1), false},
        {"a kind without payload ignores a stray reason", Problem::capture_blocked(), stray, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared with an expected value, so that a wrong match fails the test just as a missed
        // one does.
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

}  // namespace
