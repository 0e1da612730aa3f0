// What the filter loop works out for one display and frame before anything is drawn: which
// filters the display wants, the buffer size of its window, the animation phases, the layers'
// opacities, the window alpha and the shader's parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/monitor.hpp"
#include "engine/clock.hpp"
#include "filters/shader.hpp"
#include "settings/settings.hpp"

namespace filters {

// One side of a window's swap-chain buffer for a display side of `display` pixels: half of
// it, truncated, and 1 when that is below 2.
std::uint32_t buffer_size(std::int64_t display);

// The filters of the profile the display with this monitor key uses: its own profile, else
// the shared one. Nothing when its entry turns censoring off for it.
std::optional<settings::Filters> chosen_filters(const settings::Settings& settings,
                                                const std::string& key);

// A display wants a filter window while censoring is on and one of its layers is switched on.
bool wants_window(const std::optional<settings::Filters>& filters, bool blocking);

// A display's animation clocks; they live as long as one run of the filter loop.
struct Phases {
    float swirl_phase = 0;
    float rainbow_phase = 0;
    float pulse_phase = 0;
};

// Moves the phases on by `dt` seconds at the filters' speeds, each wrapped by a remainder that
// keeps its sign (an outward swirl runs its phase below zero).
void advance(Phases& phases, const settings::Filters& filters, float dt);

// The opacities of the two layers this frame.
struct Layers {
    float swirl_a = 0;
    float rb_a = 0;
};
Layers layers(const settings::Filters& filters, const Phases& phases);

// The window alpha that shows the stacked layers: swirl over rainbow, as one byte.
std::uint8_t alpha_byte(const Layers& layers);

// Seconds since the previous drawn frame: 0 when the clock reads earlier, at most 0.1, so a
// stall does not make the animation jump.
float frame_seconds(engine::Instant previous, engine::Instant now);

// The shader's parameters for one display.
Params make_params(const capture::Rect& monitor, const capture::Rect& desk,
                   const settings::Filters& filters, const Phases& phases, const Layers& layers,
                   float pixel);

}  // namespace filters
