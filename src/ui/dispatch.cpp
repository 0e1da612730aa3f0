// The page dispatch: the header of every page but Home, the body of the page shown, and for the
// pages that edit one censor profile, the choice of that profile and what the engine reports
// about the displays that use it.
#include <algorithm>
#include <array>
#include <utility>

#include "ui/app.hpp"
#include "ui/kit/dialogs.hpp"
#include "ui/kit/response.hpp"
#include "ui/pages.hpp"
#include "ui/pages/helpers.hpp"

namespace ui {
namespace {

constexpr std::array<std::string_view, 11> titles{
    "",         "What to censor", "How it looks", "Border and text", "Reverse mode", "Screen filters",
    "Sound",    "Monitors",       "Performance",  "Settings",        "About",
};

bool per_screen(Page page) {
    switch (page) {
        case Page::Censor:
        case Page::Look:
        case Page::Border:
        case Page::Reverse:
        case Page::Filters:
        case Page::Performance: return true;
        default: return false;
    }
}

// What the engine's display records say about the displays that use the edited profile.
struct Gathered {
    std::vector<std::string> right_now;
    std::uint8_t common_speed = 255;
    std::optional<std::uint32_t> largest_hold;
};

bool uses_shared(const settings::Settings& s, const std::string& key) {
    const auto it = s.monitors.find(key);
    return it == s.monitors.end() || !it->second.custom;
}

Gathered gather(engine::Shared& shared, const settings::Settings& s, const std::optional<std::string>& key) {
    Gathered out;
    const bool blocking = shared.blocking.load();
    bool any = false;
    bool speeds_differ = false;
    std::optional<std::uint8_t> speed;
    std::uint32_t hold = 0;
    {
        auto stats = shared.stats.lock();
        for (const engine::MonitorStats& display : *stats) {
            const bool uses = key ? display.key == *key : uses_shared(s, display.key);
            if (!uses) continue;
            any = true;
            if (blocking) out.right_now.push_back(pages::right_now_line(display, s.monitors));
            if (display.speed != 255) {
                if (speed && *speed != display.speed) speeds_differ = true;
                speed = display.speed;
            }
            hold = std::max(hold, display.hold_ms);
        }
    }
    if (speed && !speeds_differ) out.common_speed = *speed;
    if (any && hold > 0) out.largest_hold = hold;
    return out;
}

}  // namespace

void App::dispatch(const std::vector<Screen>& screens) {
    // The keyboard focus follows the user to the page they arrive at: its back button, or on
    // Home the row of the page they left. (The controls of the page left are gone, and the
    // toolkit would put the focus on the title bar, where Enter hides the window.)
    arrived_from_.reset();
    if (page_ != drawn_page_) arrived_from_ = std::exchange(drawn_page_, page_);
    if (page_ == Page::Home) {
        home(screens);
        return;
    }
    // The rest of this pass still draws the page the header belongs to.
    const Page page = page_;
    if (arrived_from_) kit::focus_next();
    if (kit::page_header(titles[static_cast<std::size_t>(page)])) page_ = Page::Home;
    pages::space(6);

    if (per_screen(page)) {
        screen_tabs(screens);
        const std::optional<std::string> key = screen_key_;
        const Gathered gathered = gather(*engine_->shared, settings_, key);
        settings::Profile* profile = &settings_.profile;
        if (key) {
            // Looked up, never inserted: opening a page must not change the settings.
            const auto it = settings_.monitors.find(*key);
            profile = it == settings_.monitors.end() || !it->second.custom ? nullptr : &*it->second.custom;
        }
        // The reverse mode dialog answers for the profile it was opened for. Once the pages edit
        // another one (its display unplugged, the chooser moved to another tab), it closes
        // unanswered rather than turn reverse mode on where the user did not ask for it.
        if (page_confirmation_open_ && (!profile || key != confirmation_key_)) {
            page_confirmation_open_ = false;
            pages::close_reverse_confirmation();
        }
        if (!profile) return;
        const bool locked = !settings_.gpu || engine_->shared->cpu_fallback.load();
        const bool confirming = page_confirmation_open_;
        // A scope of its own, so the page contents' identities do not meet the chooser's.
        ImGui::PushID("page-body");
        ImGui::BeginGroup();
        profile_page(page, *profile, locked, gathered.common_speed, gathered.largest_hold, gathered.right_now);
        ImGui::EndGroup();
        ImGui::PopID();
        if (!confirming && page_confirmation_open_) confirmation_key_ = key;
        return;
    }
    switch (page) {
        case Page::Sound: pages::sound(settings_.sound); break;
        case Page::Monitors: monitors(screens); break;
        case Page::Settings: settings_page(); break;
        case Page::About: about(); break;
        default: break;
    }
}

void App::profile_page(Page page, settings::Profile& profile, bool locked, std::uint8_t common_speed,
                       std::optional<std::uint32_t> largest_hold, const std::vector<std::string>& right_now) {
    switch (page) {
        case Page::Censor: pages::censor(profile, locked); break;
        case Page::Look: pages::look(profile, previews_); break;
        case Page::Border: pages::border(profile); break;
        case Page::Reverse: pages::reverse(profile, page_confirmation_open_); break;
        case Page::Filters: pages::filters(profile); break;
        case Page::Performance: pages::performance(profile, locked, common_speed, largest_hold, right_now); break;
        default: break;
    }
}

}  // namespace ui
