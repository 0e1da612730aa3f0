// Collects what the kit's controls note for accessibility during the passes of a test, through
// the same record the window serves.
#pragma once

#include "gui/access.hpp"

#include <string_view>
#include <vector>

namespace kit_test {

// Receives this thread's notes while it lives. Within one stretch of passes a control noted
// again replaces its earlier note, as in the window's record.
class Recorder {
  public:
    Recorder() { record_.begin_pass(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The nodes noted since the recorder began or was last cleared.
    const std::vector<gui::access::Node>& nodes() {
        record_.end_pass();
        const auto tree = record_.published();
        kept_.insert(kept_.end(), tree->begin(), tree->end());
        record_.begin_pass();
        return kept_;
    }
    void clear() {
        kept_.clear();
        record_.begin_pass();
    }
    const gui::access::Node* find(std::string_view label) {
        for (const auto& n : nodes())
            if (n.label == label) return &n;
        return nullptr;
    }

  private:
    gui::access::Record record_;
    gui::access::Recording recording_{record_};
    std::vector<gui::access::Node> kept_;
};

}  // namespace kit_test
