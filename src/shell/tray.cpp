// The tray's requests and balloon queue, shared by the tray thread and whoever asks. No lock
// is held while the settings window's handler runs, and the balloon queue's lock is never
// held together with another.
#include "shell/tray.hpp"

#include <utility>

#include "shell/tray_post.hpp"

namespace shell {

void Hands::register_action(ActionFn handler) {
    ActionFn call = handler;
    bool quitting = false;
    bool open = false;
    {
        std::lock_guard lock(action_mutex);
        action = std::move(handler);
        // Read under the mutex that installed the handler. As quit_request sets the flag before it
        // locks, a quit is seen here, by that call, or by both, so the handler may get Quit twice.
        // When quitting wins, the open taken below is dropped.
        quitting = quit.load();
        open = pending_open.exchange(false);
    }
    if (!call) return;
    if (quitting) {
        (*call)(Action::Quit);
    } else if (open) {
        (*call)(Action::Open);
    }
}

std::optional<std::chrono::steady_clock::time_point> Hands::last_open_time() {
    std::lock_guard lock(last_open_mutex);
    return last_open;
}

void Hands::open_request() {
    {
        std::lock_guard lock(last_open_mutex);
        last_open = std::chrono::steady_clock::now();
    }
    ActionFn call;
    {
        std::lock_guard lock(action_mutex);
        if (action) {
            // The copied pointer keeps the handler alive if clear_action drops it before the call
            // below.
            call = action;
        } else {
            // Set under the mutex, so register_action cannot install a handler between the check
            // and this store and miss the request.
            pending_open = true;
        }
    }
    if (call) (*call)(Action::Open);
}

void Hands::quit_request() {
    quit = true;
    ActionFn call;
    {
        std::lock_guard lock(action_mutex);
        call = action;
    }
    if (call) (*call)(Action::Quit);
}

bool Hands::clear_action() {
    ActionFn dropped;  // released after the mutex, in case the handler's owner does more
    std::lock_guard lock(action_mutex);
    dropped = std::exchange(action, nullptr);
    return pending_open.exchange(false);
}

void Balloons::push(std::string text) {
    std::lock_guard lock(mutex_);
    if (texts_.size() >= capacity) texts_.pop_front();
    texts_.push_back(std::move(text));
}

std::optional<std::string> Balloons::pop() {
    std::lock_guard lock(mutex_);
    // More wake-ups than texts can arrive: 17 quick pushes post 17 messages but leave 16 texts, so
    // the last pop finds nothing.
    if (texts_.empty()) return std::nullopt;
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    return text;
}

std::size_t Balloons::size() {
    std::lock_guard lock(mutex_);
    return texts_.size();
}

void balloon(std::string text) {
    BALLOONS.push(std::move(text));
    // Posted after the push, so the message finds its text.
    if (void* window = HWND_SHELL.load()) detail::post_balloon(window);
}

namespace {

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h) {
    for (const char c : bytes) {
        // The cast keeps bytes above 0x7F from sign-extending into the upper bits of the hash.
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

}  // namespace

IconGuid icon_guid(std::string_view lowered_path) {
    const std::uint64_t h1 = fnv1a(lowered_path, 0xcbf29ce484222325ULL);
    const std::uint64_t h2 = fnv1a(lowered_path, 0x6c62272e07bb0142ULL);
    IconGuid g;
    // From h1, data1 takes bits 63 to 32, data2 bits 31 to 16 and data3 bits 15 to 0.
    g.data1 = static_cast<std::uint32_t>(h1 >> 32);
    g.data2 = static_cast<std::uint16_t>(h1 >> 16);
    g.data3 = static_cast<std::uint16_t>(h1);
    // Highest byte first: i = 0 shifts by 56, i = 7 by 0.
    for (std::size_t i = 0; i < 8; ++i) g.data4[i] = static_cast<std::uint8_t>(h2 >> (56 - 8 * i));
    return g;
}

}  // namespace shell
