// What keeps one display from being censored normally, with the sentence the settings window
// and the tray balloon show for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

struct Problem {
    enum class Kind : std::uint8_t {
        capture_blocked,
        capture_interrupted,
        capture_refused,
        capture_failing,    // with a reason
        detection_failing,  // with a reason
        overlay_visible,
        restarting,  // with a reason and an attempt number
    };

    Kind kind = Kind::capture_blocked;
    std::string reason;         // capture_failing, detection_failing and restarting only
    std::uint32_t attempt = 0;  // restarting only

    static Problem capture_blocked() { return {Kind::capture_blocked, {}, 0}; }
    static Problem capture_interrupted() { return {Kind::capture_interrupted, {}, 0}; }
    static Problem capture_refused() { return {Kind::capture_refused, {}, 0}; }
    static Problem capture_failing(std::string reason) { return {Kind::capture_failing, std::move(reason), 0}; }
    static Problem detection_failing(std::string reason) {
        return {Kind::detection_failing, std::move(reason), 0};
    }
    static Problem overlay_visible() { return {Kind::overlay_visible, {}, 0}; }
    static Problem restarting(std::string reason, std::uint32_t attempt) {
        return {Kind::restarting, std::move(reason), attempt};
    }

    // The kind's lower-case name, as the statistics line lists it ("capture_blocked", ...).
    std::string_view name() const;
    // The user's sentence; the attempt number of restarting is not shown.
    std::string message() const;
    // Whether the problem may raise a tray balloon: capture_refused, capture_failing,
    // detection_failing, and restarting from attempt 2 on.
    bool notifiable() const;

    // Same kind, and for the kinds that carry them the same reason and attempt; fields a
    // kind does not carry are not compared.
    friend bool operator==(const Problem& a, const Problem& b);
};

std::string_view kind_name(Problem::Kind kind);

}  // namespace engine
