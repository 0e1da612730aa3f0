// Stand-ins for the page dispatch and the version label, linked into the App's tests only
// while the tree has no pages of its own yet. The dispatch shows one lit block, 400 points
// tall per display, so that the frame pass has a page to scroll and pixels to fade.
#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/app.hpp"

namespace ui {

#ifdef PIXELSHROUD_STAND_IN_DISPATCH
void App::dispatch(const std::vector<Screen>& screens) {
    const float height = std::max(40.0f, 400.0f * static_cast<float>(screens.size()));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + ImGui::GetContentRegionAvail().x, min.y + height);
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, IM_COL32(200, 200, 200, 255));
    ImGui::Dummy(ImVec2(max.x - min.x, height));
}
#endif

#ifdef PIXELSHROUD_STAND_IN_VERSION_LABEL
std::string version_label(bool testers) { return testers ? "v1.0.12 · testers" : "v1.0.12"; }
#endif

}  // namespace ui
