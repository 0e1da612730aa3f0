// The user's configuration as plain values: the whole settings, the per-display censor
// profile with its screen filters, the tones and the per-display entries, with their
// defaults, the repair of out-of-range numbers and the rotation of label texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/enums.hpp"

namespace settings {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The whole-screen filter layers of a profile. Floats compare as numbers: NaN is unequal to
// itself and 0.0 equals -0.0, which is what the defaulted comparisons below do.
struct Filters {
    bool rainbow = false;
    RainbowPattern rainbow_pattern = RainbowPattern::Rings;
    float rainbow_strength = 0.5f;
    float rainbow_speed = 1.0f;
    float rainbow_bands = 2.0f;
    bool swirl = false;
    float swirl_opacity = 0.1f;
    float swirl_speed = 1.0f;
    std::uint32_t swirl_arms = 12;
    float swirl_twist = 60.0f;
    bool rainbow_span = false;
    bool swirl_span = false;
    bool swirl_outward = false;
    std::array<Rgb, 2> swirl_colors{{{255, 255, 255}, {0, 0, 0}}};  // stripes, then gaps
    bool swirl_pulse = true;

    static Filters defaults() { return {}; }
    static bool eq(const Filters& a, const Filters& b) { return a == b; }
    friend bool operator==(const Filters&, const Filters&) = default;
};

// The tones played while censoring is on. Its ranges are enforced when the file is loaded.
struct Sound {
    bool enabled = false;
    float volume = 0.3f;
    bool pulse = true;
    float pulse_bpm = 70.0f;
    bool moon = true;
    float moon_carrier = 210.42f;
    float moon_beat = 3.0f;

    static Sound defaults() { return {}; }
    friend bool operator==(const Sound&, const Sound&) = default;
};

// What is censored on a display and how it looks. Copies are independent deep copies.
struct Profile {
    std::vector<vision::parts::Part> parts{
        vision::parts::Part::Chest,    vision::parts::Part::Groin, vision::parts::Part::FaceFemale,
        vision::parts::Part::Buttocks, vision::parts::Part::Anus,
    };
    bool include_covered = true;
    canvas::Style style = canvas::Style::Pixelate;
    std::uint32_t pixel_size = 20;
    Rgb brand_color{224, 53, 111};
    canvas::Border border = canvas::Border::None;
    Rgb border_color{255, 255, 255};
    std::uint32_t border_width = 7;
    std::vector<std::string> texts{"NOT FOR YOU"};
    canvas::TextEffect text_effect = canvas::TextEffect::Glitch;
    float text_scale = 1.0f;
    shape::Shape shape = shape::Shape::Box;
    bool ring = true;
    std::vector<std::string> ring_texts{"FOCUS HERE"};
    canvas::RingStyle ring_style = canvas::RingStyle::Orbit;
    Rgb ring_color{255, 255, 255};
    canvas::RingEffect ring_effect = canvas::RingEffect::Plain;
    float ring_scale = 2.0f;
    bool reverse = false;
    Filters filters;
    float threshold = 0.3778f;
    bool rotations = true;
    bool auto_speed = true;
    Speed speed = Speed::Medium;
    float pad = 0.2f;
    std::uint64_t hold_ms = 700;

    static Profile defaults() { return {}; }
    static bool eq(const Profile& a, const Profile& b) { return a == b; }
    // Every list and text is copied; nothing is shared with `profile` afterwards.
    static Profile clone(const Profile& profile) { return profile; }
    friend bool operator==(const Profile&, const Profile&) = default;
};

// One entry of the monitors map.
struct MonitorSettings {
    bool enabled = true;            // false: the display is not censored at all
    std::optional<Profile> custom;  // none: the display uses the shared profile
    friend bool operator==(const MonitorSettings&, const MonitorSettings&) = default;
};

struct Settings {
    bool start_blocking = true;
    bool launch_at_startup = false;
    bool gpu = true;
    Profile profile;  // shared by every display without a profile of its own
    Sound sound;
    // By monitor key, in ascending byte order of the keys.
    std::map<std::string, MonitorSettings> monitors;
    bool genitals_split = true;  // the parts lists have had MaleGenitals added once

    static Settings defaults() { return {}; }
    friend bool operator==(const Settings&, const Settings&) = default;
};

// The longest label texts and how many of them count.
inline constexpr std::size_t max_texts = 5;
inline constexpr std::size_t max_text_chars = 64;

// Brings every number of the profile back inside its range (non-finite floats to their
// repair values) and cuts the text lists; enumerations, colours and parts are left alone.
void sanitize(Profile& profile);

// The label text to show at `ms`: the first five non-blank texts take turns, one second
// each, exactly as stored. Empty when there is none. Points into `texts`.
std::string_view turn_at(const std::vector<std::string>& texts, std::uint32_t ms);

}  // namespace settings
