// The Sound page: the switch of the tones, their volume, and each tone with its own figures.
// Warnings say so when the choices add up to silence.
#include <fmt/format.h>

#include "ui/kit/look.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/slider.hpp"
#include "ui/kit/text.hpp"
#include "ui/pages.hpp"
#include "ui/pages/helpers.hpp"

namespace ui::pages {
namespace {

// Each call draws the page from top to bottom, and its controls work directly on the settings
// object passed in. A switch flipped during the call therefore already decides which rows and
// warnings come after it. The tones' own sliders appear only while their tone is on, and every
// slider goes through one helper that pairs ready-made value text with the number it edits.
void slider_row(kit::Rows& rows, std::string_view title, const std::string& value_text, float& value, float min,
                float max) {
    rows.slider_with(title, std::nullopt, value_text, [&] { return kit::slider_with(value, min, max); });
}

}  // namespace

void sound(settings::Sound& sound) {
    note("Tones built from sine waves, played while blocking is on. They stop when blocking stops, and "
         "nothing is ever recorded or listened to.",
         kit::palette::text_secondary);
    kit::group([&](kit::Rows& rows) { rows.toggle_if(true, "Play tones while blocking", std::nullopt, sound.enabled); });
    // With the main switch off, the page ends here. The choices below keep their values and come
    // back when it is switched on.
    if (!sound.enabled) return;

    kit::group([&](kit::Rows& rows) {
        // The volume is stored as a fraction and shown as a percentage, so 0.35 reads "35%".
        slider_row(rows, "Volume", fmt::format("{:.0f}%", sound.volume * 100.0f), sound.volume, 0.0f, 1.0f);
    });
    if (sound.volume <= 0.0f) note("The volume is all the way down, so nothing will be heard.", kit::palette::warning);

    kit::section("Tones");
    kit::group([&](kit::Rows& rows) {
        rows.toggle_if(true, "Resting pulse", "A soft double thump at the rate of a calm heart. Any speaker.",
                       sound.pulse);
    });
    if (sound.pulse) {
        kit::group([&](kit::Rows& rows) {
            slider_row(rows, "Rate", fmt::format("{:.0f} BPM", sound.pulse_bpm), sound.pulse_bpm, 40.0f, 90.0f);
        });
    }
    kit::group([&](kit::Rows& rows) {
        rows.toggle_if(true, "Synodic moon",
                       "Two steady tones a few cycles apart, one in each ear. Needs headphones.", sound.moon);
    });
    if (sound.moon) {
        kit::group([&](kit::Rows& rows) {
            slider_row(rows, "Tone", fmt::format("{:.2f} Hz", sound.moon_carrier), sound.moon_carrier, 100.0f, 600.0f);
            // One decimal is needed here, as the lowest beat of 0.1 would read as 0 in whole
            // numbers.
            slider_row(rows, "Beat", fmt::format("{:.1f} Hz", sound.moon_beat), sound.moon_beat, 0.1f, 16.0f);
        });
    }
    if (!sound.pulse && !sound.moon) note("No tone is switched on, so nothing will be heard.", kit::palette::warning);
}

}  // namespace ui::pages
