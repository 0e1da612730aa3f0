// The confirm dialog, the notice card and the page header.
#include "ui/kit/dialogs.hpp"

#include "ui/kit/access.hpp"
#include "ui/kit/buttons.hpp"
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

constexpr float dialog_width = 380.0f;
constexpr float dialog_margin = 24.0f;
constexpr float dialog_rounding = 16.0f;

bool inside(const ImRect& r, ImVec2 p) { return r.Contains(p); }

// The toolkit names the dialog's window after the identity; the prefix keeps an empty
// identity a valid name.
std::string confirm_name(std::string_view identity) { return "##kit-confirm-" + std::string(identity); }

}  // namespace

std::uint8_t confirm(std::string_view identity, std::string_view title, std::span<const std::string_view> paragraphs,
                     std::string_view confirm_label) {
    ImGuiContext& g = *GImGui;
    const std::string name = confirm_name(identity);
    const ImGuiID popup_id = ImGui::GetID(name.c_str());
    const bool opening = !ImGui::IsPopupOpen(popup_id, 0);
    if (opening) ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);

    // 1. Centred above everything, over the backdrop (the theme's modal dimming colour). The
    // toolkit fades its backdrop in; the dialog's is at full strength from its first pass.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(dialog_margin, dialog_margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, dialog_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, palette::surface);
    ImGui::PushStyleColor(ImGuiCol_Border, palette::hairline);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings;
    const bool shown = ImGui::BeginPopupModal(name.c_str(), nullptr, flags);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    if (!shown) return confirm_open;
    g.DimBgRatio = 1.0f;
    // Readers see the dialog alone while it is open, as the page behind takes no input.
    const gui::access::ModalScope modal;

    // 2. and 3. The content, exactly 380 wide, items 10 apart.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 10.0f));
    const ImVec2 top = cursor();
    ImGui::Dummy(ImVec2(dialog_width, 0.0f));
    ImGui::SetCursorScreenPos(top);
    label(headline(title, 20.0f), dialog_width);
    for (const std::string_view paragraph : paragraphs)
        label(StyledText{std::string(paragraph),
                         TextFormat{FontId{14, Family::proportional}, palette::text_secondary, 0.0f, 21.0f}},
              dialog_width);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6.0f);

    // 4. The buttons; "Cancel" is tested last, so it wins a pass in which both report a click.
    std::uint8_t result = confirm_open;
    if (button_sized(false, confirm_label, true, 44.0f, 0.0f)) result = confirm_accepted;
    ImGui::PopStyleVar();
    ImGui::SameLine();
    // The dialog opens with the focus on "Cancel": an Enter meant for the page behind, or
    // pressed by accident, does not make the change.
    if (ImGui::IsWindowAppearing()) focus_next();
    if (button_sized(true, "Cancel", true, 44.0f, 0.0f)) result = confirm_declined;

    // 5. A click on the backdrop, or Escape while this dialog is the topmost layer with no
    // popup over it.
    // Only a click pressed while the dialog was open counts: the release of the click that
    // opened it (a switch, a button) comes in the dialog's first pass.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID pressed_key = window->GetID("##pressed-while-open");
    if (opening)
        window->StateStorage.SetBool(pressed_key, false);
    else if (ImGui::IsMouseClicked(0))
        window->StateStorage.SetBool(pressed_key, true);
    const bool pressed_while_open = window->StateStorage.GetBool(pressed_key, false);
    if (ImGui::IsMouseReleased(0)) window->StateStorage.SetBool(pressed_key, false);
    const bool topmost = !g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window == window;
    if (result == confirm_open && topmost) {
        const ImRect frame = window->Rect();
        if (ImGui::IsMouseReleased(0) && pressed_while_open && !inside(frame, g.IO.MouseClickedPos[0]) &&
            !inside(frame, g.IO.MousePos))
            result = confirm_declined;
        else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !g.IO.KeyCtrl && !g.IO.KeyShift &&
                 !g.IO.KeyAlt && !g.IO.KeySuper)
            result = confirm_declined;
    }
    if (result != confirm_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return result;
}

void close_confirm(std::string_view identity) {
    // Found by its window's name, which is the same in every scope the dialog is shown from.
    ImGuiContext& g = *GImGui;
    const std::string name = confirm_name(identity);
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        const ImGuiWindow* window = g.OpenPopupStack[level].Window;
        if (window != nullptr && name == window->Name) {
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
    }
}

