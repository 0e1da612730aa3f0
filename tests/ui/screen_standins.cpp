// Stand-ins for the per-screen page contents and the screen chooser, which this test program
// does not test: each records what the page dispatch handed it. Remove this file from the test
// program once the real ones are part of the ui library.
#include "ui/screen_standins.hpp"

#include "ui/app.hpp"
#include "ui/pages.hpp"

namespace standins {
Calls calls;
}

namespace ui {

void App::screen_tabs(const std::vector<Screen>&) { ++standins::calls.screen_tabs; }

namespace pages {

std::string right_now_line(const engine::MonitorStats& stats, const std::map<std::string, settings::MonitorSettings>&) {
    return stats.name + " right now";
}

namespace {
void record(Page page, settings::Profile& profile) {
    standins::calls.page = page;
    standins::calls.profile = &profile;
}
}  // namespace

void censor(settings::Profile& profile, bool locked) {
    record(Page::Censor, profile);
    standins::calls.locked = locked;
}
void look(settings::Profile& profile, previews::Previews&) { record(Page::Look, profile); }
void border(settings::Profile& profile) { record(Page::Border, profile); }
void reverse(settings::Profile& profile, bool&) { record(Page::Reverse, profile); }
void filters(settings::Profile& profile) { record(Page::Filters, profile); }
void performance(settings::Profile& profile, bool locked, std::uint8_t common_speed,
                 std::optional<std::uint32_t> largest_hold, const std::vector<std::string>& right_now) {
    record(Page::Performance, profile);
    standins::calls.locked = locked;
    standins::calls.common_speed = common_speed;
    standins::calls.largest_hold = largest_hold;
    standins::calls.right_now = right_now;
}

}  // namespace pages
}  // namespace ui
