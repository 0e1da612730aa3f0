// Three composite widgets of the settings window: the modal confirm dialog that guards a
// drastic change, the bordered notice card with an icon badge and one action, and the header
// of every page but Home (a back button and the page title). Each is called in every pass in
// which it should show; the caller owns whether the dialog is open or which page is shown.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace ui::kit {

// What the confirm dialog decided in this pass.
inline constexpr std::uint8_t confirm_declined = 0;   // "Cancel", a click on the backdrop or Escape
inline constexpr std::uint8_t confirm_accepted = 1;   // the confirm button
inline constexpr std::uint8_t confirm_open = 2;       // nothing decided yet

// A modal dialog centred in the window over a darkened backdrop: the title, the paragraphs
// and a row of the confirm button and "Cancel". `identity` names the dialog and must stay
// the same while it is shown; on 0 or 1 the dialog closes and the caller stops showing it.
std::uint8_t confirm(std::string_view identity, std::string_view title, std::span<const std::string_view> paragraphs,
                     std::string_view confirm_label);
// Closes the confirm dialog of `identity` without an answer, for a caller that stops showing
// it while it is open: a dialog no longer shown would still hold the window's input. Nothing
// happens when it is not open.
void close_confirm(std::string_view identity);

// A card with a badge of the icon in the notice colour, the title and body, and a primary
// action button at the right; true when the action was clicked in this pass.
bool notice_card(std::uint8_t icon, ImU32 colour, std::string_view title, std::string_view body,
                 std::string_view action, bool action_enabled);

// The back button and the page title at the start of a horizontal row; true when the back
// button was clicked. The button reaches 10 points left of the cursor, into the page margin.
bool page_header(std::string_view title);

}  // namespace ui::kit
