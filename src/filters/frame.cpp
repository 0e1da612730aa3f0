// The per-display, per-frame arithmetic of the screen filters.
#include "filters/frame.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace filters {
namespace {

// The wrap falls on whole turns, so the sine in the shader sees no jump. The pulse multiplies its
// phase by 1.1, and 1000 turns become 1100, again a whole number. Wrapping also keeps the floats
// small enough for fine steps.
constexpr float two_pi_thousand = 6283.1855f;  // 2 pi times 1000 as a 32-bit float

// A value outside 0..1 is brought inside; one that is not a number counts as 0.
float unit(float value) {
    // The negated test also catches a value that is not a number, which a plain test for less than
    // 0 would let through.
    if (!(value >= 0.0f)) return 0.0f;
    return std::min(value, 1.0f);
}

float side(std::int32_t from, std::int32_t to) {
    // Widened before subtracting: from -2000000000 to 2000000000 is 4000000000, which overflows 32
    // bits.
    return static_cast<float>(static_cast<std::int64_t>(to) - from);
}

void fill_rect(float (&out)[4], const capture::Rect& rect) {
    out[0] = static_cast<float>(rect.left);
    out[1] = static_cast<float>(rect.top);
    out[2] = side(rect.left, rect.right);
    out[3] = side(rect.top, rect.bottom);
}

void fill_colour(float (&out)[3], const settings::Rgb& colour) {
    out[0] = static_cast<float>(colour.r) / 255.0f;
    out[1] = static_cast<float>(colour.g) / 255.0f;
    out[2] = static_cast<float>(colour.b) / 255.0f;
}

float pattern_value(settings::RainbowPattern pattern) {
    switch (pattern) {
        case settings::RainbowPattern::Whole: return 0.0f;
        case settings::RainbowPattern::Wave: return 1.0f;
        case settings::RainbowPattern::Rings: return 2.0f;
    }
    // Reached only by a value outside the enumeration, which is drawn as the whole-screen pattern.
    return 0.0f;
}

}  // namespace

std::uint32_t buffer_size(std::int64_t display) {
    // 1920 gives 960 and 5 gives 2, while 3, 0 and negative sizes give 1, so a buffer side is
    // never zero.
    const std::int64_t half = display / 2;
    if (half < 2) return 1;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(half, UINT32_MAX));
}

std::optional<settings::Filters> chosen_filters(const settings::Settings& settings,
                                                const std::string& key) {
    const auto entry = settings.monitors.find(key);
    if (entry == settings.monitors.end()) return settings.profile.filters;
    // Tested before the custom profile, so a disabled display gets no filters even if it has a
    // profile of its own.
    if (!entry->second.enabled) return std::nullopt;
    if (entry->second.custom) return entry->second.custom->filters;
    return settings.profile.filters;
}

bool wants_window(const std::optional<settings::Filters>& filters, bool blocking) {
    // Only the switches count: a layer switched on with opacity 0 still gets a window, at alpha 0.
    return blocking && filters && (filters->rainbow || filters->swirl);
}

void advance(Phases& phases, const settings::Filters& filters, float dt) {
    const float direction = filters.swirl_outward ? -1.0f : 1.0f;
    // At speed 1 the phase gains 6 radians a second, so the pattern repeats about every 1.05
    // seconds.
    phases.swirl_phase =
        std::fmod(phases.swirl_phase + direction * dt * filters.swirl_speed * 6.0f, two_pi_thousand);
    // The hue repeats at each whole number, so wrapping at 1000 is seamless. Speed 1 goes round
    // the wheel in about 1.67 seconds.
    phases.rainbow_phase =
        std::fmod(phases.rainbow_phase + dt * filters.rainbow_speed * 0.6f, 1000.0f);
    phases.pulse_phase = std::fmod(phases.pulse_phase + dt, two_pi_thousand);
}

Layers layers(const settings::Filters& filters, const Phases& phases) {
    // The pulse swings between 0.70 and 1.00 of the set opacity, about once every 5.7 seconds.
    const float pulse =
        filters.swirl_pulse ? 0.85f + 0.15f * std::sin(1.1f * phases.pulse_phase) : 1.0f;
    return {
        .swirl_a = filters.swirl ? pulse * unit(filters.swirl_opacity) : 0.0f,
        .rb_a = filters.rainbow ? unit(filters.rainbow_strength) : 0.0f,
    };
}

std::uint8_t alpha_byte(const Layers& layers) {
    // The same stacking as the shader's final alpha, and the two must agree. Swirl 0.5 over
    // rainbow 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, which is byte 191.
    const float a = unit(layers.swirl_a + (1.0f - layers.swirl_a) * layers.rb_a);
    return static_cast<std::uint8_t>(std::clamp(std::round(a * 255.0f), 0.0f, 255.0f));
}

float frame_seconds(engine::Instant previous, engine::Instant now) {
    if (now <= previous) return 0.0f;
    const double seconds = std::chrono::duration<double>(now - previous).count();
    return static_cast<float>(std::min(seconds, 0.1));
}

Params make_params(const capture::Rect& monitor, const capture::Rect& desk,
                   const settings::Filters& filters, const Phases& phases, const Layers& layers,
                   float pixel) {
    Params params{};
    fill_rect(params.mon, monitor);
    fill_rect(params.desk, desk);
    fill_colour(params.c1, filters.swirl_colors[0]);
    fill_colour(params.c2, filters.swirl_colors[1]);
    params.swirl_time = phases.swirl_phase;
    params.arms = static_cast<float>(filters.swirl_arms);
    params.twist = filters.swirl_twist;
    params.swirl_a = layers.swirl_a;
    params.span = filters.swirl_span ? 1.0f : 0.0f;
    params.rb_a = layers.rb_a;
    params.rb_time = phases.rainbow_phase;
    params.rb_mode = pattern_value(filters.rainbow_pattern);
    // The shader divides by the band count, so 0 must not reach it; at 1 a wave band is 900 pixels
    // along x + y.
    params.rb_bands = std::max(filters.rainbow_bands, 1.0f);
    params.pixel = pixel;
    params.rb_span = filters.rainbow_span ? 1.0f : 0.0f;
    return params;
}

}  // namespace filters
