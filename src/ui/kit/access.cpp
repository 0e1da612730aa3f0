// The kit's controls in the window's accessibility record.
#include "ui/kit/access.hpp"

#include <imgui_internal.h>

#include <utility>

namespace ui::kit::access {

bool focused(ImGuiID id) {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr && id != 0 && g->NavId == id && g->NavWindow != nullptr && g->NavWindow == g->CurrentWindow;
}

void describe(ImGuiID id, ImVec2 min, ImVec2 max, Role role, std::string label, State state,
              Events events) {
    // Keyboard focus is the toolkit's focus id, shown or not: the control that keys go to.
    events.focused = events.focused || focused(id);
    gui::access::note(id, role, std::move(label), std::move(state), {min.x, min.y, max.x, max.y}, 0, events);
}

}  // namespace ui::kit::access
