// The look the border and outline tests paint with: a border kind, its width and the clock,
// in white so every border pixel is told apart from the key and the frame.
#pragma once

#include <cstdint>

#include "canvas/look.hpp"

namespace testing_support {

inline canvas::Look border_look(canvas::Border border, std::uint32_t width, std::uint32_t ms = 0) {
    canvas::Look look;
    look.border = border;
    look.border_width = width;
    look.border_color = {255, 255, 255};
    look.ms = ms;
    return look;
}

}  // namespace testing_support
