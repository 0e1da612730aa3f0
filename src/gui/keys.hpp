// Key messages held back between passes so that the toolkit sees every stroke. The toolkit
// reads each key as up or down once a pass, so a key that went down and up again between two
// passes (a quick stroke, keys injected by a program, a loaded machine) would never be seen
// pressed. Here each key changes at most once a pass; later messages wait, in their order, for
// the passes that follow. Each message carries the modifiers held when it was sent, so a
// replayed Shift+Tab is still one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

struct ImGuiIO;

namespace gui {

// The modifier keys held down.
struct Modifiers {
    bool ctrl = false, shift = false, alt = false, super = false;
    bool operator==(const Modifiers&) const = default;
};

class KeyQueue {
  public:
    // A window message as the queue keeps it.
    struct Message {
        enum class Kind : std::uint8_t {
            key,        // `code` is the virtual key (0..255) that went `down` or up
            character,  // `code` is a typed UTF-16 unit
            other,      // nothing for the toolkit; it only keeps its place in the order
        };
        Kind kind = Kind::other;
        // The message as it came, for the window's own handling when it is let through.
        std::uint32_t msg = 0;
        std::uint64_t wparam = 0;
        std::int64_t lparam = 0;
        int code = 0;
        bool down = false;
        bool modifier = false;  // a key message of Shift, Ctrl, Alt or a Windows key itself
        Modifiers modifiers;    // held when the message was sent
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
    static constexpr std::size_t slots = 256;
    bool fits(const Message& message) const;
    void take(const Message& message);

    std::array<bool, slots> down_{};     // each key's state as the toolkit has been told
    std::array<bool, slots> changed_{};  // those that changed since the last pass
    // The modifiers of a key pressed since the last pass: the toolkit reads the modifiers once
    // a pass, so messages sent with others wait for the next one.
    std::optional<Modifiers> pressed_;
    std::deque<Message> held_;
};

// Tells the toolkit what a message let through says: the key's new state or the typed
// character, and the modifiers held when it was sent (not as they are by now).
void deliver(const KeyQueue::Message& message, ImGuiIO& io);

}  // namespace gui
