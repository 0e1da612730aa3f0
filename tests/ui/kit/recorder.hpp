// Collects what the kit's controls record for accessibility during the passes of a test.
#pragma once

#include "ui/kit/access.hpp"

#include <string_view>
#include <vector>

namespace kit_test {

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
};

}  // namespace kit_test
