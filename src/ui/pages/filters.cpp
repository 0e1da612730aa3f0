// "Screen filters" and "Performance", and the "Right now" line of one display.
#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "ui/kit/slider.hpp"
#include "ui/kit/text.hpp"
#include "ui/pages.hpp"
#include "ui/pages/helpers.hpp"

namespace ui::pages {
namespace {

// Draws the screen filter settings and the speed and detection settings of one profile, and builds
// the status line for one display. The page functions edit the profile in place: a switch or pick
// is applied first, and the rows after it are chosen from the new value. Option lists are tied to
// enums, bools and tables purely by position, so their order matters. Where the stored value
// differs from what is shown, as with the detection threshold, a pair of conversions sits between
// the slider and the profile.
constexpr std::array<std::string_view, 3> pattern_options{"Whole screen", "Diagonal wave", "Rings"};
// Used with segmented<bool>: index 0 is false and index 1 is true, so a span flag of true means
// one pattern across all monitors.
constexpr std::array<std::string_view, 2> spread_options{"One per monitor", "One across all monitors"};
// Also indexed by a bool: swirl_outward is true for "Push out".
constexpr std::array<std::string_view, 2> direction_options{"Pull in", "Push out"};
constexpr std::array<std::string_view, 3> speed_options{"Low", "Medium", "High"};

struct Preset {
    std::string_view name;
    settings::Rgb stripes;
    settings::Rgb gaps;
};
constexpr std::array<Preset, 4> presets{{
    {"Classic", {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}},
    {"Violet", {0x8B, 0x5C, 0xF6}, {0x0A, 0x0A, 0x10}},
    {"Candy", {0xFF, 0x4F, 0xA3}, {0x27, 0xD3, 0xE6}},
    {"Ember", {0xFF, 0x8A, 0x3D}, {0x3B, 0x07, 0x10}},
}};
// Must match presets in order and length, because the index of a picked chip is used to look up
// presets directly.
constexpr std::array<std::string_view, 4> preset_names{"Classic", "Violet", "Candy", "Ember"};

// Indexed by speed level, 0 for Low to 2 for High, in step with speed_options.
constexpr std::array<std::string_view, 3> speed_descriptions{
    "24 fps, up to 4 scans a second, no sideways passes. Used whenever there is no graphics card.",
    "30 fps, up to 8 scans a second. Measured to censor better than the busier settings.",
    "30 fps, up to 15 scans a second, and a wide screen fully covered every scan instead of over two.",
};

std::string percent(float fraction) { return fmt::format("{:.0f}%", fraction * 100.0f); }

// The sensitivity shown for a stored detection threshold, and the threshold for a sensitivity.
float sensitivity_of(float threshold) {
    // The scale runs backwards: a low threshold is a high sensitivity. Threshold 0.6 gives 0.1,
    // 0.35 gives 0.1 + 0.9 * 0.25 / 0.5 = 0.55, and 0.1 gives 1.0. A stored value outside 0.1 to
    // 0.6 is shown as the nearest end.
    const float c = std::clamp(threshold, 0.1f, 0.6f);
    return 0.1f + 0.9f * (0.6f - c) / 0.5f;
}
// The inverse of sensitivity_of within its range: 0.55 gives 0.6 - 0.5 * 0.45 / 0.9 = 0.35. The
// clamp keeps the result between 0.1 and 0.6, so changing the range means changing both functions
// and the slider's bounds together.
float threshold_of(float sensitivity) {
    const float c = std::clamp(sensitivity, 0.1f, 1.0f);
    return 0.6f - 0.5f * (c - 0.1f) / 0.9f;
}

}  // namespace

void filters(settings::Profile& profile) {
    settings::Filters& f = profile.filters;
    note("Drawn over the whole screen, censor boxes included, while blocking is on. Detection never sees "
         "them, so they don't affect what gets censored.",
         kit::palette::text_secondary);
    kit::group([&](kit::Rows& rows) { rows.toggle_if(true, "Rainbow colour cycle", std::nullopt, f.rainbow); });
    // Switching the filter off only hides its rows; their values stay in the profile and come back
    // with it.
    if (f.rainbow) {
        if (const auto picked =
                segmented<settings::RainbowPattern>("Rainbow pattern", pattern_options, f.rainbow_pattern))
            f.rainbow_pattern = *picked;
        const std::string strength = percent(f.rainbow_strength);
        const std::string speed = percent(f.rainbow_speed);
        const std::string bands = fmt::format("{:.0f}", f.rainbow_bands);
        kit::group([&](kit::Rows& rows) {
            rows.slider_with("Strength", std::nullopt, strength,
                             [&] { return kit::slider_with(f.rainbow_strength, 0.05f, 0.8f); });
            rows.slider_with("Cycle speed", std::nullopt, speed,
                             [&] { return kit::slider_with(f.rainbow_speed, 0.0f, 1.0f); });
            // The whole-screen pattern gets no band width row. The pattern was picked above, so
            // the row comes or goes in the same pass.
            if (f.rainbow_pattern != settings::RainbowPattern::Whole)
                rows.slider_with("Band width", std::nullopt, bands,
                                 [&] { return kit::slider_with(f.rainbow_bands, 1.0f, 10.0f); });
        });
        // Only Rings offers a choice of spread; the other patterns get a note instead, and
        // rainbow_span is left as it was.
        if (f.rainbow_pattern == settings::RainbowPattern::Rings) {
            if (const auto picked = segmented<bool>("Rainbow spread", spread_options, f.rainbow_span))
                f.rainbow_span = *picked;
        } else {
            note("This pattern already runs across every monitor together.",
                 kit::palette::text_secondary);
        }
    }
    kit::group([&](kit::Rows& rows) { rows.toggle_if(true, "Hypnosis swirl", std::nullopt, f.swirl); });
    if (f.swirl) {
        const std::string opacity = percent(f.swirl_opacity);
        const std::string spin = percent(f.swirl_speed);
        const std::string arms = fmt::format("{}", f.swirl_arms);
        const std::string twist = fmt::format("{:.0f}", f.swirl_twist);
        kit::group([&](kit::Rows& rows) {
            rows.slider_with("Opacity", std::nullopt, opacity,
                             [&] { return kit::slider_with(f.swirl_opacity, 0.1f, 0.95f); });
            rows.slider_with("Spin speed", std::nullopt, spin,
                             [&] { return kit::slider_with(f.swirl_speed, 0.0f, 1.0f); });
            rows.slider_with("Arms", std::nullopt, arms, [&] { return kit::slider_with(f.swirl_arms, 1u, 12u, false); });
            rows.slider_with("Twist", std::nullopt, twist,
                             [&] { return kit::slider_with(f.swirl_twist, 0.0f, 60.0f); });
        });
        if (const auto picked = segmented<bool>("Swirl spread", spread_options, f.swirl_span))
            f.swirl_span = *picked;
        if (const auto picked = segmented<bool>("Swirl direction", direction_options, f.swirl_outward))
            f.swirl_outward = *picked;
        kit::group([&](kit::Rows& rows) {
            colour_row(rows, "Stripes", f.swirl_colors[0]);
            colour_row(rows, "Gaps", f.swirl_colors[1]);
            rows.toggle_if(true, "Breathing pulse", std::nullopt, f.swirl_pulse);
        });
        // Compared after the colour rows, so an edit made there counts at once. Both colours must
        // match exactly: Violet stripes with any other gaps select no chip.
        std::optional<std::size_t> matching;
        for (std::size_t i = 0; i < presets.size(); ++i)
            if (f.swirl_colors[0] == presets[i].stripes && f.swirl_colors[1] == presets[i].gaps) matching = i;
        if (const auto picked = kit::chips("Swirl colours", preset_names, matching))
            f.swirl_colors = {presets[*picked].stripes, presets[*picked].gaps};
    }
    if (f.rainbow || f.swirl)
        note("Filters redraw 60 times a second on the GPU. With both on across three monitors, expect "
             "several percent more CPU.",
             kit::palette::text_secondary);
}

void performance(settings::Profile& profile, bool locked, std::uint8_t common_speed,
                 std::optional<std::uint32_t> largest_hold, const std::vector<std::string>& right_now) {
    note("Scans never run faster than your hardware can finish them. This sets the ceiling.",
         kit::palette::text_secondary);
    kit::group([&](kit::Rows& rows) {
        rows.toggle_if(!locked, "Choose automatically", std::nullopt, profile.auto_speed);
    });
    // Levels 0 to 2 are real ones; anything higher means none is known yet. This check guards both
    // the cast to Speed and the lookups by common_speed below.
    const bool level_known = common_speed <= 2;
    // Stays empty when the speed is automatic but not yet known, so no option is marked. When
    // locked, Low is only displayed and profile.speed keeps its value.
    std::optional<settings::Speed> selected;
    if (locked)
        selected = settings::Speed::Low;
    else if (profile.auto_speed) {
        if (level_known) selected = static_cast<settings::Speed>(common_speed);
    } else
        selected = profile.speed;
    if (const auto picked =
            segmented<settings::Speed>("Speed", speed_options, selected, !profile.auto_speed && !locked))
        profile.speed = *picked;
    // This local hides the note function for the rest of the body, which is why later calls are
    // written pages::note.
    std::string note;
    if (locked)
        note = "Locked to Low while GPU acceleration is off: the processor is doing the detecting, and the busier "
               "settings only queue scans up behind each other.";
    else if (profile.auto_speed && level_known)
        note = fmt::format("{}, from how long a scan is taking on this machine. It moves up and down as that changes. {}",
                           speed_options[common_speed], speed_descriptions[common_speed]);
    else if (profile.auto_speed)
        note = "Waiting to time a scan on this machine before picking. Turn censoring on and it settles within a few "
               "seconds.";
    else
        note = std::string(speed_descriptions[std::min<std::size_t>(static_cast<std::size_t>(profile.speed), 2)]);
    pages::note(note, kit::palette::text_secondary);

    kit::section("Advanced detection");
    // The slider moves this local copy, not the stored threshold.
    float sensitivity = sensitivity_of(profile.threshold);
    const std::string sensitivity_text = fmt::format("{:.2f}", sensitivity);
    const std::string pad_text = fmt::format("{:.2f}", profile.pad);
    const std::string hold_text = fmt::format("{} ms", profile.hold_ms);
    kit::group([&](kit::Rows& rows) {
        const kit::Response r =
            rows.slider_with("Sensitivity", "Higher censors more, including things that only look like a body part.",
                             sensitivity_text, [&] { return kit::slider_with(sensitivity, 0.1f, 1.0f); });
        // Written back only on a change. Otherwise merely showing the page would clamp a threshold
        // outside the slider's range, turning 0.7 into 0.6, and could shift others by rounding.
        if (r.changed) profile.threshold = threshold_of(sensitivity);
        rows.slider_with("Extra box margin", "How far each box reaches past the part it covers.", pad_text,
                         [&] { return kit::slider_with(profile.pad, 0.0f, 0.4f); });
        rows.slider_with("Keep boxes after movement",
                         "How long a box stays after the part moves out of it, so boxes don't flicker.", hold_text,
                         [&] { return kit::slider_with(profile.hold_ms, std::uint64_t{0}, std::uint64_t{1500}); });
    });
    // Shown only when the floor exceeds the chosen hold by more than 20 ms: with a hold of 300, a
    // floor of 320 stays quiet and 321 brings the note. The hold is read after its slider, so the
    // note follows a drag.
    if (largest_hold && std::uint64_t(*largest_hold) > profile.hold_ms + 20)
        pages::note(fmt::format("After the part moves out, boxes stay at least {} ms, long enough for every part "
                                "of the screen to be scanned again. Lowering this below that has no effect.",
                                *largest_hold),
                    kit::palette::text_secondary);
    if (!right_now.empty()) {
        // This gap holds one item spacing more than its figure, like the screen chooser's.
        space(10 + ImGui::GetStyle().ItemSpacing.y);
        kit::section("Right now");
        for (const std::string& line : right_now) pages::note(line, kit::palette::text_secondary);
    }
}

std::string right_now_line(const engine::MonitorStats& stats,
                           const std::map<std::string, settings::MonitorSettings>& monitors) {
    // A display with no entry counts as on; only an entry that is disabled reads "off". Testing
    // this first keeps tracking figures out of the line for a disabled display.
    if (const auto entry = monitors.find(stats.key); entry != monitors.end() && !entry->second.enabled)
        return fmt::format("{}: off", stats.name);
    // Figures are rounded to whole numbers: 29.7 fps reads as 30. One region gives "1 box", while
    // 0 and 2 give "boxes".
    return fmt::format("{}: tracking {:.0f} fps, {:.0f} scans a second at {:.0f} ms, {} box{} on screen", stats.name,
                       stats.fps, stats.scans_per_second, stats.scan_ms, stats.regions,
                       stats.regions == 1 ? "" : "es");
}

}  // namespace ui::pages
