// The kit's controls in the window's accessibility record.
#include "ui/kit/access.hpp"

#include <imgui_internal.h>

#include <utility>

#include "ui/kit/response.hpp"

namespace ui::kit::access {

namespace {

// The control a reader focused in this pass, which its description then scrolls into view.
struct ReaderFocus {
    const ImGuiContext* context = nullptr;
    int pass = -1;
    ImGuiID id = 0;
};
thread_local ReaderFocus reader_focus;

}  // namespace

bool take_commands(ImGuiID id, bool enabled) {
    const bool focus = access::take_request(id, Act::focus).has_value();
    const bool activate = access::take_request(id, Act::activate).has_value();
    if (!enabled) return false;
    if (focus) {
        place_focus(id, true);
        reader_focus = {GImGui, GImGui->FrameCount, id};
    }
    return activate;
}

bool focused(ImGuiID id) {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr || id == 0 || g->NavId != id || g->NavWindow == nullptr || g->NavWindow != g->CurrentWindow)
        return false;
    // A reader is told the focus that is drawn: the toolkit's focus is hidden after pointer use
    // (and on a window that just opened) until a key is used; an entry being edited shows its
    // own text cursor.
    return !g->NavDisableHighlight || (g->ActiveId == id && g->InputTextState.ID == id);
}

void describe(ImGuiID id, ImVec2 min, ImVec2 max, Role role, std::string label, State state,
              Events events) {
    events.focused = events.focused || focused(id);
    if (state.enabled && role != Role::text && role != Role::notice) count_stop(id);
    // A focus a reader placed scrolls its control into view, as one moved by Tab does.
    if (ImGuiContext* g = ImGui::GetCurrentContext();
        id != 0 && g != nullptr && g->CurrentWindow != nullptr && reader_focus.id == id &&
        reader_focus.context == g && reader_focus.pass == g->FrameCount) {
        reader_focus.id = 0;
        ImGui::ScrollToRectEx(g->CurrentWindow, ImRect(min, max),
                              ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    }
    gui::access::note(id, role, std::move(label), std::move(state), {min.x, min.y, max.x, max.y}, 0, events);
}

void text(std::string_view text, ImVec2 min, ImVec2 max, Role role) {
    if (!recording() || text.empty()) return;
    gui::access::note(next_text_id(), role, std::string(text), State::plain(), {min.x, min.y, max.x, max.y});
}

}  // namespace ui::kit::access
