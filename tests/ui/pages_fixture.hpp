// Headless passes of the settings window's pages with the kit's fonts and theme installed, the
// accessibility record of the last pass, and the helpers the page tests click with.
#pragma once

#include <imgui.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/imgui_harness.hpp"
#include "ui/kit/access.hpp"
#include "ui/seen.hpp"
#include "ui/kit/look.hpp"

namespace pages_test {

// One atlas for the whole program: the kit's fonts take a while to rasterise.
inline ImFontAtlas* shared_atlas() {
    static ImFontAtlas atlas;
    return &atlas;
}

using Recorder = PassRecord;

// A tall window, so that a whole page is laid out and reachable by the pointer.
class Pages : public testing_support::ImguiHarness {
  public:
    explicit Pages(float width = 560, float height = 2400)
        : ImguiHarness(options(width, height), [] {
              ui::kit::install_fonts();
              ui::kit::install_theme();
          }) {}

    // One pass of `frame`, recording what the controls say about themselves.
    void run(const std::function<void()>& frame) {
        last.begin();
        pass(frame);
        last.end();
    }
    // A click at the centre of the control labelled `label` in the last pass: two passes.
    // Returns false when no such control was recorded.
    bool click_on(std::string_view label, const std::function<void()>& frame) {
        const pages_test::Seen* n = find(label);
        if (!n) return false;
        click_at({(n->min.x + n->max.x) / 2, (n->min.y + n->max.y) / 2}, frame);
        return true;
    }
    void click_at(ImVec2 point, const std::function<void()>& frame) {
        move(point);
        press();
        run(frame);
        release();
        run(frame);
    }

    const pages_test::Seen* find(std::string_view label) const {
        for (const auto& n : last.nodes)
            if (n.label == label) return &n;
        return nullptr;
    }
    // The sliders of the last pass, top to bottom.
    std::vector<pages_test::Seen> sliders() const {
        std::vector<pages_test::Seen> found;
        for (const auto& n : last.nodes)
            if (n.role == gui::access::Role::slider) found.push_back(n);
        return found;
    }

    Recorder last;

  private:
    static Options options(float width, float height) {
        Options o;
        o.width = width;
        o.height = height;
        o.atlas = shared_atlas();
        return o;
    }
};

}  // namespace pages_test
