// Drawing helpers the widgets and the Home page share: the rounded outline, the accent
// gradient fill with its soft one-pixel edge, the slide position of two-state controls (with
// the two-state animation it runs on) and the eight line icons.
#pragma once

#include <cstdint>
#include <vector>

#include <imgui.h>

namespace ui::kit {

// The outline of a rounded rectangle as 36 points: 9 per corner, clockwise on screen from
// (max.x − r, min.y), r being the radius limited to half the width and half the height (a
// negative or NaN radius counts as 0).
std::vector<ImVec2> rounded(ImVec2 min, ImVec2 max, float radius);

// Fills a convex outline (at least 3 points, arranged around its centre) with the accent
// gradient along `angle` degrees (0 runs from the bottom up, 90 from left to right) at the
// overall alpha, and fades its edge out over one physical pixel. Adds one mesh of 2n + 1
// vertices and 3n triangles; draws nothing for fewer than 3 points or non-finite input.
void gradient(ImDrawList* painter, const std::vector<ImVec2>& points, float angle, float alpha);

// Easing of the two-state animation.
enum class Easing : std::uint8_t { linear, cubic_out };

// The two-state animation under an id: 0 when off, 1 when on, moving towards `on` over
// `duration` seconds of the toolkit's input time with the easing (out of 1 when turning on,
// mirrored when turning off). A duration of 0 or less jumps, and the animation restarts from
// there. Kept in the current window's per-id storage. While it is between its ends it asks
// the window's schedule for the next pass (gui::animating), so it moves without input.
float animate_bool(ImGuiID id, bool on, float duration, Easing easing);

// The 0..1 position of an animated two-state control for this pass: it slides over the
// theme's animation time only while the control was drawn in the pass just before and less
// than a second ago; otherwise it shows its end position at once.
float slide(ImGuiID id, bool on);

// The line icons on their 24 × 24 grid.
enum class Icon : std::uint8_t {
    chevron_left = 0,
    chevron_right = 1,
    check = 2,
    alert = 3,
    power = 4,
    download = 5,
    minus = 6,
    close = 7,
};

// Draws the icon into the rectangle: one grid unit is the rectangle's width / 24 (its height
// is not used); lines are `stroke` grid units wide. Lines of no width or a transparent colour
// draw nothing; the alert's dot is drawn regardless of the stroke.
void icon(ImDrawList* painter, Icon kind, ImVec2 min, ImVec2 max, ImU32 colour, float stroke);

}  // namespace ui::kit
