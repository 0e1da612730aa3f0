// A file the program saves, such as settings.json, watched by a test without getting in the way
// of the saves it waits for: the program saves by a rename over the file, and a rename over a
// file that any process holds open is refused (under Wine even when it is shared for deleting).
// So the file is looked at through its folder's listing, and opened only when the listing
// shows it changed since the last read (Windows only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/win.hpp"

namespace testing_support {

// How the file's folder lists it: its size, and when it was made and last written.
struct Listing {
    std::uint64_t size = 0;
    std::uint64_t made = 0;
    std::uint64_t written = 0;
    bool operator==(const Listing&) const = default;
};

inline std::optional<Listing> listing(const std::filesystem::path& file) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(file.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(search);
    const auto whole = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
    return Listing{whole(found.nFileSizeHigh, found.nFileSizeLow),
                   whole(found.ftCreationTime.dwHighDateTime, found.ftCreationTime.dwLowDateTime),
                   whole(found.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwLowDateTime)};
}

// The size the file's folder lists for it; none while there is no file.
inline std::optional<std::uint64_t> listed_size(const std::filesystem::path& file) {
    const auto listed = listing(file);
    return listed ? std::optional(listed->size) : std::nullopt;
}

// A JSON file as the program last saved it, read again only once its listing has changed, so a
// test may ask for it as often as it likes.
class SavedJson {
  public:
    explicit SavedJson(std::filesystem::path file) : file_(std::move(file)) {}

    // The value of `key`, or null while the file is missing, not whole or without it.
    nlohmann::json value(const char* key) {
        const auto now = listing(file_);
        if (now != read_at_) {
            read_at_ = now;
            std::ifstream in(file_, std::ios::binary);
            whole_ = now ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
        }
        return whole_.is_object() && whole_.contains(key) ? whole_[key] : nlohmann::json();
    }

  private:
    std::filesystem::path file_;
    std::optional<Listing> read_at_;
    nlohmann::json whole_;
};

}  // namespace testing_support
