// The tray: a hidden window on a thread of its own that owns the notification icon with its
// menu, the two global hotkeys and the queue of balloon texts. It turns clicks, menu commands,
// hotkeys and private messages into open and quit requests for the settings window (through
// the callback registered in `HANDS`), changes of the engine's shared state and balloons.
// The header names no OS type; the window itself exists in the Windows build only.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
struct Shared;
}

namespace shell {

// What the tray asks of the settings window.
enum class Action : std::uint8_t { Open = 0, Quit = 1 };

// The settings window's handler of tray requests; shared so that it can be called after the
// mutex that guards it is released. Runs on the tray thread.
using ActionFn = std::shared_ptr<const std::function<void(Action)>>;

// The tray window's class and title; a second start of the program looks for windows of this
// class to find the running copy.
inline constexpr std::wstring_view tray_class = L"PixelshroudShell";
inline constexpr std::wstring_view tray_title = L"Pixelshroud shell";

// The tray window's private messages (wParam and lParam 0 unless said otherwise).
inline constexpr std::uint32_t msg_icon = 0x8001;     // icon event; low word of lParam: the mouse message
inline constexpr std::uint32_t msg_balloon = 0x8002;  // show the oldest queued balloon
inline constexpr std::uint32_t msg_open = 0x8003;     // open request (a second start sends it)
inline constexpr std::uint32_t msg_quit = 0x8004;     // quit request
inline constexpr std::uint32_t msg_close = 0x8005;    // delete the icon and destroy the window

// What the tray window answers an open request with while its program is quitting (any other
// answer, 0, means the request was taken): a start that asked goes on and opens a window of
// its own once the quitting copy has given up being the running instance.
inline constexpr std::intptr_t open_answer_quitting = 1;

// The tray's requests as the settings window sees them. Lives for the whole process.
struct Hands {
    std::mutex action_mutex;
    ActionFn action;  // guarded by action_mutex

    std::mutex last_open_mutex;
    std::optional<std::chrono::steady_clock::time_point> last_open;  // guarded by last_open_mutex

    std::atomic<bool> pending_open{false};  // an open request came while no handler was registered
    std::atomic<bool> quit{false};          // set by every quit request, the settings window's too; never cleared

    // Registers the settings window's handler, replacing the previous one; then calls it with
    // Quit when a quit was requested, else with Open when an open is pending (taking it).
    void register_action(ActionFn handler);
    // The time of the last open request from the tray, if any.
    std::optional<std::chrono::steady_clock::time_point> last_open_time();

    // Records an open request and hands it to the registered handler, or leaves it pending.
    void open_request();
    // Sets `quit` and hands Quit to the registered handler, if any.
    void quit_request();
    // Removes the registered handler; returns whether an open request was pending, clearing it.
    bool clear_action();
};
// Never destroyed: the tray thread may still use it while the process exits.
inline Hands& HANDS = *new Hands;

// The same on `HANDS`. The window loop calls `clear_action` each time a settings window has
// closed.
inline void open_request() { HANDS.open_request(); }
inline void quit_request() { HANDS.quit_request(); }
inline bool clear_action() { return HANDS.clear_action(); }

// First-in-first-out balloon texts, at most 16: a push onto a full queue drops the oldest.
class Balloons {
  public:
    static constexpr std::size_t capacity = 16;
    void push(std::string text);
    std::optional<std::string> pop();
    std::size_t size();

  private:
    std::mutex mutex_;
    std::deque<std::string> texts_;
};
inline Balloons& BALLOONS = *new Balloons;

// The tray window's handle (an HWND), null while there is none or it has begun to close.
inline std::atomic<void*> HWND_SHELL{nullptr};
// Set by the start-up code when it gives up on the tray (`close_tray`): a tray window created
// after that is destroyed at once.
inline std::atomic<bool> CLOSING{false};

// Queues a balloon text (UTF-8, any length) from any thread and wakes the tray window, if it
// exists. Texts queued before the tray starts are shown once it does.
void balloon(std::string text);

// The notification icon's identity: a GUID derived from the lower-cased program path, so the
// same installation keeps its place in the notification area across runs.
struct IconGuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    friend bool operator==(const IconGuid&, const IconGuid&) = default;
};
// The GUID of an already lower-cased UTF-8 path (FNV-1a 64 over its bytes from two starts).
IconGuid icon_guid(std::string_view lowered_path);

// Windows build only, below.

// Makes the tray thread before the engine starts, parked until `spawn_tray` gives it its work:
// a thread's start waits on the system's loader lock, which the boot holds for a long while
// when it loads ONNX Runtime. Called at most once, before `spawn_tray`.
void prepare_tray();
// Starts the tray's work on the thread `prepare_tray` made, or else on a new detached thread;
// it runs until its window is destroyed or the process ends. Called once; a second call logs
// "shell.tray" and changes nothing.
void spawn_tray(std::shared_ptr<engine::Shared> shared);
// Deletes the notification icon of the tray window, if there is one (normal shutdown; the
// window stays).
void remove_tray_icon();
// Gives up on the tray, after the first settings window failed or once a quitting copy's
// settings are saved: deletes the icon, sets `CLOSING` and has the tray window destroy
// itself, waiting at most two seconds.
void close_tray();

}  // namespace shell
