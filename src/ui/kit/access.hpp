// What each kit control says about itself for assistive technology: during a pass it notes
// its role, label and state into the window's accessibility record (gui::access), which the
// window serves to readers. Outside a recording the calls cost nothing.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gui/access.hpp"
#include "ui/kit/response.hpp"

namespace ui::kit::access {

using gui::access::Events;
using gui::access::Range;
using gui::access::Role;
using gui::access::State;

// True when a record receives the notes, so callers can skip building labels.
inline bool recording() { return gui::access::recording(); }

// Gives the control `id`, already described in this pass, the label `label`, and the value text
// and help when given.
inline void name(ImGuiID id, std::string label, std::optional<std::string> value_text = std::nullopt,
                 std::string help = {}) {
    gui::access::name(id, std::move(label), std::move(value_text), std::move(help));
}

using Act = gui::access::Request::Act;

// A reader's request of the kind `act` for the control `id` in this pass, if one came.
inline std::optional<gui::access::Request> take_request(ImGuiID id, Act act = Act::set) {
    return gui::access::take_request(id, act);
}

// Takes a reader's commands for the control `id`, enabled or not, as the keyboard would make
// them: a focus request puts the keyboard focus on it, drawn, and the control's description
// in this pass scrolls it into view; returns whether it was asked to activate (an enabled
// control acts on it as on a click).
bool take_commands(ImGuiID id, bool enabled);

// Whether the control `id` holds the toolkit's keyboard focus in the window being built and
// the focus is drawn (or it is an entry being edited).
bool focused(ImGuiID id);

// Describes the control `id` lying from `min` to `max` (the window's logical points) with what
// happened to it in this pass; it counts as focused while it holds the keyboard focus.
void describe(ImGuiID id, ImVec2 min, ImVec2 max, Role role, std::string label, State state,
              Events events = {});

// Describes a text the window shows from `min` to `max`, under the next text identity of the
// current window (next_text_id), so that a reader can follow it from pass to pass.
void text(std::string_view text, ImVec2 min, ImVec2 max, Role role = Role::text);

// What a control's interaction result says happened to it.
inline Events events(const Response& r) { return {r.clicked, r.has_focus, r.changed}; }

// Describes the control `id` over the rectangle it answered input in, with its result's events.
inline void describe(ImGuiID id, Role role, std::string label, State state, const Response& r) {
    describe(id, r.min, r.max, role, std::move(label), state, events(r));
}

}  // namespace ui::kit::access
