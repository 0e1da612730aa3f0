// The page region's scroll area: one remembered position per id, a content column that leaves
// a gutter for the floating bar, and soft fades where content is hidden at an edge.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/scroll.hpp"

#include "ui/app.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/response.hpp"

namespace ui {

namespace {

constexpr float gutter = 24;
constexpr float spacing = 12;
constexpr float end_margin = 28;

// The window fill at the fade's opacity at the edge, premultiplied and rounded, as a
// straight colour for the toolkit.
ImU32 fade_colour(float opacity) { return kit::at_alpha(kit::palette::background, opacity); }

void fade(ImDrawList* painter, ImVec2 min, ImVec2 max, float hidden, bool top) {
    if (!(hidden > 0)) return;
    const float opacity = kit::theme::scroll_fade_strength * std::min(1.0f, hidden / kit::theme::scroll_fade_size);
    const ImU32 edge = fade_colour(opacity);
    // The inner side is the same colour at no opacity, so the band does not grey on its way.
    const ImU32 clear = kit::palette::background & ~IM_COL32_A_MASK;
    if (top)
        painter->AddRectFilledMultiColor(min, ImVec2(max.x, min.y + kit::theme::scroll_fade_size), edge, edge, clear,
                                         clear);
    else
        painter->AddRectFilledMultiColor(ImVec2(min.x, max.y - kit::theme::scroll_fade_size), max, clear, clear, edge,
                                         edge);
}

// The bar floats over the content in the gutter, so it takes no layout width: the toolkit's
// own bar is switched off and this one is drawn with the toolkit's scroll bar behaviour.
void floating_bar(ImGuiWindow* window, ImVec2 min, ImVec2 max, bool area_hovered) {
    const float content = window->ContentSize.y + window->WindowPadding.y * 2;
    const float visible = max.y - min.y;
    if (content <= visible) return;
    const float right = max.x - kit::theme::scroll_outer_margin;
    const ImRect bb(ImVec2(right - kit::theme::scroll_bar_width, min.y), ImVec2(right, max.y));
    const ImGuiID id = window->GetID("##floating_bar");
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const bool bar_hot = g.HoveredId == id || g.ActiveId == id || ImGui::IsMouseHoveringRect(bb.Min, bb.Max, false);
    const int state = bar_hot ? 2 : area_hovered ? 1 : 0;
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, kit::at_alpha(kit::palette::idle_fill, kit::theme::scroll_bg_opacity[state]));
    // The handle in the widget fills of its own state, all at the bar's opacity.
    const float handle = kit::theme::scroll_handle_opacity[state];
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, kit::at_alpha(kit::palette::idle_fill, handle));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, kit::at_alpha(kit::palette::hover_fill, handle));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, kit::at_alpha(kit::palette::accent, handle));
    auto scroll = static_cast<ImS64>(std::lround(window->Scroll.y));
    // The bar is drawn outside the column's clipping, over the gutter.
    window->DrawList->PushClipRect(min, max, false);
    if (ImGui::ScrollbarEx(bb, id, ImGuiAxis_Y, &scroll, static_cast<ImS64>(visible), static_cast<ImS64>(content),
                           ImDrawFlags_RoundCornersAll))
        ImGui::SetScrollY(window, static_cast<float>(scroll));
    window->DrawList->PopClipRect();
    ImGui::PopStyleColor(4);
}

}  // namespace

void scroll_area(ImGuiID id, const std::function<void()>& content) {
    const ImVec2 size = ImGui::GetContentRegionAvail();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(id, ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)),
                      false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground |
                          ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened);
    ImGui::PopStyleVar();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 min = window->InnerRect.Min;
    const ImVec2 max = window->InnerRect.Max;
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);

    // The content column stops 24 points short of the area's right edge; the bar floats there.
    const float column = std::max(1.0f, size.x - gutter);
    window->WorkRect.Max.x = std::min(window->WorkRect.Max.x, min.x + column);
    window->ContentRegionRect.Max.x = std::min(window->ContentRegionRect.Max.x, min.x + column);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, spacing));
    content();
    ImGui::Dummy(ImVec2(column, end_margin));
    ImGui::PopStyleVar();

    ImDrawList* painter = window->DrawList;
    painter->PushClipRect(min, max, false);
    fade(painter, min, max, window->Scroll.y, true);
    fade(painter, min, max, window->ScrollMax.y - window->Scroll.y, false);
    painter->PopClipRect();
    floating_bar(window, min, max, hovered);

    ImGui::EndChild();
}

// Every page has its own scroll area, so its own remembered position.
void App::page_scroll(const std::vector<Screen>& screens) {
    ImGui::PushID("page_scroll");
    scroll_area(ImGui::GetCurrentWindow()->GetID(static_cast<int>(page_)), [&] {
        ImGui::PushID(static_cast<int>(page_));
        ImGui::BeginGroup();
        if (std::exchange(refocus_, false)) kit::rest_focus_next();
        dispatch(screens);
        ImGui::EndGroup();
        ImGui::PopID();
    });
    ImGui::PopID();
}

}  // namespace ui
