// The Settings page: the three program-wide switches, the reset behind its confirm dialog and
// the way out of the program.
#include <array>

#include <fmt/format.h>

#include "shell/tray.hpp"
#include "ui/app.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/dialogs.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/rows.hpp"
#include "ui/pages/helpers.hpp"
#include "ui/site.hpp"

namespace ui {
namespace {

const std::array<std::string_view, 2> reset_paragraphs{
    "Every screen goes back to how it arrived: what is censored, how it looks, the filters, the sound and each "
    "monitor's own settings.",
    "Whether blocking is on right now stays as it is.",
};

}  // namespace

void App::settings_page() {
    bool launch = settings_.launch_at_startup;
    bool launch_changed = false;
    bool gpu_changed = false;
    kit::group([&](kit::Rows& rows) {
        rows.toggle_if(true, fmt::format("Start blocking as soon as {} opens", product), std::nullopt,
                       settings_.start_blocking);
        launch_changed = rows.toggle_if(true, fmt::format("Launch {} when Windows starts", product), std::nullopt, launch);
        gpu_changed = rows.toggle_if(true, "Use GPU acceleration", std::nullopt, settings_.gpu);
    });
    if (launch_changed) {
        // The value before the change is what is in effect until the applier has written one.
        autostart_.set(launch, settings_.launch_at_startup, [window = window_] {
            if (window) window->request_repaint();
        });
        settings_.launch_at_startup = launch;
    }
    if (gpu_changed) {
        // The engine must hold the new setting before the reload reads it.
        commit(false);
        engine_->reload_models();
    }

    pages::space(10);
    const bool reset = kit::button_sized(true, "Reset all settings", true, 44, 0);
    ImGui::SameLine(0, 10);
    const bool quit = kit::button_sized(true, fmt::format("Quit {}", product), true, 44, 0);
    if (quit) {
        quit_->store(true);
        // A quit like the tray's: from now on the tray tells a start that this copy is going away.
        shell::HANDS.quit.store(true);
        if (window_) {
            window_->hide();
            window_->close();
        }
    }
    if (reset) reset_confirmation_open_ = true;
    if (reset_confirmation_open_) {
        const std::uint8_t answer = kit::confirm("confirm-reset", "Reset all settings?", reset_paragraphs,
                                                 "Reset everything");
        if (answer != kit::confirm_open) {
            reset_confirmation_open_ = false;
            if (answer == kit::confirm_accepted) reset_settings();
        }
    }
}

void App::reset_settings() {
    const bool start_blocking = settings_.start_blocking;
    const bool launch = settings_.launch_at_startup;
    settings::Settings fresh;
    fresh.profile = settings::Profile::defaults();
    fresh.sound = settings::Sound{
        .enabled = false,
        .volume = 0.3f,
        .pulse = true,
        .pulse_bpm = 70.0f,
        .moon = true,
        .moon_carrier = 210.42f,
        .moon_beat = 3.0f,
    };
    fresh.monitors.clear();
    fresh.launch_at_startup = false;
    fresh.gpu = true;
    fresh.genitals_split = true;
    fresh.start_blocking = start_blocking;
    settings_ = std::move(fresh);
    autostart_.set(false, launch, [window = window_] {
        if (window) window->request_repaint();
    });
    commit(false);
    engine_->reload_models();
    notify("Settings are back to their defaults.", kit::palette::success);
}

}  // namespace ui
