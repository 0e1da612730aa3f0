// What the settings file's reader and writer share: one table of fields for each record, in
// the order the file holds them, and the repair that every loaded (and saved) value goes
// through. How a field is read and written follows from its member's type; the reader and the
// writer each hold one function per type.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "settings/settings.hpp"

namespace settings::detail {

// One member of a record as the file names it.
template <typename Record, typename Member>
struct Field {
    std::string_view key;
    Member Record::* member;
    std::string_view alias = {};  // an older key read as this one; giving both is refused
};

inline constexpr std::tuple filter_fields{
    Field{"rainbow", &Filters::rainbow},
    Field{"rainbow_pattern", &Filters::rainbow_pattern},
    Field{"rainbow_strength", &Filters::rainbow_strength},
    Field{"rainbow_speed", &Filters::rainbow_speed},
    Field{"rainbow_bands", &Filters::rainbow_bands},
    Field{"swirl", &Filters::swirl},
    Field{"swirl_opacity", &Filters::swirl_opacity},
    Field{"swirl_speed", &Filters::swirl_speed},
    Field{"swirl_arms", &Filters::swirl_arms},
    Field{"swirl_twist", &Filters::swirl_twist},
    Field{"rainbow_span", &Filters::rainbow_span},
    Field{"swirl_span", &Filters::swirl_span},
    Field{"swirl_outward", &Filters::swirl_outward},
    Field{"swirl_colors", &Filters::swirl_colors},
    Field{"swirl_pulse", &Filters::swirl_pulse},
};

inline constexpr std::tuple profile_fields{
    Field{"parts", &Profile::parts},
    Field{"include_covered", &Profile::include_covered},
    Field{"style", &Profile::style},
    Field{"pixel_size", &Profile::pixel_size},
    Field{"brand_color", &Profile::brand_color},
    Field{"border", &Profile::border},
    Field{"border_color", &Profile::border_color},
    Field{"border_width", &Profile::border_width},
    Field{"texts", &Profile::texts, "text"},
    Field{"text_effect", &Profile::text_effect},
    Field{"text_scale", &Profile::text_scale},
    Field{"shape", &Profile::shape},
    Field{"ring", &Profile::ring},
    Field{"ring_texts", &Profile::ring_texts, "ring_text"},
    Field{"ring_style", &Profile::ring_style},
    Field{"ring_color", &Profile::ring_color},
    Field{"ring_effect", &Profile::ring_effect},
    Field{"ring_scale", &Profile::ring_scale},
    Field{"reverse", &Profile::reverse},
    Field{"filters", &Profile::filters},
    Field{"threshold", &Profile::threshold},
    Field{"rotations", &Profile::rotations},
    Field{"auto_speed", &Profile::auto_speed},
    Field{"speed", &Profile::speed},
    Field{"pad", &Profile::pad},
    Field{"hold_ms", &Profile::hold_ms},
};

inline constexpr std::tuple sound_fields{
    Field{"enabled", &Sound::enabled},
    Field{"volume", &Sound::volume},
    Field{"pulse", &Sound::pulse},
    Field{"pulse_bpm", &Sound::pulse_bpm},
    Field{"moon", &Sound::moon},
    Field{"moon_carrier", &Sound::moon_carrier},
    Field{"moon_beat", &Sound::moon_beat},
};

inline constexpr std::tuple monitor_fields{
    Field{"enabled", &MonitorSettings::enabled},
    Field{"custom", &MonitorSettings::custom},
};

// The top level's own members. The shared profile's members stand among them, before the
// one at `shared_profile_at`, and are read after them.
inline constexpr std::tuple settings_fields{
    Field{"start_blocking", &Settings::start_blocking},
    Field{"launch_at_startup", &Settings::launch_at_startup},
    Field{"gpu", &Settings::gpu},
    Field{"sound", &Settings::sound},
    Field{"monitors", &Settings::monitors},
    Field{"genitals_split", &Settings::genitals_split},
};
inline constexpr std::size_t shared_profile_at = 3;

// Calls `visit(field, index)` for each field of the table in order.
template <typename Table, typename Visit>
constexpr void for_each_field(const Table& table, Visit&& visit) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (visit(std::get<I>(table), I), ...);
    }(std::make_index_sequence<std::tuple_size_v<Table>>{});
}

// The keys of a table in order.
template <typename Table>
constexpr auto keys_of(const Table& table) {
    return std::apply([](const auto&... field) { return std::array{field.key...}; }, table);
}

// Every number back inside its range: the shared profile, the sound, then each display's own
// profile. Values already in range are left as they are.
void repair(Settings& settings);

}  // namespace settings::detail
