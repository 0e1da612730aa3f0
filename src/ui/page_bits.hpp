// Small layout steps the settings window's pages share: exact vertical space, notes that also
// tell assistive technology what they say, and a hairline across the current region.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>

#include "ui/kit/access.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/text.hpp"

namespace ui::bits {

// Moves the layout cursor down by exactly `height` points.
inline void space(float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += height;
    window->DC.CursorMaxPos.y = ImMax(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

// Reports a piece of static text at a rectangle as a label.
inline void describe_text(std::string_view text, ImVec2 min, ImVec2 max) {
    if (!kit::access::recording()) return;
    kit::access::describe(0, min, max, kit::access::Role::text, std::string(text), kit::access::State::plain());
}

// A wrapped note in the colour at the available width, reported as a label.
inline kit::Galley note(std::string_view text, ImU32 colour) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    kit::Galley g = kit::note_colored(text, colour);
    describe_text(text, at, ImVec2(at.x + g.size.x, at.y + g.size.y));
    return g;
}

// Narrows the current region by `left` and `right` points while it lives, for rows that keep
// a margin inside a card.
class Inset {
  public:
    Inset(float left, float right) : left_(left), right_(right) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImGui::Indent(left_);
        window->WorkRect.Max.x -= right_;
        window->ContentRegionRect.Max.x -= right_;
    }
    ~Inset() {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        window->WorkRect.Max.x += right_;
        window->ContentRegionRect.Max.x += right_;
        ImGui::Unindent(left_);
    }
    Inset(const Inset&) = delete;
    Inset& operator=(const Inset&) = delete;

  private:
    float left_;
    float right_;
};

}  // namespace ui::bits
