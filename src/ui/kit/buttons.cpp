// Buttons, links, chips, the segmented control and the title-bar buttons.
#include "ui/kit/buttons.hpp"

#include "ui/kit/access.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/text.hpp"
#include "ui/kit/widgets_base.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace ui::kit {
namespace {

using namespace base;
using namespace palette;

// Runs the kit's clickable controls in immediate mode: each call handles one pass and reports a
// click. A control works out its rectangle and identity, submits the item with add_item, asks
// interact what happened to it and passes that result to access::describe before painting.
// Clipping skips only the painting, so a control scrolled out of view is still described to
// readers. No selection is kept here: chips and segmented are given the selected index and return
// the clicked one, and the highlight moves once the caller passes the new index in.
constexpr float button_rounding = 12.0f;
constexpr float chip_height = 40.0f;
// Half of chip_height, which makes the ends of a chip full semicircles; the two change together.
constexpr float chip_rounding = 20.0f;
constexpr float chip_gap = 8.0f;
// Must stay segment_height plus an inset above and below, 38 + 2 * 4 = 46, as nothing derives it
// from the other two.
constexpr float segmented_height = 46.0f;
constexpr float segment_inset = 4.0f;
constexpr float segment_height = 38.0f;
constexpr float trough_rounding = 12.0f;
constexpr float segment_rounding = 9.0f;
constexpr float window_button_rounding = 8.0f;
// White at 18/255, about 7% opacity, laid over the accent fill to lighten it on hover while its
// gradient shows through.
constexpr ImU32 veil = IM_COL32(255, 255, 255, 18);
constexpr float link_focus_margin = 3.0f;
constexpr float link_focus_rounding = 4.0f;

// Lays the text out at size 14 with no width limit. The colour goes into the galley here, so
// callers choose it before they measure.
Galley laid(std::string_view text, Family family, ImU32 colour) {
    return layout(text, TextFormat{FontId{14, family}, colour});
}

// Fades the galley's own colour by `a` at paint time, so one layout serves both the enabled and
// the dimmed look.
void paint_at(ImDrawList& draw, ImVec2 pos, const Galley& text, float a) {
    paint(&draw, pos, text, at_alpha(text.colour, a));
}

// Reserves a rectangle of this size at the cursor as one item; false when it is clipped.
bool reserve(ImVec2 min, ImVec2 size, ImGuiID id, Sense sense) {
    // This moves the layout cursor on, so callers read `min` from cursor() before calling.
    ImGui::ItemSize(size);
    return add_item(min, ImVec2(min.x + size.x, min.y + size.y), id, sense);
}

// Joins the group's name and the option, as in "Theme: Dark", so that a reader hears which choice
// an option belongs to.
std::string choice_label(std::string_view name, std::string_view option) {
    std::string s(name);
    s += ": ";
    s += option;
    return s;
}

}  // namespace

bool button_sized(bool secondary, std::string_view text, bool enabled, float height, float min_width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const float a = enabled ? 1.0f : 0.45f;
    const Galley text_laid = laid(text, Family::bold, secondary ? quiet : white);
    // 18 of padding on each side of the text, unless min_width is larger: with a min_width of 120,
    // a text 50 wide gives 120 and one 100 wide gives 136.
    const ImVec2 size(std::max(text_laid.size.x + 36.0f, min_width), height);
    const ImVec2 min = cursor();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const ImGuiID id = next_auto_id();
    // A disabled button stays an item that senses hovering, so it keeps its place and is described
    // as disabled.
    const Sense sense = enabled ? Sense::click : Sense::hover;
    const bool visible = reserve(min, size, id, sense);
    const Response r = interact(min, max, id, sense);
    access::describe(id, access::Role::button, std::string(text), access::State::plain(enabled), r);
    const bool hovered = r.hovered && enabled;
    if (visible) {
        ImDrawList& draw = *window->DrawList;
        if (secondary) {
            if (hovered) fill_rounded(draw, min, max, surface, button_rounding);
            outline_inside(draw, min, max, hairline, button_rounding);
        } else {
            accent_fill(draw, min, max, button_rounding, a);
            if (hovered) fill_rounded(draw, min, max, veil, button_rounding);
        }
        paint_at(draw, centred(min, max, text_laid.size), text_laid, a);
        if (r.has_focus) focus_outline(draw, min, max, button_rounding);
    }
    // Comes after the layout, description and painting, so disabling a button changes neither its
    // size nor the items after it.
    if (!enabled) return false;
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r.clicked;
}

