// The portable half of the display listing: walking the outputs, keying and naming each
// display from the name table, and numbering names that repeat.
#include "capture/monitors.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace capture {

// Builds the display list by walking the adapters and the outputs of each through `Outputs`,
// making a record of each attached output. Failures on the way are set aside and decide the result
// only if the list stays empty; an empty list without one gives the `NoMonitors` error. Repeated
// names are numbered last, because that needs the complete list.
core::Error NoMonitors::error() {
    return core::Error(std::string(message), core::ErrorKind::not_found);
}

bool NoMonitors::is(const core::Error& error) {
    return error.kind() == core::ErrorKind::not_found && error.root() == message &&
           error.text() == message;
}

std::string fallback_name(std::string_view device) {
    constexpr std::string_view prefix = R"(\\.\DISPLAY)";
    // A device name without the prefix is kept whole, so "ABC" becomes "Display ABC".
    if (device.starts_with(prefix)) device.remove_prefix(prefix.size());
    return fmt::format("Display {}", device);
}

void number_repeated_names(std::vector<MonitorInfo>& monitors) {
    // Counting in the live list would go wrong: once the first of two "Panel" entries became
    // "Panel (1)", the second would look unique.
    std::vector<std::string> collected;
    collected.reserve(monitors.size());
    for (const auto& monitor : monitors) collected.push_back(monitor.name);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& name = collected[i];
        if (std::count(collected.begin(), collected.end(), name) < 2) continue;
        // For "A", "B", "A", the last entry finds one equal name before it and becomes "A (2)";
        // "B" was skipped above.
        const auto before =
            std::count(collected.begin(), collected.begin() + static_cast<std::ptrdiff_t>(i), name);
        monitors[i].name = fmt::format("{} ({})", name, before + 1);
    }
}

namespace {

MonitorInfo record(OutputDesc desc, const NameTable& names, std::uint32_t adapter,
                   std::uint32_t output) {
    MonitorInfo info;
    const auto entry = names.find(desc.device);
    const bool known = entry != names.end();
    info.key = known && !entry->second.path.empty() ? entry->second.path : desc.device;
    info.name = known && !entry->second.friendly.empty() ? entry->second.friendly
                                                         : fallback_name(desc.device);
    // Moved only now, since the lookup, key and name above still read it.
    info.device = std::move(desc.device);
    info.rect = desc.rect;
    info.adapter = adapter;
    info.output = output;
    return info;
}

}  // namespace

core::Result<std::vector<MonitorInfo>> list_monitors(Outputs& outputs, const NameTable& names) {
    std::vector<MonitorInfo> list;
    // Only the first failure of a listing is kept, and only reported when nothing was listed.
    std::optional<core::Error> first_failure;
    const auto remember = [&](core::Error error) {
        if (!first_failure) first_failure = std::move(error);
    };

    for (std::uint32_t adapter = 0;; ++adapter) {
        auto opened = outputs.open_adapter(adapter);
        if (!opened) {
            remember(std::move(opened.error()));
            break;
        }
        if (!*opened) break;
        for (std::uint32_t output = 0;; ++output) {
            auto found = outputs.open_output(output);
            if (!found) {
                remember(std::move(found.error()));
                // The loop has no upper bound, so carrying on after a failed open might never end.
                // The next adapter is still tried.
                break;
            }
            if (!*found) break;
            auto desc = outputs.describe();
            if (!desc) {
                remember(std::move(desc.error()));
                continue;
            }
            // Skipped outputs still use up a position, so a record's `output` can exceed its place
            // in the list; `Duplicator::create` passes that position back to DXGI.
            if (!desc->attached) continue;
            list.push_back(record(std::move(*desc), names, adapter, output));
        }
    }

    if (list.empty()) {
        if (first_failure)
            return core::fail(std::move(*first_failure).context("enumerating monitors"));
        return core::fail(NoMonitors::error());
    }
    number_repeated_names(list);
    return list;
}

}  // namespace capture
