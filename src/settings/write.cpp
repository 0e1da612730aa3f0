// Writing settings.json's text: every record as an object with its keys in declared order,
// enumerations by name, and floats with the fewest digits that read back as the same float.
#include <fmt/format.h>

#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "settings/file.hpp"
#include "settings/file_detail.hpp"

namespace settings {
namespace {

using Json = nlohmann::ordered_json;

// The float's shortest text read back as a double: the writer's own shortest double form of
// it then shows the same digits, and a whole number keeps its ".0".
Json number(float decimal) {
    const std::string text = fmt::format("{}", decimal);
    double wide = decimal;
    std::from_chars(text.data(), text.data() + text.size(), wide);
    return Json(wide);
}

// ---- values, one function per member type ----

Json value(bool flag) { return Json(flag); }
Json value(std::uint32_t whole) { return Json(whole); }
Json value(std::uint64_t whole) { return Json(whole); }
Json value(float decimal) { return number(decimal); }
Json value(Rgb c) { return Json::array({c.r, c.g, c.b}); }

template <typename E>
    requires std::is_enum_v<E>
Json value(E named) {
    return Json(std::string(enum_name(named)));
}

Json value(const std::array<Rgb, 2>& colors) {
    return Json::array({value(colors[0]), value(colors[1])});
}

Json value(const std::vector<vision::parts::Part>& parts) {
    Json list = Json::array();
    for (const auto part : parts) list.push_back(value(part));
    return list;
}

Json value(const std::vector<std::string>& texts) {
    Json list = Json::array();
    for (const auto& text : texts) list.push_back(text);
    return list;
}

// The records nest, so each is declared before any of them is written.
Json value(const Filters& filters);
Json value(const Profile& profile);
Json value(const Sound& sound);
Json value(const MonitorSettings& entry);
Json value(const std::optional<Profile>& custom);
Json value(const std::map<std::string, MonitorSettings>& entries);

// ---- records ----

// The record's fields added to `out` in the table's order.
template <typename Record, typename Table>
void add_fields(Json& out, const Record& record, const Table& table) {
    detail::for_each_field(table, [&](const auto& field, std::size_t) {
        out[field.key] = value(record.*field.member);
    });
}

template <typename Record, typename Table>
Json object(const Record& record, const Table& table) {
    Json out = Json::object();
    add_fields(out, record, table);
    return out;
}

Json value(const Filters& filters) { return object(filters, detail::filter_fields); }
Json value(const Profile& profile) { return object(profile, detail::profile_fields); }
Json value(const Sound& sound) { return object(sound, detail::sound_fields); }
Json value(const MonitorSettings& entry) { return object(entry, detail::monitor_fields); }

Json value(const std::optional<Profile>& custom) {
    if (!custom) return Json(nullptr);
    return value(*custom);
}

Json value(const std::map<std::string, MonitorSettings>& entries) {
    Json out = Json::object();
    for (const auto& [key, entry] : entries) out[key] = value(entry);  // ascending bytes
    return out;
}

}  // namespace

std::string to_text(const Settings& s) {
    Json out = Json::object();
    detail::for_each_field(detail::settings_fields, [&](const auto& field, std::size_t index) {
        if (index == detail::shared_profile_at) add_fields(out, s.profile, detail::profile_fields);
        out[field.key] = value(s.*field.member);
    });
    // Texts come from the user and from the system; invalid UTF-8 must not stop a save.
    return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace settings