bool link(std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const Galley text_laid = laid(text, Family::semibold, quiet);
    const ImVec2 min = cursor();
    const ImVec2 max(min.x + text_laid.size.x, min.y + text_laid.size.y);
    const ImGuiID id = next_auto_id();
    // The item is exactly the text's size. The focus outline drawn below reaches 3 beyond it, and
    // that margin is not reserved in the layout.
    const bool visible = reserve(min, text_laid.size, id, Sense::click);
    const Response r = interact(min, max, id, Sense::click);
    access::describe(id, access::Role::link, std::string(text), access::State::plain(), r);
    if (visible) {
        paint_at(*window->DrawList, min, text_laid, 1.0f);
        // The link has no box of its own: its focus is shown a little outside its text.
        if (r.has_focus)
            focus_outline(*window->DrawList, ImVec2(min.x - link_focus_margin, min.y - link_focus_margin),
                          ImVec2(max.x + link_focus_margin, max.y + link_focus_margin), link_focus_rounding);
    }
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r.clicked;
}

std::optional<std::size_t> chips(std::string_view name, std::span<const std::string_view> options,
                                 std::optional<std::size_t> selected) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // With no options nothing is laid out and no space is taken, unlike segmented, which still
    // shows its empty trough.
    if (window->SkipItems || options.empty()) return std::nullopt;
    std::optional<std::size_t> result;
    const ImVec2 start = cursor();
    const float right = start.x + available_width();
    ImVec2 at = start;
    float bottom = start.y;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // An empty `selected` equals no index, so then no chip is highlighted.
        const bool is_selected = selected == i;
        const Galley text_laid = laid(options[i], Family::semibold, is_selected ? white : quiet);
        const float w = text_laid.size.x + 32.0f;
        // A chip that does not fit goes to the next line, unless it is the first of its line.
        if (at.x > start.x && at.x + w > right) at = ImVec2(start.x, bottom + chip_gap);
        const ImVec2 min = at;
        const ImVec2 max(min.x + w, min.y + chip_height);
        const ImGuiID id = next_auto_id();
        // Only adds the item, without moving the layout cursor: the chips are placed through `at`,
        // and their space is reserved once after the loop.
        const bool visible = add_item(min, max, id, Sense::click);
        const Response r = interact(min, max, id, Sense::click);
        access::describe(id, access::Role::radio_button, choice_label(name, options[i]),
                         access::State::choice(is_selected), r);
        if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (visible) {
            ImDrawList& draw = *window->DrawList;
            if (is_selected) {
                accent_fill(draw, min, max, chip_rounding, 1.0f);
            } else {
                fill_rounded(draw, min, max, r.hovered ? surface_hover : surface, chip_rounding);
                outline_inside(draw, min, max, hairline, chip_rounding);
            }
            paint_at(draw, centred(min, max, text_laid.size), text_laid, 1.0f);
            if (r.has_focus) focus_outline(draw, min, max, chip_rounding);
        }
        if (r.clicked) result = i;
        at.x = max.x + chip_gap;
        bottom = std::max(bottom, max.y);
    }
    // The whole flow is one block of the layout.
    ImGui::SetCursorScreenPos(start);
    // Takes the full available width however short the lines are, and the height down to the last
    // line: two lines make 40 + 8 + 40 = 88.
    ImGui::ItemSize(ImVec2(right - start.x, bottom - start.y));
    return result;
}

