// The Home page: the update card, the hero with the censoring switch and what the engine says
// about detection and the displays, the warnings of displays with nothing selected, the screen
// chooser and one row per settings page with a summary of its settings.
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "shell/hotkeys.hpp"
#include "ui/app.hpp"
#include "ui/previews.hpp"
#include "ui/kit/access.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/dialogs.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/text.hpp"
#include "ui/pages/helpers.hpp"
#include "ui/site.hpp"
#include "update/offer/version.hpp"

namespace ui {
namespace {

// The ring drawn just inside the rim of the switch, faded in with the switch's progress.
constexpr ImU32 pink = kit::rgb(0xFFD2E6);

// From Solid on; None has no name.
constexpr std::array<std::string_view, 5> border_names{"Solid line", "Hazard tape", "Torn paper", "Rainbow cycle",
                                                       "Glitch frame"};
// Indexed by the numeric value of a profile's speed, so the order has to follow that enum.
constexpr std::array<std::string_view, 3> speed_names{"Low", "Medium", "High"};

// A display with no entry in the settings counts as on; only an entry that turns it off takes it
// out of the counts and warnings.
bool counted_on(const settings::Settings& s, const Screen& screen) {
    const auto it = s.monitors.find(screen.key);
    return it == s.monitors.end() || it->second.enabled;
}

// Unlike summary_profile, a display that is turned off gets the shared profile here even if it has
// one of its own. The result refers into the settings, so it must not be kept across a change to
// them.
const settings::Profile& effective_profile(const settings::Settings& s, const Screen& screen) {
    const auto it = s.monitors.find(screen.key);
    if (it != s.monitors.end() && it->second.enabled && it->second.custom) return *it->second.custom;
    return s.profile;
}

// The selected display's own profile, whether or not the display is on; else the shared one.
const settings::Profile& summary_profile(const settings::Settings& s, const std::optional<std::string>& key) {
    if (key) {
        // A key with no entry, or an entry without its own profile, falls through to the shared
        // profile; the lookup never inserts one.
        const auto it = s.monitors.find(*key);
        if (it != s.monitors.end() && it->second.custom) return *it->second.custom;
    }
    return s.profile;
}

// Zero and one are worded apart, so the row never reads "0 parts" or "1 parts".
std::string parts_summary(std::size_t n) {
    if (n == 0) return "Nothing";
    if (n == 1) return "1 part";
    return fmt::format("{} parts", n);
}

// Joins the border's name and the texts that aren't blank with dots: border value 2 with the texts
// "A" and "" gives "Hazard tape · A". "None" appears only when there is neither a named border nor
// a text.
std::string border_summary(const settings::Profile& p) {
    std::string joined;
    std::size_t kept = 0;
    for (const std::string& text : p.texts) {
        // The limit counts kept texts, not list positions, so blank entries before a real text
        // don't use it up.
        if (kept == settings::max_texts) break;
        if (core::is_blank(text)) continue;
        if (kept > 0) joined += " · ";
        joined += text;
        ++kept;
    }
    // Trimming after the join strips only the outer ends; spaces around the inner separators stay
    // as typed.
    const std::string texts(update::trim_white(joined));
    const auto border = static_cast<std::size_t>(p.border);
    // Value 0 is no border, and a value past the table has no name to show. Both leave the texts
    // alone, and the check keeps the index below in range.
    if (border == 0 || border > border_names.size()) return texts.empty() ? "None" : texts;
    const std::string_view name = border_names[border - 1];
    return texts.empty() ? std::string(name) : fmt::format("{} · {}", name, texts);
}

std::string filters_summary(const settings::Filters& f) {
    if (f.rainbow && f.swirl) return "Rainbow and swirl";
    if (f.rainbow) return "Rainbow";
    if (f.swirl) return "Swirl";
    return "Off";
}

// Sound that is enabled with neither pulse nor moon chosen still reads "Off", the same as sound
// that is disabled.
std::string sound_summary(const settings::Sound& s) {
    if (!s.enabled) return "Off";
    if (s.pulse && s.moon) return "Pulse and moon";
    if (s.pulse) return "Pulse";
    if (s.moon) return "Moon";
    return "Off";
}

template <std::size_t N>
std::string name_of(const std::array<std::string_view, N>& names, std::size_t index) {
    // An index past the table gives an empty summary instead of reading out of bounds.
    return index < N ? std::string(names[index]) : std::string();
}

// The line height the hero's wrapped texts use at a size.
float hero_line_height(float size) { return std::round(size * 1.4f); }

// Text wrapped to the column, every row centred in it, reported as a label.
void centred_text(std::string_view text, float size, ImU32 colour, float left, float width) {
    const kit::TextFormat format{kit::FontId{size, kit::Family::proportional}, colour, 0, hero_line_height(size)};
    // This first layout only finds the line breaks and the total height; each row is laid out
    // again below to learn its own width.
    const kit::Galley wrapped = kit::layout(text, format, width);
    const ImVec2 top(left, ImGui::GetCursorScreenPos().y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A view into the wrapped text, cut down row by row, so the wrapped galley has to outlive the
    // loop.
    std::string_view rest = wrapped.text;
    float y = top.y;
    for (int row = 0; row < wrapped.rows; ++row) {
        // The last row has no newline: find gives npos, substr then takes all that is left, and
        // the rest becomes empty.
        const std::size_t end = rest.find('\n');
        const kit::Galley line = kit::layout(rest.substr(0, end), format);
        // Rounding the offset keeps rows off fractional positions: a 301 wide row in a 400 wide
        // column starts 50 in, not 49.5.
        kit::paint(draw, ImVec2(left + std::round((width - line.size.x) * 0.5f), y), line);
        y += format.line_height;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // Painting through the draw list leaves the layout cursor alone, so the block is reserved here
    // in one piece; without it the next item would be drawn over the text.
    ImGui::SetCursorScreenPos(top);
    ImGui::ItemSize(ImVec2(width, wrapped.size.y));
    kit::access::text(text, top, ImVec2(left + width, top.y + wrapped.size.y));
}

// Filled by one loop in home, so blocking_problems <= problems <= on <= screens holds, and
// status_line relies on that when it compares them.
struct Counts {
    std::size_t on = 0;
    std::size_t screens = 0;
    std::size_t problems = 0;           // while blocking, screens counted as on with a problem
    std::size_t blocking_problems = 0;  // those whose problem is not overlay_visible
};

// The first case that fits wins: a failed or loading detector outranks the switch, and the switch
// outranks the displays. With three screens, two on and one of those blocked by a problem, the
// title is "Not every screen is censored" and the body starts "Watching 2 of 3 screens".
StatusLine status_line(const engine::DetectionState& detection, bool blocking, bool gpu, const Counts& c) {
    using Kind = engine::DetectionState::Kind;
    switch (detection.kind) {
        case Kind::Failed: return {"Couldn't start", detection.text, kit::palette::warning};
        case Kind::Loading:
            return {"Starting up",
                    gpu ? "Loading detection models onto your GPU. This takes a few seconds."
                        : "Loading detection models. This takes a few seconds.",
                    kit::palette::text_secondary};
        case Kind::Ready: break;
    }
    if (!blocking)
        return {"Blocking is OFF", "Nothing on your screens is being censored right now.",
                kit::palette::text_secondary};
    // No display listed counts as none on: nothing is being censored then either.
    if (c.on == 0)
        return {"Blocking is ON", "Every monitor is turned off under Monitors, so nothing is being censored.",
                kit::palette::warning};
    // At least one screen is on from here, so the comparison with blocking_problems below can't
    // match on zero.
    const std::string watching = c.on == c.screens
                                     ? fmt::format("Watching {} screen{}", c.screens, c.screens == 1 ? "" : "s")
                                     : fmt::format("Watching {} of {} screens", c.on, c.screens);
    const std::string& provider = detection.text;
    // Problems that are all overlay_visible keep the "Blocking is ON" title, and only the colour
    // turns to a warning.
    if (c.blocking_problems == 0)
        return {"Blocking is ON", fmt::format("{} using {}.", watching, provider),
                c.problems == 0 ? kit::palette::success : kit::palette::warning};
    if (c.blocking_problems == c.on)
        return {"Nothing is being censored",
                fmt::format("{} using {}, but none can be censored right now.", watching, provider),
                kit::palette::warning};
    return {"Not every screen is censored",
            fmt::format("{} using {}, but some can't be censored right now.", watching, provider),
            kit::palette::warning};
}

// Blends each channel on its own, rounding to the nearest step: 100 towards 200 at 0.25 gives 125.
// The result is shifted without a clamp, so t has to stay within 0 to 1 or one channel would spill
// into the next.
ImU32 mix(ImU32 from, ImU32 to, float t) {
    const auto channel = [&](int shift) {
        const float a = static_cast<float>((from >> shift) & 0xFF);
        const float b = static_cast<float>((to >> shift) & 0xFF);
        return static_cast<ImU32>(std::lround(a + (b - a) * t)) << shift;
    };
    return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
           channel(IM_COL32_A_SHIFT);
}

}  // namespace

// Takes copies of the engine's state first and draws from them, so the status, the counts and the
// switch agree within a pass. A clicked row only sets page_, which takes effect on the next
// dispatch.
void App::home(const std::vector<Screen>& screens) {
    engine::Shared& shared = *engine_->shared;

    // The locks are taken one at a time, each only long enough to copy.
    if (const std::optional<update::Available> offer = shared.offer.get()) {
        pages::space(8);
        bool unfinished = false;
        {
            // The update counts as unfinished only if the version recorded is the one now on
            // offer; a record of another version is ignored. The scope drops the lock before
            // anything is drawn.
            auto slot = shared.unfinished_update.lock();
            unfinished = *slot && **slot == offer->version;
        }
        std::string title;
        std::string body;
        ImU32 colour = kit::palette::success;
        std::uint8_t icon = 5;
        if (unfinished) {
            title = "The update didn't finish";
            body = fmt::format("{} is still waiting to be installed.", offer->version);
            colour = kit::palette::warning;
            icon = 3;
        } else {
            title = fmt::format("{} is out", offer->version);
            body = offer->notes.empty() ? fmt::format("You have {}.", update::running_version) : offer->notes;
        }
        auto [label, enabled] = update_button(*engine_, "Update");
        // Only this one label is replaced; any other label from update_button is kept for an
        // unfinished update too.
        if (unfinished && label == "Restart to install") label = "Try again";
        if (kit::notice_card(icon, colour, title, body, label, enabled)) start_update();
        // The link is drawn whether or not there is an opener, since open_ is tested last; without
        // one a click does nothing.
        if (unfinished && kit::link("Download it from our site instead") && open_)
            open_(offer->page, browser_message(offer->page));
    }
    pages::space(24);

    const engine::DetectionState detection = shared.detection.get();
    const bool blocking = shared.blocking.load();
    Counts counts;
    counts.screens = screens.size();
    std::vector<std::string> problems;
    for (const Screen& screen : screens) {
        // A display that is off adds to neither the on count nor the problems, so its problem
        // can't change the status.
        if (!counted_on(settings_, screen)) continue;
        ++counts.on;
        if (!blocking || !screen.problem) continue;
        problems.push_back(fmt::format("{}: {}", screen.name, screen.problem->message()));
        ++counts.problems;
        if (screen.problem->kind != engine::Problem::Kind::overlay_visible) ++counts.blocking_problems;
    }
    hero(status_line(detection, blocking, settings_.gpu, counts), blocking,
         detection.kind == engine::DetectionState::Kind::Ready, problems, detection);
    pages::space(16);

    for (const Screen& screen : screens) {
        if (!counted_on(settings_, screen)) continue;
        const settings::Profile& profile = effective_profile(settings_, screen);
        // In reverse mode an empty selection is no reason to warn, so only a profile with no parts
        // and reverse off gets the note.
        if (profile.parts.empty() && !profile.reverse)
            pages::note(fmt::format("Nothing is selected on {}, so nothing is censored there.", screen.name),
                        kit::palette::warning);
    }

    screen_tabs(screens);

    // Read after the chooser, which may have changed the selection.
    const settings::Profile& p = summary_profile(settings_, screen_key_);
    // Paired with the labels below by index, so a row added or moved in one array has to be
    // changed the same way in the other.
    const std::array<std::pair<Page, std::string>, 10> rows{{
        {Page::Censor, parts_summary(p.parts.size())},
        {Page::Look, name_of(previews::style_display_names, static_cast<std::size_t>(p.style))},
        {Page::Border, border_summary(p)},
        {Page::Reverse, p.reverse ? "On" : "Off"},
        {Page::Filters, filters_summary(p.filters)},
        {Page::Sound, sound_summary(settings_.sound)},
        {Page::Monitors,
         screens.empty() ? std::string("Finding them") : fmt::format("{} of {}", counts.on, counts.screens)},
        {Page::Performance,
         p.auto_speed ? std::string("Automatic") : name_of(speed_names, static_cast<std::size_t>(p.speed))},
        {Page::Settings, "Startup, GPU"},
        {Page::About, "Support, legal"},
    }};
    static constexpr std::array<std::string_view, 10> labels{
        "What to censor", "How it looks", "Border and text", "Reverse mode", "Screen filters",
        "Sound",          "Monitors",     "Performance",     "Settings",     "About",
    };
    std::optional<Page> clicked;
    kit::group([&](kit::Rows& card) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Has to come before the row is added, as the request applies to the next item. With
            // arrived_from_ empty no row matches and the focus stays put.
            if (arrived_from_ == rows[i].first) kit::focus_next();
            if (card.nav(labels[i], rows[i].second)) clicked = rows[i].first;
        }
    });
    // Applied after the group is closed, so all rows of this pass are drawn for the same page.
    if (clicked) page_ = *clicked;
}

void App::hero(const StatusLine& status, bool blocking, bool ready, const std::vector<std::string>& problems,
               const engine::DetectionState& detection) {
    engine::Shared& shared = *engine_->shared;
    // Tightens only the vertical spacing; the pop at the end of the method must stay matched to
    // this push.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    ImGui::BeginGroup();
    const float left = ImGui::GetCursorScreenPos().x;
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList* draw = ImGui::GetWindowDrawList();

    // The switch, reacting only once detection is ready.
    constexpr float side = 176;
    // Half of side; the two change together, or the disc no longer fits its click area.
    constexpr float radius = 88;
    const ImVec2 min(left + std::round((width - side) * 0.5f), ImGui::GetCursorScreenPos().y);
    const ImVec2 max(min.x + side, min.y + side);
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    ImGui::SetCursorScreenPos(min);
    // Reserves the square and moves the cursor below it; the rest of the switch is painted from
    // min, max and c.
    ImGui::ItemSize(ImVec2(side, side));
    const ImGuiID id = ImGui::GetID("##blocking-switch");
    // Until detection is ready the switch only senses hover, and the click tests below check ready
    // as well.
    const kit::Sense sense = ready ? kit::Sense::click : kit::Sense::hover;
    kit::add_item(min, max, id, sense);
    const kit::Response r = kit::interact(min, max, id, sense);
    if (kit::access::recording())
        kit::access::describe(id, min, max, kit::access::Role::checkbox,
                              blocking ? "Blocking is on. Press to stop" : "Blocking is off. Press to start",
                              kit::access::State::check(blocking, ready),
                              kit::access::Events{ready && r.clicked, r.has_focus, false});

    // Used as the progress from off at 0 to on at 1; glow, gradient, ring and icon colour all
    // follow it, so they fade together.
    const float t = kit::slide(id, blocking);
    const float a = ready ? 1.0f : 0.5f;
    if (t > 0) {
        // A soft glow: the round square shrunk by 18 and moved 18 down, blurred over 48 points,
        // built from rings that each add a share of the opacity.
        const ImVec2 glow_c(c.x, c.y + 18);
        const float glow_r = radius - 18;
        constexpr int layers = 12;
        constexpr float blur = 48;
        const float target = 0.45f * t * a;
        // Twelve overlaid layers of this opacity add up to the target, since 1 - (1 - share)^12 =
        // target. Fully on and ready, the target is 0.45 and the share about 0.049.
        const float share = 1.0f - std::pow(1.0f - target, 1.0f / layers);
        for (int i = 0; i < layers; ++i) {
            // Runs from +22 down to -22 in steps of 4, so the radii go from 92 to 48: the rim gets
            // one layer and the middle all twelve, which makes the soft edge.
            const float grow = blur * 0.5f - blur * (static_cast<float>(i) + 0.5f) / layers;
            draw->AddCircleFilled(glow_c, std::max(glow_r + grow, 0.0f), kit::at_alpha(kit::palette::accent, share), 64);
        }
    }
    draw->AddCircleFilled(c, radius, kit::at_alpha(kit::palette::surface, a), 72);
    draw->AddCircle(c, radius, kit::palette::hairline, 72, 1.5f);
    if (t > 0) {
        std::vector<ImVec2> corners;
        corners.reserve(72);
        // Corners 5 degrees apart, a polygon close enough to the circle for the gradient to fill
        // the disc.
        for (int i = 0; i < 72; ++i) {
            const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 72.0f;
            corners.emplace_back(c.x + radius * std::cos(angle), c.y + radius * std::sin(angle));
        }
        kit::gradient(draw, corners, 160, a * t);
        const int ring = static_cast<int>(90.0f * t);
        if (ring > 0) draw->AddCircle(c, 87.5f, kit::at_alpha(pink, static_cast<float>(ring) / 255.0f), 72, 1.0f);
    }
    if (ready && r.hovered) {
        draw->AddCircleFilled(c, radius, kit::at_alpha(kit::palette::white, 10.0f / 255.0f), 72);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // The focus ring lies just outside the disc, clear of its pink ring and glow.
    if (r.has_focus)
        draw->AddCircle(c, radius + 4.0f, kit::theme::selection_outline, 72, kit::theme::focus_outline_width + 0.5f);
    const ImU32 icon_colour = kit::at_alpha(mix(kit::palette::text_secondary, kit::palette::white, t), a);
    kit::icon(draw, kit::Icon::power, ImVec2(c.x - 29.5f, c.y - 29.5f), ImVec2(c.x + 29.5f, c.y + 29.5f), icon_colour, 2);
    if (ready && r.clicked) {
        // One atomic flip, so a flip from the tray at the same moment is never lost: two flips
        // cancel out.
        bool was = shared.blocking.load();
        // A failed exchange loads the current value into was, so the retry inverts what is there
        // now. The weak form may also fail for no reason, which the loop absorbs.
        while (!shared.blocking.compare_exchange_weak(was, !was)) {
        }
        shared.changed();
    }
    pages::space(12);

    // The title row: the status dot and the title, centred together.
    {
        const kit::Galley title = kit::headline_galley(status.title, 30);
        // The 18 is the dot's 10 plus a gap of 8. The max keeps a title wider than the column from
        // starting left of it.
        const float indent = std::round(std::max(0.0f, width - (title.size.x + 18)) * 0.5f * 32) / 32;
        const ImVec2 row(left + indent, ImGui::GetCursorScreenPos().y);
        draw->AddCircleFilled(ImVec2(row.x + 5, row.y + title.size.y * 0.5f), 5, status.colour, 24);
        kit::paint(draw, ImVec2(row.x + 18, row.y), title, kit::palette::text);
        // The indent is part of the width because the cursor still stands at the column's left
        // edge, not at the row.
        ImGui::ItemSize(ImVec2(indent + 18 + title.size.x, title.size.y));
        kit::access::text(status.title, row, ImVec2(row.x + 18 + title.size.x, row.y + title.size.y));
    }
    centred_text(status.body, 15, kit::palette::text_secondary, left, width);
    for (const std::string& line : problems) centred_text(line, 14, kit::palette::warning, left, width);
    // Ready on the CPU has two causes, told apart by the setting: with GPU on it couldn't be used,
    // with GPU off the user can turn it on, so only then is the hint added.
    if (detection.kind == engine::DetectionState::Kind::Ready && detection.text == engine::cpu_provider) {
        const bool gpu = settings_.gpu;
        centred_text(fmt::format("{} Detection scans less often and skips the sideways pass, so censoring reacts "
                                 "more slowly.{}",
                                 gpu ? "Your GPU couldn't be used, so detection is running on the CPU."
                                     : "GPU acceleration is turned off.",
                                 gpu ? "" : " Turn on GPU acceleration under Settings."),
                     14, kit::palette::warning, left, width);
    }
    centred_text(shell::HOTKEY_OK.load()
                     ? fmt::format("Shortcut from anywhere: {}", "Ctrl+Alt+B")
                     : fmt::format("{} is used by another app, so the shortcut is unavailable.", "Ctrl+Alt+B"),
                 13, kit::palette::caption, left, width);
    pages::space(4);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

}  // namespace ui
