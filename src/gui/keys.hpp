// Key and pointer-button messages held back between passes so that the toolkit sees every
// stroke and every click. The toolkit reads each key and button as up or down once a pass, so
// one that went down and up again between two passes (a quick stroke or click, input injected
// by a program, a loaded machine) would never be seen pressed. Here each key and button changes
// at most once a pass; later messages wait, in their order, for the passes that follow. Each
// message carries the modifiers held when it was sent, so a replayed Shift+Tab is still one.
// A key press acts on the focus, and what a press or a click does to the focus lands only in
// the pass after the one that read it (a Tab's move, the page an Enter opens, with its first
// control focused): so a key pressed after another key or a click waits for the pass after
// that, and acts on the focus they left.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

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
            button,     // `code` is the pointer button (0 primary, 1 secondary, 2 middle, 3 and 4 the extras)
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
        float x = 0, y = 0;     // a button message: where the pointer was, in the window's pixels
    };

    // True when the message may reach the toolkit in the coming pass; false when it is held
    // for a later one (the caller then drops it and gets it back from `next`).
    bool admit(const Message& message);
    // A pass reads the input now: every key and button may change once more before the next
    // one. Call it as each pass reads its input; after the pass, take the held messages that may go with
    // `next` until it gives none.
    void passed();
    // The oldest held message when it may reach the toolkit now (it is then no longer held).
    std::optional<Message> next();
    // Messages are still held, so another pass is needed.
    bool holding() const { return !held_.empty(); }
    // Where the last button message let through since the last pass had the pointer: the
    // coming pass sees the press or release where it happened, not where the pointer went
    // since. None when no button message was let through.
    std::optional<std::pair<float, float>> pointer() const { return pointer_; }

  private:
    static constexpr std::size_t slots = 256 + 5;  // the keys, then the pointer buttons
    bool fits(const Message& message) const;
    void take(const Message& message);

    std::array<bool, slots> down_{};     // each key's and button's state as the toolkit has been told
    std::array<bool, slots> changed_{};  // those that changed since the last pass
    // The modifiers of a key or button pressed since the last pass: the toolkit reads the modifiers once
    // a pass, so messages sent with others wait for the next one.
    std::optional<Modifiers> pressed_;
    std::optional<std::pair<float, float>> pointer_;
    bool acted_ = false;     // a key press or a button's change was let through since the last pass
    bool settling_ = false;  // the last pass read one: its effect on the focus lands in the coming pass
    std::deque<Message> held_;
};

// Tells the toolkit what a message let through says: the key's or button's new state or the
// typed character, and the modifiers held when it was sent (not as they are by now).
void deliver(const KeyQueue::Message& message, ImGuiIO& io);

}  // namespace gui
