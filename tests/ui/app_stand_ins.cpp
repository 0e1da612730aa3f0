// Stand-ins for the page dispatch and the version label, linked into the App's tests only
// while the tree has no pages of its own yet. The dispatch shows one tall button per pass so
// that the frame pass has a page to scroll and a widget to interact with.
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/app.hpp"

namespace ui {

#ifdef PIXELSHROUD_STAND_IN_DISPATCH
void App::dispatch(const std::vector<Screen>& screens) {
    ImGui::Button("stand-in page", ImVec2(ImGui::GetContentRegionAvail().x, 40));
    // Pages taller than the area scroll: the stand-in's height follows the display count.
    ImGui::Dummy(ImVec2(10, 400.0f * static_cast<float>(screens.size())));
}
#endif

#ifdef PIXELSHROUD_STAND_IN_VERSION_LABEL
std::string version_label(bool testers) { return testers ? "v1.0.12 · testers" : "v1.0.12"; }
#endif

}  // namespace ui
