// What a page's controls told assistive technology in a test's passes, in the shape the page
// tests read: the window's accessibility record with each control's rectangle as two points.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/access.hpp"

namespace pages_test {

struct Seen {
    ImGuiID id = 0;
    gui::access::Role role = gui::access::Role::text;
    ImVec2 min{};
    ImVec2 max{};
    std::string label;
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<bool> selected;
    std::optional<double> value;
    bool clicked = false;
    bool focused = false;
    bool value_changed = false;
};

inline std::vector<Seen> seen_all(const gui::access::Tree& tree) {
    std::vector<Seen> out;
    out.reserve(tree.size());
    for (const gui::access::Node& n : tree)
        out.push_back(Seen{n.id, n.role, ImVec2(n.rect.left, n.rect.top), ImVec2(n.rect.right, n.rect.bottom),
                           n.label, n.state.enabled, n.state.checked, n.state.selected, n.state.value,
                           n.events.clicked, n.events.focused, n.events.value_changed});
    return out;
}

// The notes of the passes run between begin() and end() on this thread, for passes that run
// outside a window shell (which keeps its own record).
class PassRecord {
  public:
    void begin() {
        nodes.clear();
        record_.begin_pass();
        recording_.emplace(record_);
    }
    void end() {
        recording_.reset();
        record_.end_pass();
        nodes = seen_all(*record_.published());
    }
    const Seen* find(std::string_view label) const {
        for (const auto& n : nodes)
            if (n.label == label) return &n;
        return nullptr;
    }

    std::vector<Seen> nodes;

  private:
    gui::access::Record record_;
    std::optional<gui::access::Recording> recording_;
};

}  // namespace pages_test
