// A downloaded installer that passed its checks, kept in the engine's shared state until the
// user installs it. Plain data, copied freely.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace updater {

struct Ready {
    std::string version;          // exactly as offered
    std::filesystem::path path;   // the installer file in the updates folder
    std::string url;              // where it was downloaded from
    std::string sha256;           // 64 lower-case hexadecimal digits
    std::uint64_t bytes = 0;

    // The same installer: all five fields equal, paths compared component by component.
    friend bool operator==(const Ready&, const Ready&) = default;
};

}  // namespace updater
