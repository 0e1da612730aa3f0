// What the settings window does on every pass outside its pages: the logic before drawing,
// the borderless window's own chrome (title bar, buttons, resize handles), the notice toast
// and the settings exchange at the end of the pass.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <imgui.h>

#include "gui/hit.hpp"
#include "gui/pass.hpp"
#include "ui/app.hpp"
#include "ui/kit/access.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/text.hpp"

namespace ui {

namespace {

constexpr ImU32 outline_colour = kit::rgb(0x343442);
constexpr float title_bar_height = 48;
constexpr std::chrono::seconds notice_lifetime{6};
constexpr std::chrono::milliseconds repaint_period{750};

// A notice whose shown-at instant lies in the future has not expired yet.
bool expired(const Notice& notice, Clock::time_point now) {
    return now >= notice.shown_at && now - notice.shown_at >= notice_lifetime;
}

gui::Area area(ImVec2 min, ImVec2 max) { return {min.x, min.y, max.x, max.y}; }

}  // namespace

void App::logic() {
    const Clock::time_point now = engine_->shared->clock.now();

    if (auto error = std::exchange(autostart_.state->lock()->error, std::nullopt)) {
        settings_.launch_at_startup = error->first;
        notify("Couldn't change the startup setting: " + error->second, kit::palette::warning);
    }

    // Minimising or hiding a window before its first frame leaves it blank when it comes
    // back, so the start-up mode waits for one painted frame.
    {
        const bool painted = window_->frames_painted() > 0;
        auto mode = window_mode_->lock();
        const std::uint8_t old = *mode;
        if (painted && old != 2) {
            *mode = 2;
            away_ = true;
            if (old == 1)
                window_->minimise();
            else
                window_->hide();
        }
        if (*mode != 2) window_->request_repaint();
    }

    const bool minimised = window_->minimised().value_or(false);
    // Shown again (the tray's open, a second start, the hotkey), the window does not keep the
    // focus it was hidden with: after a keyboard close that is the title bar's button, and the
    // next Enter would hide it again.
    if (!window_->visible().value_or(true) || minimised)
        away_ = true;
    else if (std::exchange(away_, false))
        refocus_ = true;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    if (!minimised && size.x > 0 && size.y > 0) window_size_ = std::pair{size.x, size.y};
    if (auto position = window_->outer_position()) window_position_ = position;

    if (window_lost_.lost->load() && !lost_handled_) {
        std::uint8_t visibility = 2;
        if (auto visible = window_->visible()) {
            if (!*visible)
                visibility = 0;
            else if (window_->minimised().value_or(false))
                visibility = 1;
        }
        hand_over(visibility);
        window_->hide();
        window_->close();
    }

    // The system's close (Alt+F4, the taskbar) keeps the program in the tray; only Quit and a
    // lost device close the window for good.
    if (window_->take_close_request()) {
        if (!quit_->load() && !window_lost_.lost->load())
            to_tray();
        else
            window_->close();
    }

    if (!page_confirmation_open_ && page_ != Page::Home && !reset_confirmation_open_) {
        const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !popup_was_open_;
        const bool back = ImGui::IsMouseClicked(3, false);
        if (escape || back) page_ = Page::Home;
    }

    if (notice_ && expired(*notice_, now)) notice_.reset();
}

void App::draw() {
    std::vector<Screen> screens;
    {
        auto stats = engine_->shared->stats.lock();
        screens.reserve(stats->size());
        for (const engine::MonitorStats& s : *stats) screens.push_back({s.key, s.name, s.detail, s.problem});
    }

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##settings", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(3);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(ImVec2(0, 0), display, kit::palette::background);
    painter->AddRect(ImVec2(0, 0), display, outline_colour, 0, 0, 1);

    title_bar();

    ImGui::SetCursorPos(ImVec2(24, title_bar_height + 4));
    const ImVec2 region(std::max(1.0f, display.x - 24), std::max(1.0f, display.y - title_bar_height - 4));
    // Keyboard navigation and Tab run through the title bar and the page as one window.
    ImGui::BeginChild("##page_region", region, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                                          ImGuiWindowFlags_NoScrollWithMouse |
                                                          ImGuiWindowFlags_NavFlattened);
    page_scroll(screens);
    ImGui::EndChild();
    kit::keep_focus();

    resize_handles();
    ImGui::End();

    notice_toast();
    popup_was_open_ = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);

