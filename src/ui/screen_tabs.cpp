// The screen chooser above the per-screen pages: which profile the pages edit (the shared one
// or one display's own), and where a change made here reaches.
#include <string>
#include <vector>

#include "ui/app.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/text.hpp"
#include "ui/pages.hpp"
#include "ui/pages/helpers.hpp"

namespace ui {
namespace {

// Sorts the screens into those on the shared profile and those with their own, makes a tab for
// each choice, and settles which one is selected before anything is drawn. The selection is kept
// between calls in screen_key_, where no key stands for the shared profile. The chooser may change
// it, and the sentence below is then built from the result, so it names the screens of the new
// choice at once.
struct Tab {
    std::optional<std::string> key;  // none: the shared profile
    std::string label;
};

}  // namespace

void App::screen_tabs(const std::vector<Screen>& screens) {
    const auto& monitors = settings_.monitors;
    std::vector<const Screen*> shared_users;
    std::vector<Tab> own;
    for (const Screen& screen : screens) {
        const auto entry = monitors.find(screen.key);
        // A screen without an entry has no settings of its own, so it counts as a user of the
        // shared profile.
        if (entry == monitors.end()) {
            shared_users.push_back(&screen);
            continue;
        }
        if (!entry->second.enabled) continue;  // not censored: no tab
        if (entry->second.custom)
            own.push_back({screen.key, screen.name});
        else
            shared_users.push_back(&screen);
    }
    std::vector<Tab> tabs;
    if (!shared_users.empty()) tabs.push_back({std::nullopt, "Shared"});
    for (Tab& t : own) tabs.push_back(std::move(t));

    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].key == screen_key_) current = i;
    // The selected tab can vanish, for example when its display is gone or is no longer custom.
    // The first tab then takes over, and with no tabs the key falls back to the shared profile.
    if (!current) {
        screen_key_ = tabs.empty() ? std::nullopt : tabs.front().key;
        if (!tabs.empty()) current = 0;
    }
    // One tab leaves nothing to choose. This also guarantees that current holds a value below.
    if (tabs.size() < 2) return;

    kit::section("Active monitors");
    std::vector<std::string_view> labels;
    // The labels only view the strings in tabs, which must stay unchanged while they are in use.
    for (const Tab& t : tabs) labels.push_back(t.label);
    if (const auto picked = kit::segmented("Active monitors", labels, current, true)) {
        screen_key_ = tabs[*picked].key;
        current = *picked;
    }
    // Each gap of the chooser holds one item spacing more than its figure.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    pages::space(6 + spacing);
    std::string reach;
    if (const auto& key = tabs[*current].key) {
        std::string name = "this screen";
        for (const Screen& screen : screens)
            if (screen.key == *key) {
                name = screen.name;
                break;
            }
        reach = name + " only";
    } else {
        std::vector<std::string> names;
        for (const Screen* screen : shared_users) names.push_back(screen->name);
        reach = pages::screens_sentence(names);
    }
    kit::note_colored("Changes here reach " + reach + ".", kit::palette::accent);
    pages::space(4 + spacing);
    if (kit::link("Monitor settings")) page_ = Page::Monitors;
    pages::space(10 + spacing);
}

std::string pages::screens_sentence(const std::vector<std::string>& names) {
    if (names.empty()) return "no screen";
    std::string s = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        // Only the last join is "and": three names give "A, B and C", two give "A and B".
        s += i + 1 == names.size() ? " and " : ", ";
        s += names[i];
    }
    return s;
}

}  // namespace ui
