// The shared painting steps of the kit's controls, on the kit's painting helpers.
#include "ui/kit/widgets_base.hpp"

#include "ui/kit/look.hpp"
#include "ui/kit/paint.hpp"

#include <imgui_internal.h>

namespace ui::kit::base {

void fill_rounded(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 colour, float radius) {
    draw.AddRectFilled(min, max, colour, radius);
}

void outline_inside(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 colour, float radius) {
    // A 1.0 line centred half a point inside the edge covers exactly the rectangle's rim.
    draw.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), colour,
                 radius > 0.5f ? radius - 0.5f : 0.0f, 0, 1.0f);
}

void focus_outline(ImDrawList& draw, ImVec2 min, ImVec2 max, float radius) {
    // A 2.0 line centred a point inside the edge covers the rectangle's outer two points.
    draw.AddRect(ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f), theme::selection_outline,
                 radius > 1.0f ? radius - 1.0f : 0.0f, 0, theme::focus_outline_width);
}

void state_outline(ImDrawList& draw) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool pressed = ImGui::IsItemActive();
    if (!pressed && !ImGui::IsItemHovered()) return;
    draw.AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), pressed ? palette::accent : palette::hover_outline,
                 style.FrameRounding, 0, style.FrameBorderSize);
}

void accent_fill(ImDrawList& draw, ImVec2 min, ImVec2 max, float radius, float a) {
    gradient(&draw, rounded(min, max, radius), 100.0f, a);
}

void icon(ImDrawList& draw, std::uint8_t kind, ImVec2 min, ImVec2 max, ImU32 colour, float stroke) {
    if (kind > std::uint8_t(Icon::close)) return;
    kit::icon(&draw, Icon(kind), min, max, colour, stroke);
}

float slide(ImGuiID id, bool on) { return kit::slide(id, on); }

ImVec2 cursor() { return ImGui::GetCursorScreenPos(); }
float available_width() { return ImGui::GetContentRegionAvail().x; }

}  // namespace ui::kit::base
