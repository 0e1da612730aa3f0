// Key messages held back between passes so that the toolkit sees every stroke. The toolkit
// reads each key as up or down once a pass, so a key that went down and up again between two
// passes (a quick stroke, keys injected by a program, a loaded machine) would never be seen
// pressed. Here each key changes at most once a pass; later messages wait, in their order,
// for the passes that follow.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace gui {

class KeyQueue {
  public:
    // A window message as the queue keeps it. `key` is the key a key message changes (0..255),
    // with `down` its new state; a message of no key (a typed character) has no `key` and only
    // keeps its place behind held key messages.
    struct Message {
        std::uint32_t msg = 0;
        std::uint64_t wparam = 0;
        std::int64_t lparam = 0;
        std::optional<int> key;
        bool down = false;
    };

    // True when the message may reach the toolkit in the coming pass; false when it is held
    // for a later one (the caller then drops it and gets it back from `next`).
    bool admit(const Message& message);
    // A pass reads the keys now: every key may change once more before the next one. Call it
    // as each pass reads its input; after the pass, take the held messages that may go with
    // `next` until it gives none.
    void passed();
    // The oldest held message when it may reach the toolkit now (it is then no longer held).
    std::optional<Message> next();
    // Messages are still held, so another pass is needed.
    bool holding() const { return !held_.empty(); }

  private:
    bool fits(const Message& message) const;
    void take(const Message& message);

    std::array<bool, 256> down_{};     // each key's state as the toolkit has been told
    std::array<bool, 256> changed_{};  // keys that changed since the last pass
    std::deque<Message> held_;
};

}  // namespace gui