std::optional<std::size_t> segmented(std::string_view name, std::span<const std::string_view> options,
                                     std::optional<std::size_t> selected, bool enabled) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return std::nullopt;
    const ImVec2 min = cursor();
    const ImVec2 size(available_width(), segmented_height);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const ImGuiID trough_id = next_auto_id();
    // The trough only takes its place; hovering belongs to the segments.
    const bool visible = reserve(min, size, trough_id, Sense::hover);
    ImDrawList& draw = *window->DrawList;
    if (visible) {
        fill_rounded(draw, min, max, surface, trough_rounding);
        outline_inside(draw, min, max, hairline, trough_rounding);
    }
    std::optional<std::size_t> result;
    const std::size_t n = options.size();
    // Must come before the width is worked out: with no options, n - 1 would wrap round and the
    // division would be by zero.
    if (n == 0) return result;
    const float inner = size.x - 2 * segment_inset;
    // One inset lies at each end and one between neighbours. A width of 300 with three segments
    // leaves 292 inside, less two gaps of 4, so each is about 94.7 wide and the last ends at 296.
    const float w = (inner - segment_inset * float(n - 1)) / float(n);
    const float a = enabled ? 1.0f : 0.55f;
    const ImGuiID name_id = window->GetID(name.data(), name.data() + name.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int index = int(i);
        // Hashed from the name and the index, not the option's text, so a segment keeps its
        // identity when its text changes and equal texts do not collide.
        const ImGuiID id = ImHashData(&index, sizeof index, name_id);
        // ImGui drops an active id that goes unclaimed for a frame; this keeps a press held on the
        // segment across passes.
        ImGui::KeepAliveID(id);
        const ImVec2 smin(min.x + segment_inset + float(i) * (w + segment_inset), min.y + segment_inset);
        const ImVec2 smax(smin.x + w, min.y + segment_inset + segment_height);
        const Sense sense = enabled ? Sense::click : Sense::hover;
        add_item(smin, smax, id, sense);
        const Response r = interact(smin, smax, id, sense);
        const bool is_selected = selected == i;
        access::describe(id, access::Role::radio_button, choice_label(name, options[i]),
                         access::State::choice(is_selected, enabled), r);
        const bool hovered = enabled && r.hovered;
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (enabled && r.clicked) result = i;
        // Whether the trough is visible decides the painting of every segment; by this point the
        // click and the description are already dealt with.
        if (!visible) continue;
        if (is_selected) fill_rounded(draw, smin, smax, segment_selected, segment_rounding);
        else if (hovered) fill_rounded(draw, smin, smax, surface_hover, segment_rounding);
        // The text is given the segment's width less 8, which leaves at least 4 on each side once
        // it is centred.
        const Galley text_laid = line(options[i], FontId{14, Family::bold}, is_selected ? text : text_secondary, w - 8.0f);
        paint_at(draw, centred(smin, smax, text_laid.size), text_laid, a);
        if (r.has_focus) focus_outline(draw, smin, smax, segment_rounding);
    }
    return result;
}

bool window_button(ImVec2 min, ImVec2 max, std::uint8_t icon_kind, std::string_view label, bool close) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    // The label salted, so that an empty label is still an identity of its own.
    const ImGuiID id = ImHashStr("##kit-window-button", 0, window->GetID(label.data(), label.data() + label.size()));
    ImGui::KeepAliveID(id);
    ImRect rect(min, max);
    // Only the part inside the window's clipping takes input and is described. The painting below
    // uses the full `min` and `max`, so the icon stays centred on the whole button when part of it
    // is cut off.
    rect.ClipWith(window->ClipRect);
    // Enter on a window button hides or minimises the window: the arrows and page keys, which a
    // user presses to move about the page, never land on one.
    const bool visible = add_item(rect.Min, rect.Max, id, Sense::click_by_tab);
    const Response r = interact(rect.Min, rect.Max, id, Sense::click_by_tab);
    access::describe(id, access::Role::button, std::string(label), access::State::plain(), r);
    if (visible) {
        ImDrawList& draw = *window->DrawList;
        if (r.hovered) fill_rounded(draw, min, max, close ? close_hover : surface, window_button_rounding);
        const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        // The icon fills an 18 by 18 box about the centre, whatever the size of the button.
        icon(draw, icon_kind, ImVec2(c.x - 9, c.y - 9), ImVec2(c.x + 9, c.y + 9), r.hovered ? white : quiet, 1.6f);
        if (r.has_focus) focus_outline(draw, min, max, window_button_rounding);
    }
    return r.clicked;
}

}  // namespace ui::kit
