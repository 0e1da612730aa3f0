// Reading settings.json's text: a JSON parse that refuses repeated keys and takes numbers of
// any size, then typed readers that are lenient for parts, style and the text lists and strict
// for everything else, then the migrations of the parts lists and the repair of out-of-range
// values.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_builder.hpp"
#include "settings/file.hpp"
#include "settings/file_detail.hpp"

namespace settings {
namespace {

using Json = nlohmann::json;
using vision::parts::Part;

core::Error bad(std::string message) {
    return core::Error(std::move(message), core::ErrorKind::invalid_data);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A JSON number at the start of `text`, taken as the parser's scanner takes it: its length (0
// when the text does not start with one), and whether it is 1e39 or more in magnitude.
struct Number {
    std::size_t length = 0;
    bool huge = false;
};

Number number_at(std::string_view text) {
    std::size_t i = 0;
    const auto skip_digits = [&] {
        while (i < text.size() && is_digit(text[i])) ++i;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i == text.size() || !is_digit(text[i])) return {};
    const std::size_t whole_start = i;
    if (text[i] == '0') {
        ++i;  // a leading 0 stands alone; digits after it are the next token
    } else {
        skip_digits();
    }
    const std::size_t whole_end = i;
    std::size_t fraction_start = i;
    if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
        fraction_start = ++i;
        skip_digits();
    }
    const std::size_t fraction_end = i;
    // Capped far above any digit count a file within the size limit can hold.
    constexpr long long exponent_cap = 1'000'000'000;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        const bool negative = j < text.size() && text[j] == '-';
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && is_digit(text[j])) {
            for (i = j; i < text.size() && is_digit(text[i]); ++i) {
                exponent = std::min(exponent * 10 + (text[i] - '0'), exponent_cap);
            }
            if (negative) exponent = -exponent;
        }
    }
    // The power of ten of the first digit that is not 0; a number of only zeros is 0.
    std::optional<long long> power;
    for (std::size_t k = whole_start; k < whole_end && !power; ++k) {
        if (text[k] != '0') power = static_cast<long long>(whole_end - 1 - k) + exponent;
    }
    for (std::size_t k = fraction_start; k < fraction_end && !power; ++k) {
        if (text[k] != '0') power = exponent - static_cast<long long>(k - fraction_start + 1);
    }
    return {i, power && *power >= 39};
}