bool notice_card(std::uint8_t icon_kind, ImU32 colour, std::string_view title, std::string_view body,
                 std::string_view action, bool action_enabled) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImVec2 card_min = cursor();
    const float card_width = available_width();
    constexpr float margin_x = 14.0f, margin_y = 12.0f;
    ImDrawListSplitter splitter;
    splitter.Split(window->DrawList, 2);
    splitter.SetCurrentChannel(window->DrawList, 1);

    // 2. The measures of the row.
    const float w = card_width - 2 * margin_x;
    const float m = layout(action, TextFormat{FontId{14, Family::bold}}).size.x + 36.0f;
    const float t = std::max(w - 32.0f - 12.0f - 12.0f - m, 60.0f);
    const Galley title_text = layout(title, TextFormat{FontId{15, Family::semibold}, palette::text}, t);
    const Galley body_text = layout(body, TextFormat{FontId{13, Family::proportional}, palette::text_secondary}, t);
    const float text_height = title_text.size.y + 2.0f + body_text.size.y;
    const float h = std::max(text_height, 36.0f);

    // 3. The row, hover only.
    const ImVec2 row_min(card_min.x + margin_x, card_min.y + margin_y);
    const ImVec2 row_max(row_min.x + w, row_min.y + h);
    ImGui::SetCursorScreenPos(row_min);
    ImGui::ItemSize(ImVec2(w, h));
    const ImGuiID id = next_auto_id();
    add_item(row_min, row_max, id, Sense::hover);
    if (access::recording())
        access::describe(id, row_min, row_max, access::Role::text, std::string(title) + ". " + std::string(body),
                         access::State::plain());

    // 4. Badge, icon, texts.
    ImDrawList* draw = window->DrawList;
    const float mid = (row_min.y + row_max.y) * 0.5f;
    const ImVec2 badge(row_min.x + 16.0f, mid);
    draw->AddCircleFilled(badge, 16.0f, tint(colour, 36));
    icon(*draw, icon_kind, ImVec2(badge.x - 8, badge.y - 8), ImVec2(badge.x + 8, badge.y + 8), colour, 2.0f);
    const float text_top = mid - text_height * 0.5f;
    paint(draw, ImVec2(row_min.x + 44.0f, text_top), title_text);
    paint(draw, ImVec2(row_min.x + 44.0f, text_top + title_text.size.y + 2.0f), body_text);

    // 5. The action button in its own rectangle at the right.
    ImGui::SetCursorScreenPos(ImVec2(row_max.x - m, mid - 18.0f));
    const bool clicked = button_sized(false, action, action_enabled, 36.0f, 0.0f);

    // The frame under it all, and the card's place in the layout.
    const ImVec2 card_max(card_min.x + card_width, row_max.y + margin_y);
    splitter.SetCurrentChannel(draw, 0);
    fill_rounded(*draw, card_min, card_max, palette::surface, 14.0f);
    draw->AddRect(card_min, card_max, tint(colour, 70), 14.0f, 0, 1.0f);
    splitter.Merge(draw);
    ImGui::SetCursorScreenPos(card_min);
    ImGui::ItemSize(ImVec2(card_width, card_max.y - card_min.y));
    return clicked;
}

bool page_header(std::string_view title) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    // 1. The reserved space, hover only.
    const ImVec2 min = cursor();
    ImGui::ItemSize(ImVec2(34.0f, 44.0f));
    ImGui::ItemAdd(ImRect(min, ImVec2(min.x + 34.0f, min.y + 44.0f)), 0);
    // 2. The back button, reaching 10 into the page margin.
    const ImGuiID id = window->GetID("##kit-page-back");
    const ImVec2 bmin(min.x - 10.0f, min.y);
    const ImVec2 bmax(min.x + 34.0f, min.y + 44.0f);
    add_item(bmin, bmax, id, Sense::click);
    const Response r = interact(bmin, bmax, id, Sense::click);
    access::describe(id, access::Role::button, "Back", access::State::plain(), r);
    ImDrawList* draw = window->DrawList;
    // The button reaches past the left edge of the page's clipping, so its hover fill and
    // focus ring are clipped as wide as the button (and as high as the page).
    const ImVec2 clip_min = draw->GetClipRectMin();
    draw->PushClipRect(ImVec2(std::min(clip_min.x, bmin.x), clip_min.y), draw->GetClipRectMax(), false);
    // 3. and 4. Hover fill and the chevron.
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        fill_rounded(*draw, bmin, bmax, palette::surface, 12.0f);
    }
    const ImVec2 c((bmin.x + bmax.x) * 0.5f, (bmin.y + bmax.y) * 0.5f);
    icon(*draw, 0, ImVec2(c.x - 11, c.y - 11), ImVec2(c.x + 11, c.y + 11), palette::quiet, 2.0f);
    if (r.has_focus) focus_outline(*draw, bmin, bmax, 12.0f);
    draw->PopClipRect();
    // 5. The title to the right, centred on the row.
    const StyledText styled = headline(title, 22.0f);
    const Galley laid = layout(styled.text, styled.format);
    ImGui::SameLine();
    const ImVec2 at(cursor().x, min.y + (44.0f - laid.size.y) * 0.5f);
    ImGui::ItemSize(laid.size);
    paint(draw, at, laid);
    // The title says which page is open, to a reader as to the eye; it keeps one identity
    // from pass to pass, so a reader can follow it.
    if (access::recording())
        access::describe(window->GetID("##kit-page-title"), at, ImVec2(at.x + laid.size.x, at.y + laid.size.y),
                         access::Role::text, std::string(title), access::State::plain());
    return r.clicked;
}

}  // namespace ui::kit
