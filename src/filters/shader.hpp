// The screen filters' shader program, kept in the program as source text, and the constant
// buffer the filter loop fills for it once per display and frame.
#pragma once

#include <cstddef>
#include <string_view>

namespace filters {

// The name the compiler reports the source under.
inline constexpr const char* shader_name = "filters.hlsl";

// The source of the vertex stage "vs" and the pixel stage "ps".
std::string_view shader_source();

// The shader's `Params` buffer byte for byte: a float3 and the float after it share one
// 16-byte row, so the C++ and shader layouts agree without padding of our own.
struct Params {
    float mon[4];    // the display: left, top, width, height in desktop pixels
    float desk[4];   // the rectangle around every display of the layout, the same way
    float c1[3];     // the swirl's arm colour, 0 to 1
    float swirl_time;
    float c2[3];     // the colour between the arms
    float arms;
    float twist;     // radians per half diagonal
    float swirl_a;   // the swirl layer's opacity
    float span;      // 1 when the swirl spans the whole desktop
    float rb_a;      // the rainbow layer's opacity
    float rb_time;
    float rb_mode;   // 0 whole, 1 wave, 2 rings
    float rb_bands;  // at least 1
    float pixel;     // desktop pixels per buffer pixel
    float rb_span;   // 1 when the rings are centred on the whole desktop
    float rb_pad[3];
};

static_assert(sizeof(Params) == 112);
static_assert(offsetof(Params, desk) == 16);
static_assert(offsetof(Params, swirl_time) == 44);
static_assert(offsetof(Params, c2) == 48);
static_assert(offsetof(Params, arms) == 60);
static_assert(offsetof(Params, twist) == 64);
static_assert(offsetof(Params, rb_a) == 76);
static_assert(offsetof(Params, pixel) == 92);
static_assert(offsetof(Params, rb_span) == 96);
static_assert(offsetof(Params, rb_pad) == 100);

}  // namespace filters
