// The start-up order and the two shutdowns.
#include "main/startup.hpp"

#include <cstdlib>
#include <cstdio>
#include <iostream>

#include "log/log.hpp"
#include "update/offer/version.hpp"

namespace entry {

bool told_running_copy(const InstanceSearch& search) {
    const auto deadline = search.now() + search_time;
    for (;;) {
        if (search.find_and_show()) return true;
        if (search.now() >= deadline) return false;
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
        if (told_running_copy(steps.search)) return {};
        steps.event("shell.instance_unproven",
                    logs::Json{{"mutex", claim == Claim::held ? "held" : "unavailable"}});
    }

    steps.event("app.started", started_fields(steps.windows_build()));
    steps.start_trimmer();
    auto shared = std::make_shared<engine::Shared>(steps.load_settings(), steps.models_dir());
    auto engine = steps.start_engine(shared);
    steps.start_tray(shared);
    steps.start_updates(shared, switches.update_stopped);

    auto ended = steps.window_loop(engine, switches.minimized);
    if (ended) {
        // The last try for a save that failed in a window that is gone (lost with its device
        // while another program held the file): no setting is left out of the file.
        if (shared->settings_unsaved.load()) (void)shared->save_settings("ui.save_settings");
        engine->stop();
        steps.remove_tray_icon();
        return {};
    }
    steps.remove_tray_icon();
    steps.close_tray();
    return {std::move(ended), std::move(engine)};
}

void leave(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace entry
