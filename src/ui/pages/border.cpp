// "Border and text" and "Reverse mode", and the list of up to five texts that both edit.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "shell/hotkeys.hpp"
#include "ui/kit/dialogs.hpp"
#include "ui/kit/slider.hpp"
#include "ui/kit/text.hpp"
#include "ui/pages.hpp"
#include "ui/pages/helpers.hpp"

namespace ui::pages {
namespace {

constexpr std::array<std::string_view, 6> border_options{"None",          "Solid line",   "Hazard tape",
                                                         "Torn paper",    "Rainbow cycle", "Glitch frame"};
constexpr std::array<std::string_view, 5> text_effect_options{"Plain", "Glitch", "Ticker", "Watermark", "Decode"};
constexpr std::array<std::string_view, 2> ring_style_options{"Orbiting text", "Viewfinder"};
constexpr std::array<std::string_view, 4> ring_effect_options{"Plain", "Rainbow", "Neon", "Wave"};
constexpr std::string_view reverse_confirmation = "confirm-reverse";

// The engine's own test, so the rows show exactly the texts the boxes and rings turn through.
bool blank(std::string_view text) { return core::is_blank(text); }

// The non-blank texts in their order, at most `settings::max_texts`, untrimmed.
std::vector<std::string> non_blank(const std::vector<std::string>& texts) {
    std::vector<std::string> kept;
    for (const std::string& t : texts) {
        if (kept.size() == settings::max_texts) break;
        if (!blank(t)) kept.push_back(t);
    }
    return kept;
}

std::size_t count_non_blank(const std::vector<std::string>& texts) { return non_blank(texts).size(); }

std::string turns_note(std::string_view what) {
    return fmt::format("The {} show one of these at a time, changing every {:.1f} seconds.", what, 1.0);
}

std::string hotkey_sentence() {
    if (shell::REVERSE_OFF_OK.load())
        return fmt::format("Press {} at any time to turn it off, even with this window closed.", "Ctrl+Alt+0");
    return fmt::format("{} is used by another app, so turn it off here, from this window.", "Ctrl+Alt+0");
}

std::string percent(float fraction) { return fmt::format("{:.0f}%", fraction * 100.0f); }

}  // namespace

void text_rows(kit::Rows& rows, std::vector<std::string>& texts, std::string_view label, std::string_view first_hint,
               std::size_t char_limit) {
    // The rows show the tidied list (the non-blank texts and a spare row) until the user types.
    // From the first keystroke until the keyboard focus leaves the rows, the list is stored
    // exactly as the rows show it, blank rows included, so that every row keeps its place: the
    // focused entry holds its own copy of its text and writes it back to its row on every pass,
    // so its row must name the same text before and after the first keystroke. Once the focus
    // has left, the stored list is tidied. The profile changes only when the user typed: merely
    // opening a page must not turn into an edit that reaches the engine and the file.
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const std::string name = fmt::format("text-rows-{}", label);
    const ImGuiID typed_key = ImGui::GetID((name + "-typed").c_str());
    const bool typed_before = storage.GetBool(typed_key, false);

    std::vector<std::string> shown;
    if (typed_before) {
        shown.assign(texts.begin(), texts.begin() + std::ptrdiff_t(std::min(texts.size(), settings::max_texts)));
        if (shown.size() < settings::max_texts && (shown.empty() || !blank(shown.back()))) shown.emplace_back();
    } else {
        shown = non_blank(texts);
        if (shown.size() < settings::max_texts) shown.emplace_back();
    }
    bool typed = false;
    bool focused = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::string row_label = fmt::format("{} {}", label, i + 1);
        typed |= rows.text_input(row_label, shown[i], i == 0 ? first_hint : std::string_view("Add another"),
                                 char_limit);
        // The row's last item is its entry.
        focused |= ImGui::IsItemActive();
    }
    if (typed) {
        while (!shown.empty() && blank(shown.back())) shown.pop_back();
        texts = std::move(shown);
    }
    if (typed && focused) {
        storage.SetBool(typed_key, true);
    } else if (!focused && (typed || typed_before)) {
        texts = non_blank(texts);
        storage.SetBool(typed_key, false);
    }
}

void close_reverse_confirmation() { kit::close_confirm(reverse_confirmation); }

