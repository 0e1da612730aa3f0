// The per-pass accessibility record.
#include "gui/access.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gui::access {

namespace {
thread_local Record* receiving = nullptr;
}

const char* role_name(Role role) {
    switch (role) {
    case Role::button: return "button";
    case Role::link: return "link";
    case Role::checkbox: return "checkbox";
    case Role::radio_button: return "radio button";
    case Role::slider: return "slider";
    case Role::colour_button: return "colour button";
    case Role::text: return "text";
    }
    return "text";
}

void Record::begin_pass() {
    building_ = true;
    next_.clear();
}

void Record::note(std::uint32_t id, std::uint32_t parent, Role role, std::string label, State state,
                  Area rect, Events events) {
    if (!building_) return;
    if (state.value && !std::isfinite(*state.value)) state.value.reset();
    const auto named = [&](std::uint32_t wanted) {
        return std::any_of(next_.begin(), next_.end(), [&](const Node& n) { return n.id == wanted; });
    };
    if (parent == id || (parent != 0 && !named(parent))) parent = 0;
    Node node{id, parent, role, std::move(label), state, rect, events};
    if (id != 0) {
        auto same = std::find_if(next_.begin(), next_.end(), [&](const Node& n) { return n.id == id; });
        if (same != next_.end()) {
            *same = std::move(node);
            return;
        }
    }
    next_.push_back(std::move(node));
}

void Record::end_pass() {
    if (!building_) return;
    building_ = false;
    auto done = std::make_shared<const Tree>(std::move(next_));
    next_ = Tree{};
    std::lock_guard lock(mutex_);
    published_ = std::move(done);
}

std::shared_ptr<const Tree> Record::published() const {
    std::lock_guard lock(mutex_);
    return published_;
}

Recording::Recording(Record& record) : previous_(std::exchange(receiving, &record)) {}
Recording::~Recording() { receiving = previous_; }

bool recording() { return receiving != nullptr; }

void note(std::uint32_t id, Role role, std::string label, State state, Area rect, std::uint32_t parent,
          Events events) {
    if (receiving != nullptr) receiving->note(id, parent, role, std::move(label), state, rect, events);
}

}  // namespace gui::access