// The parser refuses a number beyond the range of a double ("number overflow"), and with it
// the whole file. Yet every number of 1e39 or more in magnitude reads alike here whatever its
// size: an infinity in a float field, a refusal in an integer one, nothing in a lenient or
// unknown one. So each such number goes to the parser as 1e39, which a double holds. Only
// whole numbers outside strings are rewritten, one number for another, so a text that is not
// JSON stays so and strings keep every byte.
std::string cap_huge_numbers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '-' || is_digit(c)) {
            if (const Number number = number_at(text.substr(i)); number.length > 0) {
                if (number.huge) {
                    out.append(c == '-' ? "-1e39" : "1e39");
                } else {
                    out.append(text.substr(i, number.length));
                }
                i += number.length;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

core::Result<Json> parse_json(std::string_view text) {
    // The stock parser skips a byte-order mark; the file must start with its brace.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return core::fail(bad("the file holds no JSON value"));
    if (text[first] != '{') return core::fail(bad("the file does not hold a JSON object"));
    // The stock parser takes a NUL byte for the end of the text, which would let anything
    // after it through; no JSON text holds one.
    if (text.find('\0') != std::string_view::npos) {
        return core::fail(bad("the file holds a NUL byte"));
    }
    // A later entry of the monitors object (the value of the top-level key "monitors") replaces
    // an earlier one; every other object refuses two equal keys.
    core::JsonBuilder builder([](std::size_t depth, const std::string& key) { return depth == 1 && key == "monitors"; });
    const std::string capped = cap_huge_numbers(text);
    const bool parsed = Json::sax_parse(capped, &builder, Json::input_format_t::json, true, false);
    if (!parsed) return core::fail(bad(builder.error().value_or("invalid JSON")));
    return std::move(builder.root());
}

// ---- values, one reader per member type ----

// Selects the reader of a member type.
template <typename T>
struct As {};

core::Result<bool> read_value(const Json& json, As<bool>) {
    if (!json.is_boolean()) return core::fail(bad("expected true or false"));
    return json.get<bool>();
}

template <typename U>
    requires std::unsigned_integral<U> && (!std::same_as<U, bool>)
core::Result<U> read_value(const Json& json, As<U>) {
    std::uint64_t value;
    if (json.is_number_unsigned()) {
        value = json.get<std::uint64_t>();
    } else if (json.is_number_integer()) {
        const auto signed_value = json.get<std::int64_t>();
        if (signed_value < 0) return core::fail(bad("expected an unsigned integer, not below 0"));
        value = static_cast<std::uint64_t>(signed_value);
    } else {
        return core::fail(bad("expected an unsigned integer"));
    }
    if (value > std::numeric_limits<U>::max()) {
        return core::fail(bad(fmt::format("{} is larger than {}", value,
                                          std::uint64_t{std::numeric_limits<U>::max()})));
    }
    return static_cast<U>(value);
}

core::Result<float> read_value(const Json& json, As<float>) {
    if (!json.is_number()) return core::fail(bad("expected a number"));
    const double value = json.get<double>();
    // Beyond the float range the value reads as an infinity, which the repair then replaces.
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

core::Result<Rgb> read_value(const Json& json, As<Rgb>) {
    if (!json.is_array() || json.size() != 3) {
        return core::fail(bad("expected a colour of three numbers"));
    }
    std::uint8_t parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        auto part = read_value(json[i], As<std::uint8_t>{});
        if (!part) return core::fail(std::move(part.error()));
        parts[i] = *part;
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

core::Result<std::array<Rgb, 2>> read_value(const Json& json, As<std::array<Rgb, 2>>) {
    if (!json.is_array() || json.size() != 2) return core::fail(bad("expected two colours"));
    std::array<Rgb, 2> colors;
    for (std::size_t i = 0; i < 2; ++i) {
        auto color = read_value(json[i], As<Rgb>{});
        if (!color) return core::fail(std::move(color.error()));
        colors[i] = *color;
    }
    return colors;
}

// The name a value gives: a string, or an object of one member named by it whose value is
// null.
std::optional<std::string_view> name_in(const Json& json) {
    if (json.is_string()) return std::string_view(json.get_ref<const std::string&>());
    if (json.is_object() && json.size() == 1 && json.begin().value().is_null()) {
        return std::string_view(json.begin().key());
    }
    return std::nullopt;
}

// Strict: the value must name one of the enumeration's values.
template <typename E>
core::Result<E> read_name(const Json& json) {
    const auto name = name_in(json);
    if (!name) return core::fail(bad("expected a name"));
    if (auto value = enum_from_name<E>(*name)) return *value;
    return core::fail(bad(fmt::format("\"{}\" is not one of the names", *name)));
}

template <typename E>
    requires std::is_enum_v<E>
core::Result<E> read_value(const Json& json, As<E>) {
    return read_name<E>(json);
}

core::Result<shape::Shape> read_value(const Json& json, As<shape::Shape>) {
    // Two retired shapes read as boxes.
    if (const auto name = name_in(json); name && (*name == "Body" || *name == "WholePerson")) {
        return shape::Shape::Box;
    }
    return read_name<shape::Shape>(json);
}

// Lenient: any element that does not name a part is dropped.
core::Result<std::vector<Part>> read_value(const Json& json, As<std::vector<Part>>) {
    if (!json.is_array()) return core::fail(bad("expected a list of parts"));
    std::vector<Part> parts;
    for (const Json& element : json) {
        if (const auto name = name_in(element)) {
            if (auto part = enum_from_name<Part>(*name)) parts.push_back(*part);
        }
    }
    return parts;
}

// Lenient: a value that names no style gives the default style.
core::Result<canvas::Style> read_value(const Json& json, As<canvas::Style>) {
    if (const auto name = name_in(json)) {
        if (auto style = enum_from_name<canvas::Style>(*name)) return *style;
    }
    return canvas::Style::Pixelate;
}

// Lenient: one string stands for a list of that string.
core::Result<std::vector<std::string>> read_value(const Json& json,
                                                  As<std::vector<std::string>>) {
    if (json.is_string()) return std::vector<std::string>{json.get<std::string>()};
    if (!json.is_array()) return core::fail(bad("expected a list of texts"));
    std::vector<std::string> texts;
    for (const Json& element : json) {
        if (!element.is_string()) return core::fail(bad("expected only texts in the list"));
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

// The records nest, so each is declared before any of them is read.
core::Result<Filters> read_value(const Json& json, As<Filters>);
core::Result<Sound> read_value(const Json& json, As<Sound>);
core::Result<MonitorSettings> read_value(const Json& json, As<MonitorSettings>);
core::Result<std::optional<Profile>> read_value(const Json& json, As<std::optional<Profile>>);
core::Result<std::map<std::string, MonitorSettings>> read_value(
    const Json& json, As<std::map<std::string, MonitorSettings>>);

// ---- records ----

// The values of one record, by field, in either of its forms: an object of named members, or
// an array of values in declared order. A missing value keeps the field's default. The first
// failure is kept and later reads are skipped.
class Fields {
  public:
    Fields(const Json& json, std::span<const std::string_view> names, bool array_form)
        : names_(names), values_(names.size(), nullptr) {
        if (json.is_object()) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                const auto found = json.find(names[i]);
                if (found != json.end()) values_[i] = &*found;
            }
        } else if (array_form && json.is_array()) {
            if (json.size() > names.size()) {
                error_ = bad(fmt::format("{} values for {} fields", json.size(), names.size()));
                return;
            }
            for (std::size_t i = 0; i < json.size(); ++i) values_[i] = &json[i];
        } else {
            error_ = bad(array_form ? "expected an object or an array" : "expected an object");
        }
    }

    // Another name of a field; giving both names is a repeated key.
    void alias(const Json& json, std::size_t index, std::string_view name) {
        if (error_ || !json.is_object()) return;
        const auto found = json.find(name);
        if (found == json.end()) return;
        if (values_[index] != nullptr) {
            error_ = bad(
                fmt::format("the keys \"{}\" and \"{}\" name the same value", name, names_[index]));
            return;
        }
        values_[index] = &*found;
    }

    template <typename T>
    void read(std::size_t index, T& out) {
        if (error_ || values_[index] == nullptr) return;
        auto value = read_value(*values_[index], As<T>{});
        if (!value) {
            error_ = std::move(value.error()).context(fmt::format("\"{}\"", names_[index]));
            return;
        }
        out = std::move(*value);
    }

    core::Status status() && {
        if (error_) return core::fail(std::move(*error_));
        return {};
    }

  private:
    std::span<const std::string_view> names_;
    std::vector<const Json*> values_;
    std::optional<core::Error> error_;
};

// Reads the fields of the table into `record`, over the values it holds; the old names are
// looked up before any value is read.
template <typename Record, typename Table>
core::Status read_fields(const Json& json, const Table& table, bool array_form, Record& record) {
    const auto keys = detail::keys_of(table);
    Fields in(json, keys, array_form);
    detail::for_each_field(table, [&](const auto& field, std::size_t index) {
        if (!field.alias.empty()) in.alias(json, index, field.alias);
    });
    detail::for_each_field(table, [&](const auto& field, std::size_t index) {
        in.read(index, record.*field.member);
    });
    return std::move(in).status();
}

template <typename Record, typename Table>
core::Result<Record> read_record(const Json& json, const Table& table, bool array_form) {
    Record record;
    if (auto status = read_fields(json, table, array_form, record); !status) {
        return core::fail(std::move(status.error()));
    }
    return record;
}

core::Result<Filters> read_value(const Json& json, As<Filters>) {
    return read_record<Filters>(json, detail::filter_fields, true);
}

core::Result<Sound> read_value(const Json& json, As<Sound>) {
    return read_record<Sound>(json, detail::sound_fields, true);
}

core::Result<MonitorSettings> read_value(const Json& json, As<MonitorSettings>) {
    return read_record<MonitorSettings>(json, detail::monitor_fields, true);
}

// A display's own profile may also be an array.
core::Result<std::optional<Profile>> read_value(const Json& json, As<std::optional<Profile>>) {
    if (json.is_null()) return std::optional<Profile>();
    auto profile = read_record<Profile>(json, detail::profile_fields, true);
    if (!profile) return core::fail(std::move(profile.error()));
    return std::optional<Profile>(std::move(*profile));
}

core::Result<std::map<std::string, MonitorSettings>> read_value(
    const Json& json, As<std::map<std::string, MonitorSettings>>) {
    if (!json.is_object()) return core::fail(bad("expected an object"));
    std::map<std::string, MonitorSettings> monitors;
    for (const auto& [key, value] : json.items()) {
        auto entry = read_value(value, As<MonitorSettings>{});
        if (!entry) return core::fail(std::move(entry.error()).context(fmt::format("\"{}\"", key)));
        monitors.emplace(key, std::move(*entry));
    }
    return monitors;
}

// The top level holds the shared profile's members among its own.
core::Result<Settings> read_settings(const Json& json) {
    Settings s;
    s.genitals_split = false;  // a file without the flag has not had the migration yet
    if (auto status = read_fields(json, detail::settings_fields, false, s); !status) {
        return core::fail(std::move(status.error()));
    }
    if (auto status = read_fields(json, detail::profile_fields, false, s.profile); !status) {
        return core::fail(std::move(status.error()));
    }
    return s;
}

// ---- migrations and repair ----

bool contains(const std::vector<Part>& parts, Part part) {
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

// The older single face part becomes the two faces. Every Face goes, so that a second load
// of the saved list changes nothing more.
void split_faces(std::vector<Part>& parts) {
    if (std::erase(parts, Part::Face) == 0) return;
    if (!contains(parts, Part::FaceFemale)) parts.push_back(Part::FaceFemale);
    if (!contains(parts, Part::FaceMale)) parts.push_back(Part::FaceMale);
}

void migrate(Settings& s) {
    // Male genitals became a part of their own; only the shared profile predates that.
    if (!s.genitals_split) {
        auto& parts = s.profile.parts;
        if (contains(parts, Part::Groin) && !contains(parts, Part::MaleGenitals)) {
            parts.push_back(Part::MaleGenitals);
        }
        s.genitals_split = true;
    }
    split_faces(s.profile.parts);
    for (auto& [key, entry] : s.monitors) {
        if (entry.custom) split_faces(entry.custom->parts);
    }
}

void fix(float& value, float low, float high, float repair) {
    value = std::isfinite(value) ? std::clamp(value, low, high) : repair;
}

}  // namespace

void detail::repair(Settings& s) {
    sanitize(s.profile);
    fix(s.sound.volume, 0.0f, 1.0f, 0.3f);
    fix(s.sound.pulse_bpm, 40.0f, 90.0f, 70.0f);
    fix(s.sound.moon_carrier, 100.0f, 600.0f, 210.42f);
    fix(s.sound.moon_beat, 0.1f, 16.0f, 3.0f);
    for (auto& [key, entry] : s.monitors) {
        if (entry.custom) sanitize(*entry.custom);
    }
}

core::Result<Settings> parse(std::string_view text) {
    auto json = parse_json(text);
    if (!json) return core::fail(std::move(json.error()));
    auto settings = read_settings(*json);
    if (!settings) return settings;
    migrate(*settings);
    detail::repair(*settings);
    return settings;
}

}  // namespace settings
