// A settings window without a window: a real App over a real engine::Shared (no engine
// threads), a window that records what the App asks of it, a temporary settings.json, and
// passes of the toolkit on a headless context with the kit's fonts and theme, driven by
// scripted input. A test moves the engine's clock by hand (notices read it).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <imgui.h>

#include "engine/engine.hpp"
#include "engine/monitor_stats.hpp"
#include "engine/shared.hpp"
#include "gui/pass.hpp"
#include "settings/settings.hpp"
#include "support/fake_clock.hpp"
#include "support/imgui_harness.hpp"
#include "support/temp_dir.hpp"
#include "ui/app.hpp"
#include "ui/kit/look.hpp"

namespace ui {
// The App's private state that tests look at or arrange.
struct AppAccess {
    static std::optional<Notice>& notice(App& app) { return app.notice_; }
    static std::optional<std::string>& screen_key(App& app) { return app.screen_key_; }
    static bool& reset_confirmation_open(App& app) { return app.reset_confirmation_open_; }
    static bool& page_confirmation_open(App& app) { return app.page_confirmation_open_; }
    static std::uint64_t settings_rev_seen(const App& app) { return app.settings_rev_seen_; }
    static previews::Previews& previews(App& app) { return app.previews_; }
    static std::optional<std::pair<float, float>> window_size(const App& app) { return app.window_size_; }
    static Autostart& autostart(App& app) { return app.autostart_; }
};
}  // namespace ui

namespace testing_support {

// What the App asked of its window, in order; what the window reports, as the test sets it.
class RecordingWindow : public ui::WindowCommands {
  public:
    void hide() override { record("hide"); }
    void minimise() override { record("minimise"); }
    void close() override { record("close"); }
    void request_repaint() override { repaints.fetch_add(1); }
    std::uint64_t frames_painted() const override { return frames; }
    bool take_close_request() override { return std::exchange(close_requested, false); }
    std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const override { return position; }
    std::optional<bool> visible() const override { return shown; }
    std::optional<bool> minimised() const override { return iconic; }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::atomic<int> repaints{0};
    std::uint64_t frames = 0;     // the fixture counts every pass as a painted frame
    bool close_requested = false; // the system's close, taken by the next logic pass
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    std::optional<bool> shown;
    std::optional<bool> iconic;

  private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Reverse mode turned off by its hotkey on the tray's thread, racing the test's thread: the
// thread waits at the start line until `go`, then spins `spin` steps and turns it off.
class HotkeyRacer {
  public:
    HotkeyRacer(engine::Shared& shared, int spin)
        : thread_([this, &shared, spin] {
              ready_.store(true);
              while (!go_.load()) {
              }
              std::atomic<int> delay{0};
              while (delay.fetch_add(1, std::memory_order_relaxed) < spin) {
              }
              shared.reverse_off();
          }) {
        while (!ready_.load()) std::this_thread::yield();
    }
    HotkeyRacer(const HotkeyRacer&) = delete;
    HotkeyRacer& operator=(const HotkeyRacer&) = delete;
    ~HotkeyRacer() {
        go();
        thread_.join();
    }
    void go() { go_.store(true); }

  private:
    std::atomic<bool> ready_{false};
    std::atomic<bool> go_{false};
    std::thread thread_;  // last: it starts once the flags exist
};

// One font atlas for the whole test program: the kit's fonts take a while to rasterise.
// A display as the engine lists it: its key, its name and any problem it has.
inline engine::MonitorStats display(std::string key, std::string name, std::optional<engine::Problem> problem = {}) {
    engine::MonitorStats s;
    s.key = std::move(key);
    s.name = std::move(name);
    s.problem = std::move(problem);
    return s;
}

inline ImFontAtlas* app_atlas() {
    static ImFontAtlas atlas;
    return &atlas;
}

class AppFixture {
  public:
    struct Options {
        settings::Settings live = settings::Settings::defaults();
        float width = 560, height = 860;
        std::uint8_t window_mode = 2;
        bool testers = false;
        // The start-with-Windows writer; by default one that records every write and succeeds.
        ui::Autostart::Setter autostart;
        // The update button's thread body; none by default.
        ui::UpdaterBody updater;
    };

