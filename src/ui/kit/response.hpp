// What one kit control did in one pass, and the few input rules the kit's controls share on
// top of the toolkit: automatic identities, click-or-drag sensing and the kit's cursors.
// Nothing here survives a pass except what the toolkit itself keeps by identity.
#pragma once

#include <imgui.h>

#include "gui/cursor.hpp"

namespace ui::kit {

// The interaction result of a control in this pass. Merging two results combines their flags
// and their rectangles.
struct Response {
    ImGuiID id = 0;
    ImVec2 min{};
    ImVec2 max{};
    bool hovered = false;
    bool clicked = false;       // primary press and release without a drag, or keyboard activation
    bool changed = false;       // the control wrote its value in this pass
    bool dragged = false;       // a drag of the control is under way in this pass
    bool drag_started = false;
    bool drag_stopped = false;
    bool has_focus = false;     // the control holds keyboard focus
};

// Both results in one: every flag of either, the rectangle around both, the first one's id.
Response merged(const Response& a, const Response& b);

// The next automatic identity of the current window in this pass: identities follow the order
// in which controls are made, so a page that builds the same controls in the same order keeps
// its controls' identities from pass to pass.
ImGuiID next_auto_id();

// What a control senses over its rectangle.
enum class Sense : unsigned char { hover, click };

// Interacts with a rectangle as a control: hovering always, clicks (and keyboard activation
// of the focused control) when sensing clicks. The rectangle is not laid out; the caller has
// reserved it (or was given it).
Response interact(const ImVec2& min, const ImVec2& max, ImGuiID id, Sense sense);

// Cursors the kit asks for beyond the toolkit's own, which the window shell knows.
inline constexpr ImGuiMouseCursor cursor_grab = gui::cursor_grab;
inline constexpr ImGuiMouseCursor cursor_grabbing = gui::cursor_grabbing;

}  // namespace ui::kit
