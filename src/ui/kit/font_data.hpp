// The settings window's fonts as static data of the program image: static instances of the
// two embedded families at the weights the kit uses (made at build time from third_party/fonts).
#pragma once

#include <span>

namespace ui::kit::font_data {

std::span<const unsigned char> hanken_500();
std::span<const unsigned char> hanken_600();
std::span<const unsigned char> hanken_700();
std::span<const unsigned char> rubik_800();

}  // namespace ui::kit::font_data
