// What the pages tell assistive technology during the passes of a test, and clicks on the
// controls it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/app_fixture.hpp"
#include "ui/kit/access.hpp"

namespace pages_test {

struct Recorder : ui::kit::access::Recorder {
    std::vector<ui::kit::access::Node> nodes;
    void add(ui::kit::access::Node node) override { nodes.push_back(std::move(node)); }

    // The nodes of the last pass recorded: call clear() before it.
    void clear() { nodes.clear(); }
    const ui::kit::access::Node* find(std::string_view label) const {
        for (const auto& n : nodes)
            if (n.label == label) return &n;
        return nullptr;
    }
    bool has(std::string_view label) const { return find(label) != nullptr; }
};

// A pass recorded from scratch.
inline void recorded_pass(testing_support::AppFixture& f, Recorder& rec) {
    rec.clear();
    f.pass();
}

// Clicks the centre of the control named `label` in the last recorded pass; false when no such
// control was drawn.
inline bool click(testing_support::AppFixture& f, Recorder& rec, std::string_view label) {
    const ui::kit::access::Node* node = rec.find(label);
    if (node == nullptr) return false;
    const ImVec2 at((node->min.x + node->max.x) / 2, (node->min.y + node->max.y) / 2);
    rec.clear();
    f.click(at);
    return true;
}

}  // namespace pages_test
