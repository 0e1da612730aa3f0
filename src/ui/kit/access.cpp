// The per-thread hand-over of accessibility nodes to their recorder.
#include "ui/kit/access.hpp"

#include <utility>

namespace ui::kit::access {
namespace {
thread_local Recorder* current = nullptr;
}

Scope::Scope(Recorder& recorder) : previous_(current) { current = &recorder; }
Scope::~Scope() { current = previous_; }

bool recording() { return current != nullptr; }

void describe(Node node) {
    if (current != nullptr) current->add(std::move(node));
}

}  // namespace ui::kit::access
