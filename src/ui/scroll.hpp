// The vertical scroll area the settings window's pages are drawn in, usable with any content.
#pragma once

#include <imgui.h>

#include <functional>

namespace ui {

// Fills the current layout region with a scroll area keyed by `id`: every id keeps its own
// position for the life of the toolkit context. `content` is drawn in a column that leaves a
// 24-point gutter on the right for the floating bar, with 12 points between items and 28
// points of margin after it; soft fades mark the edges beyond which content is hidden.
void scroll_area(ImGuiID id, const std::function<void()>& content);

}  // namespace ui
