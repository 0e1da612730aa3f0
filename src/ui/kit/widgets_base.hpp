// The painting steps the kit's controls share: rounded fills, outlines on the inside of a
// rectangle, the accent gradient in a rounded rectangle and the line icons, and the cursor
// and width of the layout region.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace ui::kit::base {

// A filled rounded rectangle, and a 1.0 outline drawn on the inside of the rectangle.
void fill_rounded(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 colour, float radius);
void outline_inside(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 colour, float radius);
// The focus look of a focused control: the theme's selection outline, 2.0 on the inside of
// the control's rectangle with the control's corner radius.
void focus_outline(ImDrawList& draw, ImVec2 min, ImVec2 max, float radius);
// The theme's outline of the toolkit widget just made in its hovered (#444454) or pressed
// (#EC346E) state, over the idle outline the toolkit drew; nothing when it is idle.
void state_outline(ImDrawList& draw);
// The accent gradient at 100 degrees filling the rounded rectangle, at alpha a.
void accent_fill(ImDrawList& draw, ImVec2 min, ImVec2 max, float radius, float a);
// One of the kit's line icons (0 chevron left ... 7 close) in the rectangle.
void icon(ImDrawList& draw, std::uint8_t kind, ImVec2 min, ImVec2 max, ImU32 colour, float stroke);

// The 0-to-1 position of an animated two-state control this pass.
float slide(ImGuiID id, bool on);

// The layout region's cursor (screen position of the next item) and its available width.
ImVec2 cursor();
float available_width();

// The centre-aligned position of an extent in a rectangle.
inline ImVec2 centred(ImVec2 min, ImVec2 max, ImVec2 extent) {
    return ImVec2((min.x + max.x - extent.x) * 0.5f, (min.y + max.y - extent.y) * 0.5f);
}

}  // namespace ui::kit::base