    const ImGuiIO& io = ImGui::GetIO();
    const bool interacting = std::any_of(std::begin(io.MouseDown), std::begin(io.MouseDown) + 5, [](bool b) { return b; });
    commit(interacting);

    gui::repaint_after(repaint_period);
}

void App::title_bar() {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 end(origin.x + width, origin.y + title_bar_height);
    // The system moves the window from the caption area (the buttons on it excepted): a drag
    // there, a double click to maximise and snapping all behave as on a framed window.
    ImGui::Dummy(ImVec2(std::max(1.0f, width), title_bar_height));
    gui::hit_area(area(origin, end), gui::Hit::caption);

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const float middle = origin.y + title_bar_height / 2;
    const ImVec2 logo_min(origin.x + 20, middle - 11);
    const ImVec2 logo_max(logo_min.x + 22, logo_min.y + 22);
    if (logo_) painter->AddImage(logo_, logo_min, logo_max);

    const kit::Galley title = kit::headline_galley("Pixelshroud", 16);
    const ImVec2 title_at(logo_max.x + 10, middle - title.size.y / 2);
    kit::paint(painter, title_at, title, kit::palette::text);
    kit::access::text(title.text, title_at, ImVec2(title_at.x + title.size.x, title_at.y + title.size.y));

    const kit::Galley version =
        kit::layout(version_label(testers_), kit::TextFormat{.font = kit::styles::small, .colour = kit::palette::caption});
    const ImVec2 version_at(title_at.x + title.size.x + 8, middle - version.size.y / 2 + 1);
    kit::paint(painter, version_at, version, kit::palette::caption);
    kit::access::text(version.text, version_at, ImVec2(version_at.x + version.size.x, version_at.y + version.size.y));

    const ImVec2 minimise_min(end.x - 96, middle - 16);
    const ImVec2 minimise_max(minimise_min.x + 40, minimise_min.y + 32);
    gui::hit_area(area(minimise_min, minimise_max), gui::Hit::client);
    if (kit::window_button(minimise_min, minimise_max, static_cast<std::uint8_t>(kit::Icon::minus), "Minimise", false)) {
        away_ = true;
        window_->minimise();
    }

    const ImVec2 close_min(end.x - 52, middle - 16);
    const ImVec2 close_max(close_min.x + 40, close_min.y + 32);
    gui::hit_area(area(close_min, close_max), gui::Hit::client);
    if (kit::window_button(close_min, close_max, static_cast<std::uint8_t>(kit::Icon::close), "Close to the tray", true))
        to_tray();
}

void App::resize_handles() {
    // The handles are the system's: it resizes the window from these hit areas, shows the
    // resize cursor over them and snaps as on a framed window.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    for (const gui::Handle& handle : gui::resize_handles(display.x, display.y, 14, 6))
        gui::hit_area(handle.area, handle.hit);
}

void App::notice_toast() {
    if (!notice_ || expired(*notice_, engine_->shared->clock.now())) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float width = std::clamp(display.x - 64, 120.0f, 560.0f);
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y - 20), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(width + 32, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 10));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::palette::surface);
    ImGui::PushStyleColor(ImGuiCol_Border, kit::palette::hairline);
    ImGui::Begin("##notice", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_AlwaysAutoResize);
    // Readers hear it as it appears, wherever their focus is.
    kit::note_colored(notice_->text, notice_->colour, kit::access::Role::notice);
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

void App::hand_over(std::uint8_t visibility) {
    lost_handled_ = true;
    auto saved = window_lost_.saved->lock();
    saved->size = window_size_;
    saved->position = window_position_;
    saved->visibility = visibility;
}

void App::closed_by_system() {
    to_tray();
    hand_over(0);
    window_lost_.lost->store(true);
}

void App::to_tray() {
    away_ = true;
    window_->hide();
    if (tray_balloon_shown_) return;
    tray_balloon_shown_ = true;
    if (balloon_) balloon_("Pixelshroud is still running. Open it from the tray icon, or right-click the icon to quit.");
}

}  // namespace ui
