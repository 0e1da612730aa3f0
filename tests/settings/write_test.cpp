// The whole text of settings that differ from the defaults in every member of every record,
// and that it reads back as the same settings.
#include <gtest/gtest.h>

#include "settings/file.hpp"

namespace {

using settings::Profile;
using settings::Settings;
using vision::parts::Part;

// Every member differs from its default and lies inside its range, so the repair keeps it.
Profile every_member_changed() {
    // Starts from the defaults and overwrites them one by one. A member added to Profile needs a
    // line here and two places in the expected text, since this profile is written both at the top
    // level and under monitor A.
    Profile p;
    // Neither part is Groin, which matters later: the migration done on reading then leaves this
    // list as it is, and the expected settings differ only in a flag.
    p.parts = {Part::Mouth, Part::MaleChest};
    p.include_covered = false;
    p.style = canvas::Style::Thermal;
    p.pixel_size = 33;
    p.brand_color = {1, 2, 3};
    p.border = canvas::Border::TornPaper;
    p.border_color = {4, 5, 6};
    p.border_width = 12;
    p.texts = {"ONE", "TWO"};
    p.text_effect = canvas::TextEffect::Decode;
    p.text_scale = 0.75f;
    p.shape = shape::Shape::Circle;
    p.ring = false;
    // An empty list stays in the text as [] on one line, while a filled one puts each element on a
    // line of its own.
    p.ring_texts = {};
    p.ring_style = canvas::RingStyle::Viewfinder;
    p.ring_color = {7, 8, 9};
    p.ring_effect = canvas::RingEffect::Neon;
    p.ring_scale = 3.5f;
    p.reverse = true;
    p.threshold = 0.625f;
    p.rotations = false;
    p.auto_speed = false;
    p.speed = settings::Speed::High;
    // 0.1f has no exact binary form and, widened to double, would print as 0.10000000149011612.
    // The expected 0.1 pins that floats are written with their shortest digits.
    p.pad = 0.1f;
    p.hold_ms = 1500;
    // A reference, so the assignments below land in p; a copy would be lost. The order of
    // assignment doesn't matter to the text, where filters stand between reverse and threshold.
    settings::Filters& f = p.filters;
    f.rainbow = true;
    f.rainbow_pattern = settings::RainbowPattern::Wave;
    f.rainbow_strength = 0.25f;
    f.rainbow_speed = 0.5f;
    // A whole number held in a float keeps its fraction in the text, 4.0, unlike the integer 33 of
    // pixel_size.
    f.rainbow_bands = 4.0f;
    f.swirl = true;
    f.swirl_opacity = 0.3f;
    f.swirl_speed = 0.125f;
    f.swirl_arms = 5;
    f.swirl_twist = -90.5f;
    f.rainbow_span = true;
    f.swirl_span = true;
    f.swirl_outward = true;
    f.swirl_colors = {{{10, 11, 12}, {13, 14, 15}}};
    f.swirl_pulse = false;
    return p;
}

Settings every_member_changed_settings() {
    Settings s;
    s.start_blocking = false;
    s.launch_at_startup = true;
    s.gpu = false;
    s.profile = every_member_changed();
    // Filled by position, in the order enabled, volume, pulse, pulse_bpm, moon, moon_carrier,
    // moon_beat. Reordering the fields of the record would move these values without a compile
    // error where the types still fit.
    s.sound = {true, 0.5f, false, 45.0f, false, 300.5f, 8.0f};
    s.monitors["A"] = {false, every_member_changed()};
    // No profile of its own: custom is still written, as null, so both forms of the optional are
    // covered.
    s.monitors["B"] = {true, std::nullopt};
    s.genitals_split = false;
    return s;
}

// Begins at the brace right after the opening delimiter and ends at the last brace, so the writer
// may add no newline before or after. Line breaks and the two-space indent are part of the
// comparison.
constexpr std::string_view every_member_changed_text = R"({
  "start_blocking": false,
  "launch_at_startup": true,
  "gpu": false,
  "parts": [
    "Mouth",
    "MaleChest"
  ],
  "include_covered": false,
  "style": "Thermal",
  "pixel_size": 33,
  "brand_color": [
    1,
    2,
    3
  ],
  "border": "TornPaper",
  "border_color": [
    4,
    5,
    6
  ],
  "border_width": 12,
  "texts": [
    "ONE",
    "TWO"
  ],
  "text_effect": "Decode",
  "text_scale": 0.75,
  "shape": "Circle",
  "ring": false,
  "ring_texts": [],
  "ring_style": "Viewfinder",
  "ring_color": [
    7,
    8,
    9
  ],
  "ring_effect": "Neon",
  "ring_scale": 3.5,
  "reverse": true,
  "filters": {
    "rainbow": true,
    "rainbow_pattern": "Wave",
    "rainbow_strength": 0.25,
    "rainbow_speed": 0.5,
    "rainbow_bands": 4.0,
    "swirl": true,
    "swirl_opacity": 0.3,
    "swirl_speed": 0.125,
    "swirl_arms": 5,
    "swirl_twist": -90.5,
    "rainbow_span": true,
    "swirl_span": true,
    "swirl_outward": true,
    "swirl_colors": [
      [
        10,
        11,
        12
      ],
      [
        13,
        14,
        15
      ]
    ],
    "swirl_pulse": false
  },
  "threshold": 0.625,
  "rotations": false,
  "auto_speed": false,
  "speed": "High",
  "pad": 0.1,
  "hold_ms": 1500,
  "sound": {
    "enabled": true,
    "volume": 0.5,
    "pulse": false,
    "pulse_bpm": 45.0,
    "moon": false,
    "moon_carrier": 300.5,
    "moon_beat": 8.0
  },
  "monitors": {
    "A": {
      "enabled": false,
      "custom": {
        "parts": [
          "Mouth",
          "MaleChest"
        ],
        "include_covered": false,
        "style": "Thermal",
        "pixel_size": 33,
        "brand_color": [
          1,
          2,
          3
        ],
        "border": "TornPaper",
        "border_color": [
          4,
          5,
          6
        ],
        "border_width": 12,
        "texts": [
          "ONE",
          "TWO"
        ],
        "text_effect": "Decode",
        "text_scale": 0.75,
        "shape": "Circle",
        "ring": false,
        "ring_texts": [],
        "ring_style": "Viewfinder",
        "ring_color": [
          7,
          8,
          9
        ],
        "ring_effect": "Neon",
        "ring_scale": 3.5,
        "reverse": true,
        "filters": {
          "rainbow": true,
          "rainbow_pattern": "Wave",
          "rainbow_strength": 0.25,
          "rainbow_speed": 0.5,
          "rainbow_bands": 4.0,
          "swirl": true,
          "swirl_opacity": 0.3,
          "swirl_speed": 0.125,
          "swirl_arms": 5,
          "swirl_twist": -90.5,
          "rainbow_span": true,
          "swirl_span": true,
          "swirl_outward": true,
          "swirl_colors": [
            [
              10,
              11,
              12
            ],
            [
              13,
              14,
              15
            ]
          ],
          "swirl_pulse": false
        },
        "threshold": 0.625,
        "rotations": false,
        "auto_speed": false,
        "speed": "High",
        "pad": 0.1,
        "hold_ms": 1500
      }
    },
    "B": {
      "enabled": true,
      "custom": null
    }
  },
  "genitals_split": false
})";

TEST(WriteFile, EveryMemberOfEveryRecordHasItsPlace) {
    const Settings s = every_member_changed_settings();
    EXPECT_EQ(settings::to_text(s), every_member_changed_text);
    // Reading does the one-time migration (no parts list holds Groin, so only the flag
    // changes).
    Settings wanted = s;
    wanted.genitals_split = true;
    const auto loaded = settings::parse(every_member_changed_text);
    // Stops here on failure, since *loaded below needs a value. The error's text is asked for only
    // then.
    ASSERT_TRUE(loaded) << loaded.error().text();
    // Compared as a bool so that a mismatch prints the loaded settings as text, which can be held
    // against the expected text.
    EXPECT_TRUE(*loaded == wanted) << settings::to_text(*loaded);
}

}  // namespace
