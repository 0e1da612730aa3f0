// The settings window's horizontal slider: a rail, the filled part up to the knob and a round
// knob, moved by dragging the knob (which stays under the point where it was grabbed), by
// clicking the rail and, while focused, by the arrow keys (one step), PageUp and PageDown (ten
// steps) and Home and End (the ends). It draws no text.
#pragma once

#include "ui/kit/response.hpp"

#include <cstdint>

namespace ui::kit {

// Each edits the value in place and returns the slider's interaction result, marked changed
// exactly when the value was written in this pass. The slider is as wide as the toolkit's item
// width and 32 high. A value outside [min, max] (or not a number) is shown clamped and written
// only when the user moves the slider. Bounds that are not finite or not min < max leave the
// slider inert: it shows the knob at the start and never writes.
Response slider_with(float& value, float min, float max);
Response slider_with(std::uint32_t& value, std::uint32_t min, std::uint32_t max, bool logarithmic);
Response slider_with(std::uint64_t& value, std::uint64_t min, std::uint64_t max);

// The arithmetic of the slider, in 64-bit floats.
namespace slider_math {

struct Scale {
    double min = 0.0;
    double max = 1.0;
    bool logarithmic = false;  // only used when min > 0
    bool integral = false;     // the unsigned kinds round to whole values

    // Finite bounds with min < max; any other scale shows t = 0 and produces no values.
    bool usable() const;
};

// The normalised position 0..1 of a value; a value that is not a number shows at 0.
double position(const Scale& scale, double value);

// The value at a normalised position (clamped to 0..1), rounded for the integral kinds
// (halves away from zero) and clamped to [min, max].
double value_at(const Scale& scale, double t);

// The normalised position of a pointer x on the travel from xl to xr, clamped to 0..1; a
// travel of no length gives 0 at or left of it and 1 right of it.
double pointer_position(float x, float xl, float xr);

// One arrow-key step from a value: up by (max - min) / 100, or by 1 for the integral kinds,
// then clamped and passed through the linear value rule.
double stepped(const Scale& scale, double value, bool up);
// `steps` such steps at once (negative: down), as PageUp and PageDown make ten.
double stepped_by(const Scale& scale, double value, int steps);

// The steps of one PageUp or PageDown press.
inline constexpr int page_steps = 10;

// The step of one arrow press: (max - min) / 100, or 1 for the integral kinds.
double step(const Scale& scale);

// The same scale without its logarithm: values are taken on the value, not on the scale.
Scale linear(Scale scale);

}  // namespace slider_math
}  // namespace ui::kit
