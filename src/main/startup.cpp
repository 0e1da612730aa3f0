// The start-up order and the two shutdowns.
#include "main/startup.hpp"

#include <cstdlib>
#include <cstdio>
#include <iostream>

#include "log/log.hpp"
#include "update/offer/version.hpp"

namespace entry {

Search search_running_copy(const InstanceSearch& search) {
    const auto deadline = search.now() + search_time;
    for (;;) {
        if (search.find_and_show()) return Search::told;
        // A copy that answers is told first. A quitting one answers that it is going away and,
        // once its settings are saved, closes its tray window and then gives the mutex up.
        if (search.take_over()) return Search::taken_over;
        if (search.now() >= deadline) return Search::unanswered;
        search.sleep(search_step);
    }
}

logs::Json started_fields(std::optional<std::uint32_t> windows_build) {
    logs::Json fields{{"version", update::running_version}, {"ui_access_build", true}, {"windows_build", nullptr}};
    if (windows_build) fields["windows_build"] = *windows_build;
    return fields;
}

Outcome gui(const Switches& switches, const Steps& steps) {
    const auto claim = steps.claim_instance();
    if (claim != Claim::only) {
        const Search found = search_running_copy(steps.search);
        if (found == Search::told) return {};
        if (found == Search::unanswered)
            steps.event("shell.instance_unproven",
                        logs::Json{{"mutex", claim == Claim::held ? "held" : "unavailable"}});
    }

    steps.event("app.started", started_fields(steps.windows_build()));
    steps.start_trimmer();
    auto shared = std::make_shared<engine::Shared>(steps.load_settings(), steps.models_dir());
    auto engine = steps.start_engine(shared);
    // The settings window stops the engine once its closing save is done; a quit without a
    // window stops it below. Before the copy stops being the running one, the hotkeys' changes
    // end (one under way is waited for) and a save that failed meanwhile, or in a window that
    // is gone (lost with its device while another program held the file), is tried once more,
    // so a copy started next reads every setting from the file.
    engine->before_stop = [shared, leave = steps.leave_instance] {
        shared->last_save("ui.save_settings");
        if (leave) leave();
    };
    steps.start_tray(shared);
    steps.start_updates(shared, switches.update_stopped);

    auto ended = steps.window_loop(engine, switches.minimized);
    if (ended) {
        engine->stop();
        steps.remove_tray_icon();
        return {};
    }
    steps.remove_tray_icon();
    steps.close_tray();
    // The engine censors on behind the error box, and this copy stays the running one.
    engine->before_stop = nullptr;
    return {std::move(ended), std::move(engine)};
}

void leave(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace entry
