// The kit's controls in the window's accessibility record.
#include "ui/kit/access.hpp"

#include <utility>

namespace ui::kit::access {

void describe(ImGuiID id, ImVec2 min, ImVec2 max, Role role, std::string label, State state,
              Events events) {
    gui::access::note(id, role, std::move(label), state, {min.x, min.y, max.x, max.y}, 0, events);
}

}  // namespace ui::kit::access
