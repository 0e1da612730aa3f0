// Holding key and button messages back to one change of each a pass.
#include "gui/keys.hpp"

#include <imgui.h>

#include <utility>

namespace gui {

namespace {

using Kind = KeyQueue::Message::Kind;

// The slot of a key or button message, if its code is one.
std::optional<std::size_t> slot(const KeyQueue::Message& m) {
    if (m.kind == Kind::key && m.code >= 0 && m.code < 256) return static_cast<std::size_t>(m.code);
    if (m.kind == Kind::button && m.code >= 0 && m.code < 5) return 256 + static_cast<std::size_t>(m.code);
    return std::nullopt;
}

// A press that the toolkit reads with the pass's modifiers: a key that is not a modifier
// itself, or a pointer button.
bool press(const KeyQueue::Message& m) {
    return m.down && ((m.kind == Kind::key && !m.modifier) || m.kind == Kind::button);
}

// A key press that acts on the focus: not a modifier, and not a repeat of a key held down.
bool key_press(const KeyQueue::Message& m, bool was_down) {
    return m.kind == Kind::key && m.down && !m.modifier && !was_down;
}

}  // namespace

bool KeyQueue::fits(const Message& m) const {
    if (pressed_ && m.modifiers != *pressed_) return false;
    const auto k = slot(m);
    if (!k) return true;
    // A key press waits while the focus may still move for what went before it.
    if (key_press(m, down_[*k]) && (acted_ || settling_)) return false;
    // A repeat of a held key changes nothing.
    return !changed_[*k] || down_[*k] == m.down;
}

void KeyQueue::take(const Message& m) {
    if (press(m) && !pressed_) pressed_ = m.modifiers;
    if (m.kind == Kind::button) pointer_ = std::pair{m.x, m.y};
    const auto k = slot(m);
    if (!k) return;
    if (key_press(m, down_[*k]) || (m.kind == Kind::button && down_[*k] != m.down)) acted_ = true;
    if (down_[*k] != m.down) changed_[*k] = true;
    down_[*k] = m.down;
}

bool KeyQueue::admit(const Message& m) {
    // Behind a held message everything waits, so the order is kept.
    if (!held_.empty() || !fits(m)) {
        held_.push_back(m);
        return false;
    }
    take(m);
    return true;
}

void KeyQueue::passed() {
    settling_ = std::exchange(acted_, false);
    changed_.fill(false);
    pressed_.reset();
    pointer_.reset();
}

std::optional<KeyQueue::Message> KeyQueue::next() {
    if (held_.empty() || !fits(held_.front())) return std::nullopt;
    Message m = held_.front();
    held_.pop_front();
    take(m);
    return m;
}

void deliver(const KeyQueue::Message& m, ImGuiIO& io) {
    switch (m.kind) {
    case Kind::key:
        if (m.code >= 0 && m.code < 256) io.KeysDown[m.code] = m.down;
        break;
    case Kind::button:
        if (m.code >= 0 && m.code < 5) io.MouseDown[m.code] = m.down;
        break;
    case Kind::character:
        if (m.code > 0 && m.code < 0x10000) io.AddInputCharacterUTF16(static_cast<ImWchar16>(m.code));
        break;
    case Kind::other: break;
    }
    io.KeyCtrl = m.modifiers.ctrl;
    io.KeyShift = m.modifiers.shift;
    io.KeyAlt = m.modifiers.alt;
    io.KeySuper = m.modifiers.super;
}

}  // namespace gui
