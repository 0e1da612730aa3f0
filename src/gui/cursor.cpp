// Pointer shapes to system cursors.
#include "gui/cursor.hpp"

#include <imgui.h>

namespace gui {

static_assert(cursor_grab == int{ImGuiMouseCursor_COUNT} && cursor_grabbing == cursor_grab + 1,
              "the grab cursors follow the toolkit's own");

SystemCursor system_cursor(int shape) {
    switch (shape) {
    case ImGuiMouseCursor_None: return SystemCursor::hidden;
    case ImGuiMouseCursor_Arrow: return SystemCursor::arrow;
    case ImGuiMouseCursor_TextInput: return SystemCursor::text;
    case ImGuiMouseCursor_ResizeAll: return SystemCursor::move;
    case ImGuiMouseCursor_ResizeNS: return SystemCursor::resize_ns;
    case ImGuiMouseCursor_ResizeEW: return SystemCursor::resize_ew;
    case ImGuiMouseCursor_ResizeNESW: return SystemCursor::resize_nesw;
    case ImGuiMouseCursor_ResizeNWSE: return SystemCursor::resize_nwse;
    case ImGuiMouseCursor_Hand: return SystemCursor::hand;
    case ImGuiMouseCursor_NotAllowed: return SystemCursor::not_allowed;
    // The system has no open or closed hand: the hand offers the knob, the four-way arrows
    // show it moving.
    case cursor_grab: return SystemCursor::hand;
    case cursor_grabbing: return SystemCursor::move;
    default: return SystemCursor::arrow;
    }
}

}  // namespace gui
