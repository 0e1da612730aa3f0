// What the pages tell assistive technology during the passes of a test, read from the window
// shell's own record as a reader would, and clicks on the controls it names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app_fixture.hpp"
#include "ui/seen.hpp"

namespace pages_test {

// The controls of the App's last pass since the recorder was cleared.
class Recorder {
  public:
    // Forgets what was seen; from now on the fixture's passes are read.
    void clear(testing_support::AppFixture& f) {
        shell_ = &f.shell;
        nodes_.clear();
        read_ = f.shell.passes();
    }
    const std::vector<Seen>& nodes() const {
        if (shell_ != nullptr && shell_->passes() != read_) {
            read_ = shell_->passes();
            nodes_ = seen_all(*shell_->record().published());
        }
        return nodes_;
    }
    const Seen* find(std::string_view label) const {
        for (const auto& n : nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    bool has(std::string_view label) const { return find(label) != nullptr; }

  private:
    const gui::Shell* shell_ = nullptr;
    mutable std::uint64_t read_ = 0;
    mutable std::vector<Seen> nodes_;
};

// A pass recorded from scratch.
inline void recorded_pass(testing_support::AppFixture& f, Recorder& rec) {
    rec.clear(f);
    f.pass();
}

// Clicks the centre of the control named `label` in the last recorded pass; false when no such
// control was drawn.
inline bool click(testing_support::AppFixture& f, Recorder& rec, std::string_view label) {
    const Seen* node = rec.find(label);
    if (node == nullptr) return false;
    const ImVec2 at((node->min.x + node->max.x) / 2, (node->min.y + node->max.y) / 2);
    rec.clear(f);
    f.click(at);
    return true;
}

}  // namespace pages_test
