// Writing settings.json's text: every record as an object with its keys in declared order,
// enumerations by name, and floats with the fewest digits that read back as the same float.
#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "settings/file.hpp"
#include "settings/file_detail.hpp"

namespace settings {
namespace {

using Json = nlohmann::ordered_json;

// The float's shortest text read back as a double: the writer's own shortest double form of
// it then shows the same digits, and a whole number keeps its ".0".
Json number(float value) {
    const std::string text = fmt::format("{}", value);
    double wide = value;
    std::from_chars(text.data(), text.data() + text.size(), wide);
    return Json(wide);
}

Json color(Rgb c) { return Json::array({c.r, c.g, c.b}); }

template <typename E>
Json name(E value) {
    return Json(std::string(enum_name(value)));
}

Json text_list(const std::vector<std::string>& texts) {
    Json list = Json::array();
    for (const auto& text : texts) list.push_back(text);
    return list;
}

Json filters(const Filters& f) {
    const auto& k = detail::filter_keys;
    Json out = Json::object();
    out[k[0]] = f.rainbow;
    out[k[1]] = name(f.rainbow_pattern);
    out[k[2]] = number(f.rainbow_strength);
    out[k[3]] = number(f.rainbow_speed);
    out[k[4]] = number(f.rainbow_bands);
    out[k[5]] = f.swirl;
    out[k[6]] = number(f.swirl_opacity);
    out[k[7]] = number(f.swirl_speed);
    out[k[8]] = f.swirl_arms;
    out[k[9]] = number(f.swirl_twist);
    out[k[10]] = f.rainbow_span;
    out[k[11]] = f.swirl_span;
    out[k[12]] = f.swirl_outward;
    out[k[13]] = Json::array({color(f.swirl_colors[0]), color(f.swirl_colors[1])});
    out[k[14]] = f.swirl_pulse;
    return out;
}

// The profile's members, added to `out` (the top-level object for the shared profile).
void add_profile(Json& out, const Profile& p) {
    const auto& k = detail::profile_keys;
    Json parts = Json::array();
    for (const auto part : p.parts) parts.push_back(name(part));
    out[k[0]] = std::move(parts);
    out[k[1]] = p.include_covered;
    out[k[2]] = name(p.style);
    out[k[3]] = p.pixel_size;
    out[k[4]] = color(p.brand_color);
    out[k[5]] = name(p.border);
    out[k[6]] = color(p.border_color);
    out[k[7]] = p.border_width;
    out[k[8]] = text_list(p.texts);
    out[k[9]] = name(p.text_effect);
    out[k[10]] = number(p.text_scale);
    out[k[11]] = name(p.shape);
    out[k[12]] = p.ring;
    out[k[13]] = text_list(p.ring_texts);
    out[k[14]] = name(p.ring_style);
    out[k[15]] = color(p.ring_color);
    out[k[16]] = name(p.ring_effect);
    out[k[17]] = number(p.ring_scale);
    out[k[18]] = p.reverse;
    out[k[19]] = filters(p.filters);
    out[k[20]] = number(p.threshold);
    out[k[21]] = p.rotations;
    out[k[22]] = p.auto_speed;
    out[k[23]] = name(p.speed);
    out[k[24]] = number(p.pad);
    out[k[25]] = p.hold_ms;
}

Json sound(const Sound& s) {
    const auto& k = detail::sound_keys;
    Json out = Json::object();
    out[k[0]] = s.enabled;
    out[k[1]] = number(s.volume);
    out[k[2]] = s.pulse;
    out[k[3]] = number(s.pulse_bpm);
    out[k[4]] = s.moon;
    out[k[5]] = number(s.moon_carrier);
    out[k[6]] = number(s.moon_beat);
    return out;
}

Json monitors(const std::map<std::string, MonitorSettings>& entries) {
    Json out = Json::object();
    for (const auto& [key, entry] : entries) {  // the map's order: ascending bytes
        Json value = Json::object();
        value[detail::monitor_keys[0]] = entry.enabled;
        if (entry.custom) {
            Json custom = Json::object();
            add_profile(custom, *entry.custom);
            value[detail::monitor_keys[1]] = std::move(custom);
        } else {
            value[detail::monitor_keys[1]] = nullptr;
        }
        out[key] = std::move(value);
    }
    return out;
}

}  // namespace

std::string to_text(const Settings& s) {
    Json out = Json::object();
    out["start_blocking"] = s.start_blocking;
    out["launch_at_startup"] = s.launch_at_startup;
    out["gpu"] = s.gpu;
    add_profile(out, s.profile);
    out["sound"] = sound(s.sound);
    out["monitors"] = monitors(s.monitors);
    out["genitals_split"] = s.genitals_split;
    // Texts come from the user and from the system; invalid UTF-8 must not stop a save.
    return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace settings
