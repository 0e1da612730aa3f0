// The DXGI pieces that the display listing and the duplicator both need: the factory, and the
// text and rectangle of an output's description.
#pragma once

#include <cstddef>
#include <string>

#include "capture/monitor.hpp"
#include "core/com_win.hpp"
#include "core/error.hpp"
#include "core/win.hpp"

#include <dxgi1_2.h>

namespace capture {

using core::Com;
using core::out_slot;

// A fixed array of UTF-16 units as UTF-8, up to its first NUL or its end, with invalid
// UTF-16 replaced by U+FFFD.
std::string decode_units(const wchar_t* units, std::size_t capacity);

template <std::size_t N>
std::string decode_units(const wchar_t (&units)[N]) {
    return decode_units(units, N);
}

Rect rect_of(const RECT& rect);

core::Result<Com<IDXGIFactory1>> create_factory();

}  // namespace capture
