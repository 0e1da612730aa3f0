// The settings window's application object: the working copy of the settings that every page
// edits, its exchange with the engine's live settings on every pass, the cells it shares with
// the start-up code (window mode, lost device, quit) and the start-with-Windows applier. The
// window shell owns one App per settings window and calls its hooks on the main thread; a
// window rebuilt after a lost graphics device gets a new App.
#pragma once

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/problem.hpp"
#include "engine/shared.hpp"
#include "settings/settings.hpp"
#include "ui/previews.hpp"
#include "updater/records/ready.hpp"

namespace ui {

using Clock = std::chrono::steady_clock;

// The pages of the settings window, stored as one byte.
enum class Page : std::uint8_t {
    Home,
    Censor,       // "What to censor"
    Look,         // "How it looks"
    Border,       // "Border and text"
    Reverse,      // "Reverse mode"
    Filters,      // "Screen filters"
    Sound,
    Monitors,
    Performance,
    Settings,
    About,
};

// One display row copied from the engine's display records at the start of every drawn pass.
struct Screen {
    std::string key;
    std::string name;
    std::string detail;
    std::optional<engine::Problem> problem;
};

// Where the window was and whether it showed, kept when its graphics device is lost so the
// rebuilt window takes its place.
struct SavedGeometry {
    std::optional<std::pair<float, float>> size;              // inner size, points
    std::optional<std::pair<std::int32_t, std::int32_t>> position;  // outer top-left, pixels
    std::uint8_t visibility = 2;                               // 0 hidden, 1 minimised, 2 shown
};

// Shared between one window, its creator's device-lost callback and the start-up code.
struct WindowLost {
    std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<engine::Guarded<SavedGeometry>> saved = std::make_shared<engine::Guarded<SavedGeometry>>();
};

// How the window is to be shown once it exists: 0 hide it, 1 minimise it, 2 nothing to do.
using WindowMode = std::shared_ptr<engine::Guarded<std::uint8_t>>;

struct AutostartState {
    std::optional<std::pair<bool, std::string>> error;  // (revert value, text) to report
    bool busy = false;                                  // an applier thread is running
    std::uint8_t pending = 2;                           // 0 off, 1 on, 2 none
    std::uint8_t applied = 2;                           // 0 off, 1 on, 2 unknown
};

// The start-with-Windows applier: writes run on a thread of their own, one at a time, and
// requests made meanwhile coalesce into the last one.
struct Autostart {
    using Setter = std::function<core::Status(bool on)>;

    std::shared_ptr<engine::Guarded<AutostartState>> state = std::make_shared<engine::Guarded<AutostartState>>();
    Setter setter;
    // Starts the applier's thread; throws std::system_error when it cannot, as std::thread
    // does. Empty: std::thread. Tests pass one that fails.
    std::function<std::thread(std::function<void()>)> start_thread;

    // Queues `value`; `before` is the working copy's `launch_at_startup` before the change
    // (what is in effect when nothing was written yet). `repaint` asks the window for a pass.
    void set(bool value, bool before, std::function<void()> repaint);
};

// What the App asks of its window. The window shell's host implements it over the real
// window; tests record the calls.
class WindowCommands {
  public:
    virtual ~WindowCommands() = default;
    virtual void hide() = 0;
    virtual void minimise() = 0;
    virtual void close() = 0;           // destroys the window; its loop ends
    virtual void request_repaint() = 0;  // safe from any thread
    // Frames painted so far by this window.
    virtual std::uint64_t frames_painted() const = 0;
    // True when the system asked the window to close (Alt+F4, the taskbar) since the last
    // call; the close does not happen unless the App calls close().
    virtual bool take_close_request() = 0;
    // The native window's outer rectangle's top-left in pixels, its visibility and whether
    // it is minimised; nothing where there is no native window or the call fails.
    virtual std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const = 0;
    virtual std::optional<bool> visible() const = 0;
    virtual std::optional<bool> minimised() const = 0;
};

struct Notice {
    std::string text;
    Clock::time_point shown_at;
    ImU32 colour = 0;
};

// The updater thread's body: installs the ready installer, opening the page that
// `download_page` names when it gives up. The program's is ui::program_updater().
using UpdaterBody = std::function<void(updater::Ready ready, std::shared_ptr<engine::Shared> shared,
                                       std::function<std::string()> download_page)>;

// The Home page's status: its title, sentence and the colour of its dot.
struct StatusLine {
    std::string title;
    std::string body;
    ImU32 colour = 0;
};

// What the window creator hands a new App.
struct AppInputs {
    std::shared_ptr<engine::Engine> engine;
    WindowMode window_mode;
    WindowLost window_lost;
    std::shared_ptr<std::atomic<bool>> quit;
    Autostart autostart;
    std::shared_ptr<WindowCommands> window;
    ImTextureID logo{};
    previews::MakeTexture make_texture;  // the window's texture maker, for the style previews
    settings::Settings settings;         // a copy of the engine's live settings ...
    std::uint64_t settings_rev = 0;      // ... and the revision read just after it
    // Shows the user's web pages and folders (the shell's open-as-user) and queues tray
    // balloons; tests record them.
    std::function<void(std::string address, std::string message)> open;
    std::function<void(std::string text)> balloon;
    bool testers = false;  // the update channel is the testers' one (version label)
    // Run on a thread of its own by the update button; with none, an installer cannot be
    // started and the download page opens instead.
    UpdaterBody updater;
};

inline constexpr std::chrono::seconds auto_save_interval{30};
inline const ImVec4 clear_colour{17 / 255.0f, 17 / 255.0f, 23 / 255.0f, 1};  // #111117

class App {
  public:
    explicit App(AppInputs inputs);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The window shell's hooks, main thread only: the per-pass logic before the toolkit's
    // frame, the drawing inside it (the whole window is the root region), and the exit hook
    // once when the window closes.
    void logic();
    void draw();
    void exit();
    // The toolkit's own persistence is not used; settings.json is the only store.
    void save() {}

