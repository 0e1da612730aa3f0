// The pointer shapes a pass may ask for (ImGui::SetMouseCursor): the toolkit's own cursors and
// the kit's two hands for dragging, and the system cursor the window shows for each. The
// window sets the pointer itself, so every shape a pass asks for has a system cursor.
#pragma once

namespace gui {

// Beyond the toolkit's cursors (ImGuiMouseCursor_COUNT is the first value past them).
inline constexpr int cursor_grab = 9;       // over something that can be dragged
inline constexpr int cursor_grabbing = 10;  // while it is dragged

// The system's stock cursors the window uses.
enum class SystemCursor {
    hidden,
    arrow,
    text,
    move,
    resize_ns,
    resize_ew,
    resize_nesw,
    resize_nwse,
    hand,
    not_allowed,
};

// The system cursor for a shape a pass asked for; a shape the window does not know is the arrow.
SystemCursor system_cursor(int shape);

}  // namespace gui
