// The kit's own clickable controls: the sized button (primary with the accent gradient or
// secondary with an outline), the text link, a wrapping row of pill chips, the full-width
// segmented control and the borderless title-bar buttons. Each is called once per pass in
// the current window, reacts to the pointer, paints itself and returns what happened in this
// pass; selections belong to the caller.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ui::kit {

// A button as wide as its text plus 36 (at least min_width) and `height` high at the cursor.
// True when clicked in this pass; never when disabled.
bool button_sized(bool secondary, std::string_view text, bool enabled, float height, float min_width);

// The text as a clickable label; true when clicked.
bool link(std::string_view text);

// One pill per option, wrapping onto further lines; the index of the chip clicked in this
// pass (the selected one included), if any. `name` prefixes the chips' accessible labels.
std::optional<std::size_t> chips(std::string_view name, std::span<const std::string_view> options,
                                 std::optional<std::size_t> selected);

// The available width by 46, one segment per option; the index of the segment clicked in
// this pass, if any, and none when disabled. `name` salts the segments' identities, so two
// controls in one window need different names.
std::optional<std::size_t> segmented(std::string_view name, std::span<const std::string_view> options,
                                     std::optional<std::size_t> selected, bool enabled);

// A borderless button over the caller's rectangle (no space reserved) showing one of the
// kit's icons; the close flag gives it the close button's red hover. True when clicked.
bool window_button(ImVec2 min, ImVec2 max, std::uint8_t icon, std::string_view label, bool close);

}  // namespace ui::kit
