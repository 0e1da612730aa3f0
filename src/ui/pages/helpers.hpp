// What the settings window's pages share beyond the widget kit: exact vertical space, notes,
// a narrower region inside a card, the
// colour row over a settings colour and the segmented control over a fixed list of options.
// Their colours are the kit palette's.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/text.hpp"

namespace ui::pages {

// Moves the layout cursor down by exactly `points`, on top of the item spacing the item
// before it already left.
inline void space(float points) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += points;
    window->DC.CursorMaxPos.y = ImMax(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

// A wrapped note in the colour at the available width (readers are told it as a text).
inline kit::Galley note(std::string_view text, ImU32 colour) { return kit::note_colored(text, colour); }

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

// A colour row over a settings colour; the colour is written only when the editor changed it.
inline void colour_row(kit::Rows& rows, std::string_view title, settings::Rgb& colour) {
    std::array<std::uint8_t, 3> c{colour.r, colour.g, colour.b};
    rows.color(title, c);
    const settings::Rgb edited{c[0], c[1], c[2]};
    if (!(edited == colour)) colour = edited;
}

// A segmented control whose options are the values of `E` in order; the pick, if any.
template <class E, std::size_t N>
std::optional<E> segmented(std::string_view name, const std::array<std::string_view, N>& options,
                           std::optional<E> selected, bool enabled = true) {
    std::optional<std::size_t> index;
    if (selected) index = static_cast<std::size_t>(*selected);
    const auto picked = kit::segmented(name, std::span<const std::string_view>(options), index, enabled);
    if (!picked) return std::nullopt;
    return static_cast<E>(*picked);
}

}  // namespace ui::pages