void border(settings::Profile& profile) {
    kit::section("Border");
    if (const auto picked = kit::chips("Border", border_options, static_cast<std::size_t>(profile.border)))
        profile.border = static_cast<canvas::Border>(*picked);
    if (profile.border != canvas::Border::None) {
        const std::string thickness = fmt::format("{} px", profile.border_width);
        kit::group([&](kit::Rows& rows) {
            if (profile.border == canvas::Border::Solid || profile.border == canvas::Border::GlitchFrame)
                colour_row(rows, "Border colour", profile.border_color);
            rows.slider_with("Thickness", std::nullopt, thickness,
                             [&] { return kit::slider_with(profile.border_width, 1u, 12u, false); });
        });
    }
    const canvas::Style s = profile.style;
    if (s == canvas::Style::Scanlines || s == canvas::Style::Static || s == canvas::Style::Glitch ||
        s == canvas::Style::SignalLoss || profile.border == canvas::Border::Rainbow ||
        profile.border == canvas::Border::GlitchFrame)
        note("Animated styles and borders repaint continuously while boxes are on screen, which uses a "
             "little more CPU.",
             kit::palette::text_secondary);

    kit::section("Text on boxes");
    kit::group([&](kit::Rows& rows) { text_rows(rows, profile.texts, "Text", "None", 32); });
    const std::size_t n = count_non_blank(profile.texts);
    if (n >= 1) {
        const std::string size = percent(profile.text_scale);
        kit::group([&](kit::Rows& rows) {
            rows.slider_with("Text size", std::nullopt, size,
                             [&] { return kit::slider_with(profile.text_scale, 0.2f, 1.0f); });
        });
    }
    if (n >= 2) note(turns_note("boxes"), kit::palette::text_secondary);
    if (n >= 1) {
        kit::section("Text effect");
        if (const auto picked =
                segmented<canvas::TextEffect>("Text effect", text_effect_options, profile.text_effect))
            profile.text_effect = *picked;
        if (profile.reverse)
            note("Reverse mode draws no text on boxes. Its own text is set under Reverse mode.",
                 kit::palette::text_secondary);
    }
}

void reverse(settings::Profile& profile, bool& confirmation_open) {
    const std::string sentence = hotkey_sentence();
    const std::string description = "Censor everything except the detected parts. " + sentence;
    kit::group([&](kit::Rows& rows) {
        bool shown = profile.reverse;
        if (!rows.toggle_if(true, "Reverse mode", description, shown)) return;
        // Turning it on waits for the dialog; turning it off is immediate.
        if (shown)
            confirmation_open = true;
        else
            profile.reverse = false;
    });
    if (confirmation_open) {
        const std::array<std::string_view, 2> paragraphs{
            "It covers your whole screen and leaves only the detected parts visible.", sentence};
        const std::uint8_t answer =
            kit::confirm(reverse_confirmation, "Turn on reverse mode?", paragraphs, "Turn it on");
        if (answer != kit::confirm_open) {
            confirmation_open = false;
            profile.reverse = answer == kit::confirm_accepted;
        }
    }
    note("The whole screen gets the style and detections become see-through windows. Repaints the full "
         "screen on every change, so it uses much more CPU.",
         kit::palette::text_secondary);
    if (!profile.reverse) return;
    kit::group([&](kit::Rows& rows) {
        rows.toggle_if(true, "Mark the openings", std::nullopt, profile.ring);
        if (profile.ring) text_rows(rows, profile.ring_texts, "Ring text", "Focus Here", 24);
    });
    if (!profile.ring) return;
    if (count_non_blank(profile.ring_texts) >= 2)
        note(turns_note("rings"), kit::palette::text_secondary);
    kit::section("Ring style");
    if (const auto picked = segmented<canvas::RingStyle>("Ring style", ring_style_options, profile.ring_style))
        profile.ring_style = *picked;
    note(profile.ring_style == canvas::RingStyle::Viewfinder ? "Focus brackets at the corners, with the text above."
                                                             : "The text travels around each opening.",
         kit::palette::text_secondary);
    kit::section("Ring text effect");
    if (const auto picked =
            segmented<canvas::RingEffect>("Ring text effect", ring_effect_options, profile.ring_effect))
        profile.ring_effect = *picked;
    const std::string size = percent(profile.ring_scale);
    kit::group([&](kit::Rows& rows) {
        rows.slider_with("Ring text size", std::nullopt, size,
                         [&] { return kit::slider_with(profile.ring_scale, 0.4f, 2.5f); });
        colour_row(rows, "Ring colour", profile.ring_color);
    });
    if (profile.ring_effect == canvas::RingEffect::Rainbow)
        note("Rainbow picks its own colours for the text.", kit::palette::text_secondary);
}

}  // namespace ui::pages
