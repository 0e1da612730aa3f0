// What the per-screen pages share beyond the widget kit: their note colours, spacing, the
// colour row over a settings colour and the segmented control over a fixed list of options.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "settings/settings.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/rows.hpp"

namespace ui::pages::common {

inline constexpr ImU32 explain = kit::rgb(0x9A9AAA);  // explanations
inline constexpr ImU32 warn = kit::rgb(0xF0A03C);     // warnings
inline constexpr ImU32 accent = kit::rgb(0xEC346E);   // the screen chooser's reach

// Vertical space of `points` before the next item.
inline void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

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

}  // namespace ui::pages::common
