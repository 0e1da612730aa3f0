// What the settings file's reader and writer share: the member names of each record in
// declared order, and the repair that every loaded (and saved) value goes through.
#pragma once

#include <array>
#include <string_view>

#include "settings/settings.hpp"

namespace settings::detail {

inline constexpr std::array<std::string_view, 26> profile_keys{
    "parts",        "include_covered", "style",      "pixel_size",  "brand_color", "border",
    "border_color", "border_width",    "texts",      "text_effect", "text_scale",  "shape",
    "ring",         "ring_texts",      "ring_style", "ring_color",  "ring_effect", "ring_scale",
    "reverse",      "filters",         "threshold",  "rotations",   "auto_speed",  "speed",
    "pad",          "hold_ms",
};

inline constexpr std::array<std::string_view, 15> filter_keys{
    "rainbow",      "rainbow_pattern", "rainbow_strength", "rainbow_speed", "rainbow_bands",
    "swirl",        "swirl_opacity",   "swirl_speed",      "swirl_arms",    "swirl_twist",
    "rainbow_span", "swirl_span",      "swirl_outward",    "swirl_colors",  "swirl_pulse",
};

inline constexpr std::array<std::string_view, 7> sound_keys{
    "enabled", "volume", "pulse", "pulse_bpm", "moon", "moon_carrier", "moon_beat",
};

inline constexpr std::array<std::string_view, 2> monitor_keys{"enabled", "custom"};

// Every number back inside its range: the shared profile, the sound, then each display's own
// profile. Values already in range are left as they are.
void repair(Settings& settings);

}  // namespace settings::detail
