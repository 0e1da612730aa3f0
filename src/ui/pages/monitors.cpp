// The Monitors page: one row per display with its detail and problem, and the choice of
// whether it is censored and with which profile.
#include <array>
#include <span>

#include "ui/app.hpp"
#include "ui/kit/access.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/rows.hpp"
#include "ui/pages/helpers.hpp"

namespace ui {
namespace {

constexpr std::array<std::string_view, 3> several_options{"Off", "Shared", "Own"};
constexpr std::array<std::string_view, 2> one_option{"Off", "On"};

std::size_t current_choice(const settings::Settings& s, const std::string& key, bool several) {
    const auto it = s.monitors.find(key);
    if (it == s.monitors.end()) return 1;
    if (!it->second.enabled) return 0;
    if (!it->second.custom) return 1;
    return several ? 2 : 1;
}

// Picking "Off" keeps an own profile for later, and with one display "On" goes on using it;
// only "Shared" among several displays lets it go.
void pick(settings::Settings& s, const std::string& key, std::size_t choice, bool several) {
    settings::Profile copy = settings::Profile::clone(s.profile);
    settings::MonitorSettings& entry = s.monitors[key];
    entry.enabled = choice != 0;
    if (choice == 1 && several) entry.custom.reset();
    if (choice == 2 && !entry.custom) entry.custom = std::move(copy);
}

}  // namespace

void App::monitors(const std::vector<Screen>& screens) {
    if (screens.empty()) {
        pages::note("Finding your monitors...", kit::palette::text_secondary);
        return;
    }
    const bool several = screens.size() > 1;
    const std::span<const std::string_view> options =
        several ? std::span<const std::string_view>(several_options) : std::span<const std::string_view>(one_option);
    kit::group([&](kit::Rows&) {
        const float left = ImGui::GetCursorScreenPos().x;
        const float width = ImGui::GetContentRegionAvail().x;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const Screen& screen = screens[i];
            ImDrawList* draw = ImGui::GetWindowDrawList();
            const ImVec2 top = ImGui::GetCursorScreenPos();
            if (i > 0) draw->AddLine(ImVec2(left, top.y), ImVec2(left + width, top.y), kit::palette::hairline, 1.0f);
            std::string detail = screen.detail;
            if (screen.problem) detail += ". " + screen.problem->message();
            const kit::Rows::TitleBlock block = kit::Rows::text_block(screen.name, detail, 0.0f);
            const ImVec2 row_min(left, top.y);
            const ImVec2 row_max(left + width, top.y + block.height + 24.0f);
            ImGui::ItemSize(ImVec2(width, row_max.y - row_min.y));
            ImGui::ItemAdd(ImRect(row_min, row_max), 0);
            kit::Rows::paint_text_block(row_min, row_max, block, 1.0f);
            kit::access::text(screen.name + ". " + detail, row_min, row_max);

            // Two displays may share a name; their controls are told apart by key.
            ImGui::PushID(screen.key.c_str());
            std::optional<std::size_t> picked;
            {
                pages::Inset inset(12.0f, 12.0f);
                picked = kit::segmented(screen.name, options, current_choice(settings_, screen.key, several), true);
            }
            pages::space(12.0f);
            ImGui::PopID();
            if (picked) pick(settings_, screen.key, *picked, several);
        }
    });
    if (several)
        pages::note("Shared screens all use the same settings. A screen set to Own gets its own tab on every settings "
                    "page, starting as a copy of the shared settings.",
                    kit::palette::text_secondary);
}

}  // namespace ui
