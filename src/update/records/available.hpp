// A validated update offer from the update service, as the engine's shared state keeps it for
// the settings window and the updater. Plain data, copied freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace update {

// An installer that may be downloaded directly.
struct Installer {
    std::string url;
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::uint64_t bytes = 0;

    friend bool operator==(const Installer&, const Installer&) = default;
};

struct Available {
    std::string version;  // trimmed, newer than the running version
    std::string notes;    // at most 300 characters
    std::string page;     // the download page's https address
    std::optional<Installer> installer;

    friend bool operator==(const Available&, const Available&) = default;
};

}  // namespace update