    AppFixture() : AppFixture(Options{}) {}
    explicit AppFixture(Options options)
        : shared(std::make_shared<engine::Shared>(options.live, "no-models",
                                                  engine::Clock([source = clock.clock(), hook = on_clock_read] {
                                                      if (*hook) (*hook)();
                                                      return source.now();
                                                  }))),
          engine(engine::Engine::create(shared)),
          harness(harness_options(options), [] {
              ui::kit::install_fonts();
              ui::kit::install_theme();
          }) {
        shared->settings_file = settings_path();
        *mode->lock() = options.window_mode;
        app = make_app(options);
    }

    // The window loop's next window after the last one ended (a lost device): a new App over
    // the same engine, from its settings as they are now, with a window and cells of its own.
    void rebuild() {
        app.reset();
        window = std::make_shared<RecordingWindow>();
        mode = std::make_shared<engine::Guarded<std::uint8_t>>(std::uint8_t{2});
        lost = ui::WindowLost{};
        app = make_app(Options{});
    }

    // One pass of the window: the logic, then the drawing, with the input scripted on the
    // harness so far; afterwards it counts as a painted frame. Returns the draw data.
    ImDrawData* pass() {
        ImGui::SetCurrentContext(harness.context());
        ImDrawData* data = shell.pass(clock.now(), [this] {
            app->logic();
            app->draw();
        });
        ImGui::GetIO().MouseWheel = 0;
        ++window->frames;
        return data;
    }
    // A click at a point: press, one pass, release, one pass.
    void click(ImVec2 point) {
        harness.move(point);
        harness.press();
        pass();
        harness.release();
        pass();
    }

    std::filesystem::path settings_path() const { return dir / "settings.json"; }
    bool saved() const { return std::filesystem::exists(settings_path()); }

    FakeClock clock;
    TempDir dir;
    // Runs on every reading of the engine's clock while set, so that a test can land another
    // writer's work at a point inside the window's own code. Set it only while no other thread
    // reads the clock.
    std::shared_ptr<std::function<void()>> on_clock_read = std::make_shared<std::function<void()>>();
    std::shared_ptr<engine::Shared> shared;
    std::shared_ptr<engine::Engine> engine;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    ui::WindowMode mode = std::make_shared<engine::Guarded<std::uint8_t>>(std::uint8_t{2});
    ui::WindowLost lost;
    std::shared_ptr<std::atomic<bool>> quit = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::pair<std::string, std::string>> opened;
    std::vector<std::string> balloons;
    std::mutex autostart_mutex;
    std::vector<bool> autostart_writes;
    ImguiHarness harness;
    gui::Shell shell;
    std::unique_ptr<ui::App> app;

  private:
    std::unique_ptr<ui::App> make_app(const Options& options) {
        ui::AppInputs inputs;
        inputs.engine = engine;
        inputs.window_mode = mode;
        inputs.window_lost = lost;
        inputs.quit = quit;
        inputs.autostart.setter = options.autostart ? options.autostart : [this](bool on) -> core::Status {
            std::lock_guard lock(autostart_mutex);
            autostart_writes.push_back(on);
            return {};
        };
        inputs.window = window;
        inputs.logo = harness.add_texture(1, 1, {0xFFFFFFFF});
        inputs.make_texture = [this](int w, int h, std::span<const std::uint32_t> bgra)
            -> core::Result<ui::previews::Texture> {
            return ui::previews::Texture{harness.add_texture(w, h, {bgra.begin(), bgra.end()}), {}};
        };
        inputs.settings = shared->settings();
        inputs.settings_rev = shared->settings_rev.load();
        inputs.open = [this](std::string address, std::string message) {
            opened.emplace_back(std::move(address), std::move(message));
        };
        inputs.balloon = [this](std::string text) { balloons.push_back(std::move(text)); };
        inputs.testers = options.testers;
        inputs.updater = options.updater;
        return std::make_unique<ui::App>(std::move(inputs));
    }

    static ImguiHarness::Options harness_options(const Options& options) {
        ImguiHarness::Options o;
        o.width = options.width;
        o.height = options.height;
        o.atlas = app_atlas();
        return o;
    }
};

}  // namespace testing_support
