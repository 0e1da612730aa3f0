// Reading the "update" value of a check answer into one of three outcomes. Every defect of an
// offer maps to an outcome; nothing is logged and no error text leaves here.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "update/records/available.hpp"

namespace update {

// What a check's answer offered.
struct Found {
    enum class Kind : std::uint8_t {
        NoNewer,     // no offer, or nothing newer than the running version
        Unreadable,  // an offer that cannot be read, or no readable answer at all
        Available,   // `offer` holds the validated offer
    };
    Kind kind = Kind::Unreadable;
    std::optional<update::Available> offer;

    static Found no_newer() { return {Kind::NoNewer, std::nullopt}; }
    static Found unreadable() { return {Kind::Unreadable, std::nullopt}; }
    static Found available(update::Available offer) { return {Kind::Available, std::move(offer)}; }

    friend bool operator==(const Found&, const Found&) = default;
};

// `update` is the answer's "update" member, or null when the answer has none.
Found found_in(const nlohmann::json* update);

// An offered version longer than this (after trimming) is unreadable: it names a file.
inline constexpr std::size_t longest_version = 64;

}  // namespace update