    // Exchanges the working copy with the engine's live settings and saves them when dirty and
    // not `interacting` (a pointer button held), through the engine's state
    // (`engine::Shared::save_settings`), which keeps whether the file is behind them.
    void commit(bool interacting);
    // Hides the window; the first time in this window's life, queues the "still running"
    // balloon.
    void to_tray();
    // The system closed the window without asking (it had no close gate): the program goes to
    // the tray all the same, and a hidden window takes this one's place, handed over as after
    // a lost device. Called before the exit hook, which then keeps the engine running.
    void closed_by_system();

    // The page region's scroll area, the page dispatch inside it, and the pieces pages share.
    void page_scroll(const std::vector<Screen>& screens);
    void dispatch(const std::vector<Screen>& screens);
    void home(const std::vector<Screen>& screens);
    void screen_tabs(const std::vector<Screen>& screens);

    // The update button over the update records of `engine::Shared`.
    static std::optional<updater::Ready> installer_ready(engine::Engine& engine);
    static std::pair<std::string, bool> update_button(engine::Engine& engine, std::string_view default_label);
    void start_update();
    static std::string download_page(engine::Engine& engine);

    // Shows `text` as the toast at the bottom of the window for 6 s.
    void notify(std::string text, ImU32 colour);

    // Read by tests and the page code.
    const settings::Settings& working() const { return settings_; }
    settings::Settings& working() { return settings_; }
    Page page() const { return page_; }
    void set_page(Page page) { page_ = page; }
    // The working copy is in the engine but not in the file: not saved yet, or a save failed.
    bool dirty() const { return dirty_ || engine_->shared->settings_unsaved.load(); }
    const std::optional<Notice>& notice() const { return notice_; }

  private:
    friend struct AppAccess;  // tests

    // The frame pass's own pieces.
    // Keeps the window's place and `visibility` for the window built after this one.
    void hand_over(std::uint8_t visibility);
    void title_bar();
    void resize_handles();
    void notice_toast();

    // The page dispatch's pieces: the per-screen page body and the global pages.
    void profile_page(Page page, settings::Profile& profile, bool locked, std::uint8_t common_speed,
                      std::optional<std::uint32_t> largest_hold, const std::vector<std::string>& right_now);
    void monitors(const std::vector<Screen>& screens);
    void settings_page();
    void reset_settings();
    void about();

    // The Home page's hero: the status line, the switch, the detection state and problems.
    void hero(const StatusLine& status, bool blocking, bool ready, const std::vector<std::string>& problems,
              const engine::DetectionState& detection);

    // Fields in the order the settings window's record lists them.
    std::shared_ptr<WindowCommands> window_;
    ImTextureID logo_{};
    settings::Settings settings_;
    previews::Previews previews_;
    std::optional<Notice> notice_;
    std::optional<std::string> screen_key_;
    std::shared_ptr<engine::Engine> engine_;
    WindowMode window_mode_;
    WindowLost window_lost_;
    std::shared_ptr<std::atomic<bool>> quit_;
    Autostart autostart_;
    std::uint64_t settings_rev_seen_ = 0;
    std::optional<std::pair<float, float>> window_size_;
    std::optional<std::pair<std::int32_t, std::int32_t>> window_position_;
    bool lost_handled_ = false;
    bool reset_confirmation_open_ = false;
    bool page_confirmation_open_ = false;
    bool tray_balloon_shown_ = false;
    // The window was hidden or minimised since a pass last saw it in sight; once it is shown
    // again, its focus starts afresh on the page's first control.
    bool away_ = false;
    bool refocus_ = false;
    bool dirty_ = false;  // an edit of this window is in the engine and no save was tried since
    Page page_ = Page::Home;
    // The page drawn by the last pass, and in the pass that draws another, the page left.
    Page drawn_page_ = Page::Home;
    std::optional<Page> arrived_from_;
    // A popup (the colour editor) was open when the last pass ended: the toolkit closes it on
    // Escape before this pass's logic, and that Escape is the popup's alone.
    bool popup_was_open_ = false;
    // The profile the reverse mode dialog was opened for: the screen key of that pass.
    std::optional<std::string> confirmation_key_;

    std::function<void(std::string, std::string)> open_;
    std::function<void(std::string)> balloon_;
    bool testers_ = false;
    UpdaterBody updater_;
    bool closing_ = false;  // the exit hook runs: a failed save is tried again at once
};

// "v1.0.12", or "v1.0.12 · testers" on the testers' update channel.
std::string version_label(bool testers);

}  // namespace ui
