// The start's switches and the text of a failed start.
#include "main/switches.hpp"

#include <string_view>

namespace entry {

namespace {
constexpr std::string_view minimized_switch = "--minimized";
constexpr std::string_view update_stopped_switch = "--update-stopped=";
}  // namespace

Switches read_switches(std::span<const std::string> args) {
    Switches switches;
    for (const auto& arg : args) {
        if (arg == minimized_switch) switches.minimized = true;
        // The first such argument wins, even when nothing follows the equals sign: the value is
        // then present but empty, and a later "--update-stopped=x" is ignored.
        if (!switches.update_stopped && arg.starts_with(update_stopped_switch)) {
            switches.update_stopped = arg.substr(update_stopped_switch.size());
        }
    }
    return switches;
}

logs::Json flags_field(std::span<const std::string> args) {
    auto flags = logs::Json::array();
    for (const auto& arg : args) {
        // The whole argument is kept, value included, and unknown flags count too. With no match
        // the field is an empty array.
        if (arg.starts_with("--")) flags.push_back(arg);
    }
    return logs::Json{{"flags", flags}};
}

std::string startup_error_text(const core::Error& error) {
    return "Pixelshroud couldn't start.\n\n" + error.text();
}

}  // namespace entry
