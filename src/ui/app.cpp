#include "ui/app.hpp"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "log/log.hpp"
#include "ui/kit/look.hpp"

namespace ui {

namespace {

// The fields the window edits, compared group by group so that the usual pass (nothing
// changed) stops early and never copies.
bool same_edits(const settings::Settings& a, const settings::Settings& b) {
    if (a.start_blocking != b.start_blocking || a.launch_at_startup != b.launch_at_startup || a.gpu != b.gpu ||
        a.genitals_split != b.genitals_split)
        return false;
    if (!settings::Profile::eq(a.profile, b.profile)) return false;
    const settings::Sound& x = a.sound;
    const settings::Sound& y = b.sound;
    if (x.enabled != y.enabled || x.volume != y.volume || x.pulse != y.pulse || x.pulse_bpm != y.pulse_bpm ||
        x.moon != y.moon || x.moon_carrier != y.moon_carrier || x.moon_beat != y.moon_beat)
        return false;
    return a.monitors == b.monitors;
}

// Whether a save that failed is to be tried again by now: once the retry interval has passed
// since the last failure (a failure stamped later than now counts as long past).
bool retry_due(const engine::Shared& shared) {
    const std::optional<engine::Instant> failed = shared.save_failed_at.get();
    const engine::Instant now = shared.clock.now();
    return !failed || now < *failed || now - *failed >= auto_save_interval;
}

// The applier's loop: writes the pending value with the lock released until nothing is
// pending; a failure is kept for the window only when no newer value arrived meanwhile.
void apply(const std::shared_ptr<engine::Guarded<AutostartState>>& shared, const Autostart::Setter& setter,
           const std::function<void()>& repaint) {
    for (;;) {
        bool value = false;
        {
            auto state = shared->lock();
            if (state->pending == 2) {
                state->busy = false;
                return;
            }
            value = state->pending == 1;
            state->pending = 2;
        }
        core::Status written;
        try {
            written = setter ? setter(value) : core::Status{};
        } catch (...) {
            written = std::unexpected(core::Error("the write stopped unexpectedly"));
        }
        if (!written) logs::error("ui.autostart", written.error());
        bool wake = false;
        {
            auto state = shared->lock();
            if (written) {
                state->applied = value ? 1 : 0;
            } else if (state->pending == 2) {
                state->error = std::pair{state->applied == 1, written.error().message()};
                wake = true;
            }
        }
        if (wake && repaint) repaint();
    }
}

}  // namespace

App::App(AppInputs inputs)
    : window_(std::move(inputs.window)),
      logo_(inputs.logo),
      settings_(std::move(inputs.settings)),
      previews_{.textures = {}, .colour = {}, .failed = false, .make_texture = std::move(inputs.make_texture)},
      engine_(std::move(inputs.engine)),
      window_mode_(std::move(inputs.window_mode)),
      window_lost_(std::move(inputs.window_lost)),
      quit_(std::move(inputs.quit)),
      autostart_(std::move(inputs.autostart)),
      settings_rev_seen_(inputs.settings_rev),
      open_(std::move(inputs.open)),
      balloon_(std::move(inputs.balloon)),
      testers_(inputs.testers),
      updater_(std::move(inputs.updater)) {}

void App::notify(std::string text, ImU32 colour) {
    notice_ = Notice{std::move(text), engine_->shared->clock.now(), colour};
}

void App::commit(bool interacting) {
    engine::Shared& shared = *engine_->shared;
    // The revision is read under the same lock as the settings it belongs to, so an engine
    // change between the read and the write below is seen and never overwritten.
    std::optional<settings::Settings> candidate;
    const std::uint64_t rev = shared.read_settings([&](const settings::Settings& live) {
        const std::uint64_t now_rev = shared.settings_rev.load();
        if (now_rev != settings_rev_seen_)
            candidate = live;
        else if (!same_edits(settings_, live))
            candidate = settings_;
        return now_rev;
    });
    if (candidate) {
        if (rev != settings_rev_seen_) {
            // The engine changed the settings itself and saved them; its copy wins. A save of
            // its that failed stays marked in the engine's state.
            settings_ = std::move(*candidate);
            settings_rev_seen_ = rev;
            dirty_ = false;
        } else {
            shared.write_settings([&](settings::Settings& live) {
                if (shared.settings_rev.load() != settings_rev_seen_) return;  // adopted on the next call
                live = std::move(*candidate);
                dirty_ = true;
            });
        }
    }
    if (interacting) return;
    // A failed save (this window's, the window's before it, the hotkey's) is not forgotten: the
    // file stays marked as behind and is saved again, but not on every pass, so a disk that
    // keeps refusing does not fail sixty times a second: at once after a new edit and when the
    // window closes, else once the retry interval has passed.
    if (!dirty_ && !(shared.settings_unsaved.load() && (closing_ || retry_due(shared)))) return;
    dirty_ = false;
    // The live settings as they are once this save has its turn among the saves of every
    // thread: a change the engine made meanwhile is written with it, never undone by the older
    // working copy.
    if (core::Status saved = shared.save_settings("ui.save_settings"); !saved)
        notify("Couldn't save settings: " + saved.error().message(), kit::palette::warning);
}

void App::exit() {
    // A write that hangs must not keep the window open: after 5 s it closes regardless and
    // the applier finishes on its own.
    const engine::Clock& clock = engine_->shared->clock;
    const auto deadline = clock.now() + std::chrono::seconds(5);
    while (autostart_.state->lock()->busy && clock.now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (auto error = std::exchange(autostart_.state->lock()->error, std::nullopt))
        settings_.launch_at_startup = error->first;
    closing_ = true;
    commit(false);
    // A lost window is about to be rebuilt; the engine keeps running for it.
    if (!window_lost_.lost->load()) engine_->stop();
}

void Autostart::set(bool value, bool before, std::function<void()> repaint) {
    {
        auto state = this->state->lock();
        state->pending = value ? 1 : 0;
        if (state->applied == 2) state->applied = before ? 1 : 0;
        state->error.reset();
        if (state->busy) return;  // the running applier picks the new value up
        state->busy = true;
    }
    try {
        auto body = [state = state, setter = setter, repaint] { apply(state, setter, repaint); };
        if (start_thread)
            start_thread(std::move(body)).detach();
        else
            std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        // No thread, no write: the switch goes back as after a failed write.
        logs::error("ui.autostart", e.what());
        {
            auto locked = state->lock();
            locked->busy = false;
            locked->pending = 2;
            locked->error = std::pair{locked->applied == 1, std::string("the write could not start")};
        }
        if (repaint) repaint();
    }
}

}  // namespace ui
