// One display attached to the desktop, as the display listing reports it. Plain data: the
// engine compares whole lists of these to tell that the layout changed.
#pragma once

#include <cstdint>
#include <string>

#include "core/geometry.hpp"

namespace capture {

// Desktop pixel coordinates; right and bottom are exclusive.
using Rect = core::RectI;

struct MonitorInfo {
    std::string device;  // the output's GDI device name, such as \\.\DISPLAY1
    std::string key;     // the key of the display's entry in the settings' monitors map
    std::string name;    // what the settings window and the log call the display
    Rect rect;
    std::uint32_t adapter = 0;  // the graphics adapter's position in enumeration order
    std::uint32_t output = 0;   // the output's position on that adapter

    // Two records are the same display only when all six fields agree.
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

}  // namespace capture
