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
// The next identity of a text of the current window in this pass. Texts count apart from the
// controls, so a note that comes or goes changes no control's identity, and a text keeps its
// identity while what it says changes.
ImGuiID next_text_id();

// What a control senses over its rectangle. A `click_by_tab` control senses clicks as `click`
// does, but the keyboard reaches it by Tab and Shift+Tab alone (the window's own buttons).
enum class Sense : unsigned char { hover, click, click_by_tab };

// Adds a control's rectangle to the layout as one toolkit item. A control that senses clicks
// is a stop of keyboard navigation: the arrows, the page keys and Tab reach it, Tab in layout
// order; one that only senses hovering is passed over. A window that opens never starts its
// focus on a `click_by_tab` control, and only Tab moves to it. False when the rectangle is
// clipped away.
bool add_item(const ImVec2& min, const ImVec2& max, ImGuiID id, Sense sense);

// Interacts with a rectangle as a control: hovering always, clicks (and keyboard activation
// of the focused control by Space or Enter) when sensing clicks. The rectangle is not laid out;
// the caller has added it (add_item) or was given it.
Response interact(const ImVec2& min, const ImVec2& max, ImGuiID id, Sense sense);

// The next control that senses clicks, made in the current window in this pass, takes the
// keyboard focus as it is added (a page that has just opened focuses its first control). The
// focus stays shown or hidden as it was: hidden after pointer use until a key is used.
void focus_next();
// As focus_next, but the focus is hidden as on a window that just opened: no reader is told it,
// Enter and Space do nothing, and the next Tab draws it on that control.
void rest_focus_next();
// Moves the keyboard focus to the control `id` of the current window, shown when `shown`, else
// as it was. Tab goes on from there, even while the focus is hidden.
void place_focus(ImGuiID id, bool shown);

// Counts the control `id` of the current window as one the keyboard focus may rest on in this
// pass (every kit control that takes input counts itself as it describes itself).
void count_stop(ImGuiID id);
// Called once a pass, after every control is made: a focus whose control was not made in this
// pass (a card removed under it, a display gone) moves to the nearest control of its window
// still there, the one before it in the last pass's order, else the window's first; shown or
// hidden as it was, and Tab goes on from it. A focus inside a popup is the toolkit's to restore.
void keep_focus();

// Keyboard focus of the toolkit item `id` in this pass, as the kit shows it: the item holds
// the focus and the focus is shown (the toolkit hides it after pointer use until a key is
// used). An item that the Tab key reached in this pass shows its focus from this pass on.
bool keyboard_focus(ImGuiID id);
// The focused item `id` was activated by Enter in this pass (the toolkit's own buttons take
// only Space).
bool entered(ImGuiID id);

// Cursors the kit asks for beyond the toolkit's own, which the window shell knows.
inline constexpr ImGuiMouseCursor cursor_grab = gui::cursor_grab;
inline constexpr ImGuiMouseCursor cursor_grabbing = gui::cursor_grabbing;

}  // namespace ui::kit
