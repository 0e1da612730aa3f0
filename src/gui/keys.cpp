// Holding key messages back to one change of each key a pass.
#include "gui/keys.hpp"

namespace gui {

namespace {
bool known(const std::optional<int>& key) { return key && *key >= 0 && *key < 256; }
}  // namespace

bool KeyQueue::fits(const Message& m) const {
    if (!known(m.key)) return true;
    const auto k = static_cast<std::size_t>(*m.key);
    // A repeat of a held key changes nothing.
    return !changed_[k] || down_[k] == m.down;
}

void KeyQueue::take(const Message& m) {
    if (!known(m.key)) return;
    const auto k = static_cast<std::size_t>(*m.key);
    if (down_[k] != m.down) changed_[k] = true;
    down_[k] = m.down;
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

void KeyQueue::passed() { changed_.fill(false); }

std::optional<KeyQueue::Message> KeyQueue::next() {
    if (held_.empty() || !fits(held_.front())) return std::nullopt;
    Message m = held_.front();
    held_.pop_front();
    take(m);
    return m;
}

}  // namespace gui
