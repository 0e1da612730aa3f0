// The per-frame arithmetic of the screen filters: buffer sizes, which displays want a window,
// phases, layer opacities and the window alpha, frame times and the shader's parameters.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "filters/frame.hpp"

namespace {

using filters::Phases;
using settings::Filters;

// The halving drops the remainder and the result never goes below 1: 1081 gives 540, 3 gives 1,
// and 0 and -8 are raised to 1, so an empty or inverted rectangle still yields a usable side. The
// input is signed and the result unsigned, so the floor has to come before the conversion; -4
// converted first would become a huge size.
TEST(FilterFrame, BufferSidesAreHalfTheDisplayAndAtLeastOne) {
    struct Row {
        const char* name;
        std::int64_t display;
        std::uint32_t buffer;
    };
    const Row rows[] = {
        {"width 1920", 1920, 960}, {"width 3", 3, 1}, {"width 2", 2, 1}, {"width 4", 4, 2},
        {"odd width 1081", 1081, 540}, {"empty", 0, 1}, {"negative", -8, 1},
    };
    for (const auto& row : rows) EXPECT_EQ(filters::buffer_size(row.display), row.buffer) << row.name;
}

TEST(FilterFrame, TheDisplaysEntryChoosesTheProfileAndCensoringGatesTheWindow) {
    // The shared profile has only the rainbow on, the display's own only the swirl with 7 arms, so
    // comparing whole filter sets tells which profile was picked.
    settings::Settings s;
    s.profile.filters.rainbow = true;
    settings::Profile own;
    own.filters.swirl = true;
    own.filters.swirl_arms = 7;
    // This entry carries an own profile as well, yet no filters are expected: whether the entry is
    // enabled is decided before its profile is looked at.
    s.monitors["off"] = {.enabled = false, .custom = own};
    s.monitors["own"] = {.enabled = true, .custom = own};
    s.monitors["plain"] = {.enabled = true, .custom = std::nullopt};

    struct Row {
        const char* name;
        std::string key;
        std::optional<Filters> filters;
    };
    const Row rows[] = {
        {"entry not enabled", "off", std::nullopt},
        {"own profile", "own", own.filters},
        {"entry without own profile", "plain", s.profile.filters},
        {"no entry", "absent", s.profile.filters},
    };
    // A display without an entry is treated like an enabled entry without an own profile: both
    // fall back to the shared one. Only a disabled entry gives nullopt.
    for (const auto& row : rows) EXPECT_EQ(filters::chosen_filters(s, row.key), row.filters) << row.name;

    Filters rainbow;
    rainbow.rainbow = true;
    Filters swirl;
    swirl.swirl = true;
    struct Want {
        const char* name;
        std::optional<Filters> filters;
        bool blocking;
        bool wants;
    };
    const Want wants[] = {
        {"rainbow", rainbow, true, true},
        {"swirl", swirl, true, true},
        {"both switched off", Filters{}, true, false},
        {"censoring off", rainbow, false, false},
        {"display not censored", std::nullopt, true, false},
    };
    // A window needs three things at once: filters for the display, blocking switched on, and the
    // rainbow or the swirl on. Filters{} is present but has both off, so it wants no window.
    for (const auto& row : wants) {
        EXPECT_EQ(filters::wants_window(row.filters, row.blocking), row.wants) << row.name;
    }
}

TEST(FilterFrame, PhasesAdvanceAtTheirSpeedsAndWrapKeepingTheirSign) {
    Filters inward;
    inward.swirl_speed = 0.5f;
    inward.rainbow_speed = 1.0f;
    Filters outward = inward;
    outward.swirl_outward = true;
    struct Row {
        const char* name;
        Filters filters;
        Phases start;
        float dt;
        Phases expected;
    };
    // In 0.1 s the swirl moves 0.3 at speed 0.5, the rainbow 0.06 at speed 1 and the pulse 0.1.
    // Swirl and pulse wrap at a thousand full turns, so the angle shown does not jump. Outward,
    // -6283.0 becomes -6283.3 and wraps to about -0.11, not to a positive phase. The rainbow goes
    // from 999.99 to 1000.05 and wraps to 0.05.
    const Row rows[] = {
        {"inward", inward, {}, 0.1f, {0.3f, 0.06f, 0.1f}},
        {"outward runs below zero", outward, {}, 0.1f, {-0.3f, 0.06f, 0.1f}},
        {"outward wraps above minus 2 pi thousand", outward, {-6283.0f, 0, 0}, 0.1f,
         {-6283.3f + 6283.1855f, 0.06f, 0.1f}},
        {"inward wraps", inward, {6283.0f, 0, 0}, 0.1f, {6283.3f - 6283.1855f, 0.06f, 0.1f}},
        {"rainbow wraps at 1000", inward, {0, 999.99f, 6283.15f}, 0.1f, {0.3f, 0.05f, 6283.25f - 6283.1855f}},
        {"no time, no change", inward, {1, 2, 3}, 0.0f, {1, 2, 3}},
    };
    for (const auto& row : rows) {
        Phases phases = row.start;
        filters::advance(phases, row.filters, row.dt);
        // The tolerance is this wide because floats near 6283 lie about 0.0005 apart, so the sum
        // before a wrap is already rounded.
        EXPECT_NEAR(phases.swirl_phase, row.expected.swirl_phase, 2e-3) << row.name;
        EXPECT_NEAR(phases.rainbow_phase, row.expected.rainbow_phase, 2e-3) << row.name;
        EXPECT_NEAR(phases.pulse_phase, row.expected.pulse_phase, 2e-3) << row.name;
        EXPECT_GT(phases.swirl_phase, -6283.1855f) << row.name;
    }
}

TEST(FilterFrame, LayersGiveTheWindowAlphaRoundedHalfAway) {
    // The pulse swings the swirl's opacity between phases: at phase 0 a full swirl has 0.85, and
    // here, at about 1.43, it reaches 1.
    const float peak = std::numbers::pi_v<float> / 2.0f / 1.1f;  // sin(1.1 x) = 1
    const auto make = [](bool rainbow, float strength, bool swirl, float opacity, bool pulse) {
        Filters f;
        f.rainbow = rainbow;
        f.rainbow_strength = strength;
        f.swirl = swirl;
        f.swirl_opacity = opacity;
        f.swirl_pulse = pulse;
        return f;
    };
    struct Row {
        const char* name;
        Filters filters;
        float pulse_phase;
        float swirl_a;
        float rb_a;
        std::uint8_t alpha;
    };
    // The two layers combine as one laid over the other: 1 - (1 - 0.5) * (1 - 0.5) = 0.75, and
    // 0.75 * 255 = 191.25 gives 191. A swirl of 0.85 alone gives 216.75, so 217. Strengths are
    // clamped to 0..1 first, so -1 and 2 give 0 and 1. NAN needs its own handling, since it fails
    // every ordered comparison and could pass through a plain clamp.
    const Row rows[] = {
        {"both off", make(false, 0.7f, false, 0.7f, false), 0, 0, 0, 0},
        {"rainbow at strength 0", make(true, 0.0f, false, 0.5f, false), 0, 0, 0, 0},
        {"rainbow at half: 127.5 rounds up", make(true, 0.5f, false, 0.5f, false), 0, 0, 0.5f, 128},
        {"swirl half over rainbow half", make(true, 0.5f, true, 0.5f, false), 0, 0.5f, 0.5f, 191},
        {"pulse at phase 0", make(false, 0, true, 1.0f, true), 0, 0.85f, 0, 217},
        {"pulse at its peak", make(false, 0, true, 1.0f, true), peak, 1.0f, 0, 255},
        {"strengths clamped", make(true, -1.0f, true, 2.0f, false), 0, 1.0f, 0, 255},
        {"not a number counts as 0", make(true, NAN, false, 0, false), 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        Phases phases;
        phases.pulse_phase = row.pulse_phase;
        const auto layers = filters::layers(row.filters, phases);
        EXPECT_NEAR(layers.swirl_a, row.swirl_a, 1e-5) << row.name;
        EXPECT_NEAR(layers.rb_a, row.rb_a, 1e-5) << row.name;
        EXPECT_EQ(filters::alpha_byte(layers), row.alpha) << row.name;
    }
}

TEST(FilterFrame, FrameTimeIsCappedAndNeverNegative) {
    // Ten hours in, so that the row which goes back 5 ms still gives a time after the clock's
    // zero.
    const engine::Instant t0(std::chrono::hours(10));
    struct Row {
        const char* name;
        engine::Duration since;
        float seconds;
    };
    const Row rows[] = {
        {"one frame", std::chrono::milliseconds(16), 0.016f},
        {"a suspended second", std::chrono::seconds(1), 0.1f},
        {"the same time", {}, 0.0f},
        {"the clock reads earlier", -std::chrono::milliseconds(5), 0.0f},
    };
    // The cap of 0.1 s keeps the animation from leaping after a pause, and the floor of 0 keeps it
    // from running backwards when the clock does.
    for (const auto& row : rows) {
        EXPECT_NEAR(filters::frame_seconds(t0, t0 + row.since), row.seconds, 1e-6) << row.name;
    }
}

TEST(FilterFrame, ParamsCarryEveryFieldWhereTheShaderReadsIt) {
    Filters f;
    f.rainbow = true;
    f.rainbow_pattern = settings::RainbowPattern::Wave;
    f.rainbow_bands = 0.5f;  // drawn as 1
    f.swirl_arms = 9;
    f.swirl_twist = -45.0f;
    f.swirl_span = true;
    f.rainbow_span = false;
    // Colour bytes are divided by 255 on the way to the shader: 51 becomes 0.2 and 102 becomes
    // 0.4.
    f.swirl_colors = {{{255, 0, 51}, {0, 102, 255}}};
    // The phases and opacities all differ, so two fields swapped in make_params would show up
    // below.
    const Phases phases{1.5f, 2.5f, 3.5f};
    const filters::Layers layers{0.25f, 0.75f};
    const auto p = filters::make_params({-1920, 0, 0, 1080}, {-1920, -200, 2560, 1080}, f, phases,
                                        layers, 2.0f);

    // Rectangles go in as left, top, right, bottom and come out as left, top, width, height. The
    // desktop spans -1920 to 2560 across, so 4480, and -200 to 1080 down, so 1280.
    const float mon[] = {-1920, 0, 1920, 1080};
    const float desk[] = {-1920, -200, 4480, 1280};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.mon[i], mon[i]) << i;
        EXPECT_EQ(p.desk[i], desk[i]) << i;
    }
    EXPECT_FLOAT_EQ(p.c1[0], 1.0f);
    EXPECT_FLOAT_EQ(p.c1[1], 0.0f);
    EXPECT_FLOAT_EQ(p.c1[2], 0.2f);
    EXPECT_FLOAT_EQ(p.c2[0], 0.0f);
    EXPECT_FLOAT_EQ(p.c2[1], 0.4f);
    EXPECT_FLOAT_EQ(p.c2[2], 1.0f);
    EXPECT_EQ(p.swirl_time, 1.5f);
    EXPECT_EQ(p.rb_time, 2.5f);
    EXPECT_EQ(p.arms, 9.0f);
    EXPECT_EQ(p.twist, -45.0f);
    EXPECT_EQ(p.swirl_a, 0.25f);
    EXPECT_EQ(p.rb_a, 0.75f);
    // Switches reach the shader as floats, 1 for on and 0 for off.
    EXPECT_EQ(p.span, 1.0f);
    EXPECT_EQ(p.rb_span, 0.0f);
    EXPECT_EQ(p.rb_bands, 1.0f);
    EXPECT_EQ(p.pixel, 2.0f);
    EXPECT_EQ(p.rb_pad[0], 0.0f);
    EXPECT_EQ(p.rb_pad[2], 0.0f);

    struct Mode {
        settings::RainbowPattern pattern;
        float value;
    };
    const Mode modes[] = {{settings::RainbowPattern::Whole, 0.0f},
                          {settings::RainbowPattern::Wave, 1.0f},
                          {settings::RainbowPattern::Rings, 2.0f}};
    // The pattern is passed as a float the shader can compare, so these values must stay in step
    // with it. Three bands pass unchanged, unlike the 0.5 above, which is raised to 1.
    for (const auto& mode : modes) {
        f.rainbow_pattern = mode.pattern;
        f.rainbow_bands = 3.0f;
        const auto q = filters::make_params({}, {}, f, phases, layers, 1.0f);
        EXPECT_EQ(q.rb_mode, mode.value);
        EXPECT_EQ(q.rb_bands, 3.0f);
    }
}

}  // namespace
