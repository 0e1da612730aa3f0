// Lenient field access and number printing for the event renderers.
#include "log_text/fields.hpp"

#include <charconv>
#include <system_error>

namespace logs::text::detail {

const Json* member(const Json& fields, const char* name) {
    if (!fields.is_object()) return nullptr;
    const auto it = fields.find(name);
    return it == fields.end() ? nullptr : &*it;
}

std::string_view text_field(const Json& fields, const char* name) {
    const Json* value = member(fields, name);
    if (value == nullptr || !value->is_string()) return {};
    return value->get_ref<const std::string&>();
}

double number_field(const Json& fields, const char* name) {
    const Json* value = member(fields, name);
    if (value == nullptr || !value->is_number()) return 0;
    return value->get<double>();
}

std::string number_text(double value) {
    // The fixed form of the shortest round trip is long only for values no field holds;
    // the longest (the smallest subnormal) takes 327 characters with its sign.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc{}) return "0";
    return std::string(buffer, end);
}

std::string_view hardware(std::string_view provider) {
    if (provider.starts_with("GPU")) return "GPU acceleration";
    if (provider == "CPU") return "the processor, without GPU acceleration";
    return "unknown hardware";
}

}  // namespace logs::text::detail
