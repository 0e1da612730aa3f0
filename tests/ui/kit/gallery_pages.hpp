// The pages of the widgets' gallery, every kit control in its states, drawn by the headless
// gallery and by the real window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/kit/buttons.hpp"
#include "ui/kit/dialogs.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/slider.hpp"
#include "ui/kit/text.hpp"

namespace kit_gallery {

using namespace ui::kit;

// The options live at namespace scope, so the views passed to the controls stay valid from pass to
// pass; inline gives all files that include this header one shared array.
inline const std::array<std::string_view, 3> speeds{"Slow", "Normal", "Fast"};
inline const std::array<std::string_view, 5> borders{"None", "Solid", "Dashed", "Hazard stripes", "Torn paper"};

// Nothing here keeps a result: the selected index of each control is a constant, so a click leaves
// the selection as it is and the page looks the same in every pass.
inline void buttons_page() {
    button_sized(false, "Restart to install", true, 44, 0);
    ImGui::SameLine();
    button_sized(true, "Cancel", true, 44, 0);
    ImGui::SameLine();
    button_sized(false, "Disabled", false, 44, 0);
    ImGui::SameLine();
    button_sized(true, "Disabled", false, 44, 0);
    button_sized(false, "Hovered", true, 44, 160);
    link("Open the logs folder");
    section("Border");
    chips("Border", borders, 1);
    section("Speed");
    segmented("Speed", speeds, 1, true);
    segmented("Speed, disabled", speeds, 2, false);
    // The first label is longer than its segment on purpose, to show how the text is cut.
    const std::array<std::string_view, 2> long_options{"A label much too long for its segment, so it ends in an ellipsis", "Short"};
    segmented("Long", long_options, 0, true);
    // The window buttons are placed by their corners, not by the layout: two of 46 by 32 side by
    // side from the cursor. The Dummy then reserves the 92 by 32 they cover, so that whatever
    // follows starts below them.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    window_button(at, ImVec2(at.x + 46, at.y + 32), 6, "Minimise", false);
    window_button(ImVec2(at.x + 46, at.y), ImVec2(at.x + 92, at.y + 32), 7, "Close to the tray", true);
    ImGui::Dummy(ImVec2(92, 32));
}

inline void rows_page() {
    // Static, because the page function runs again in every pass while the rows edit these values
    // by reference. Plain locals would lose each change at the end of the pass. The dialog page
    // calls this function too and so shows the same values.
    static bool on = true, off = false, disabled_on = true;
    static float sensitivity = 0.6f;
    static std::uint32_t block = 24;
    static std::string empty, filled = "CENSORED";
    static std::array<std::uint8_t, 3> colour{236, 52, 110};
    group([&](Rows& r) {
        r.toggle_if(true, "Start with Windows", std::nullopt, on);
        r.toggle_if(true, "Sound", "Plays the chosen sound while something is covered.", off);
        // The value is on although the switch is disabled, which shows the disabled look in its on
        // position.
        r.toggle_if(false, "Use the graphics card", "Not available on this computer.", disabled_on);
        r.nav("Style", "Pixelate, with a value text far too long for the row, so that it is cut");
        // The value text is a literal that matches the starting 0.6; it does not follow the slider
        // when someone moves it.
        r.slider_with("Sensitivity", "Lower finds more, higher finds less.", "60%",
                      [&] { return slider_with(sensitivity, 0.1f, 1.0f); });
        // The bounds are unsigned like block itself, so this row shows the slider on whole
        // numbers, whereas the one above works on a float.
        r.slider_with("Block size", std::nullopt, "24 px", [&] { return slider_with(block, 6u, 160u, true); });
        r.text_input("Label", empty, "Type a label", 40);
        r.text_input("Label", filled, "Type a label", 40);
        r.color("Block colour", colour);
    });
}

inline void notices_page() {
    ImGui::SetCursorPosX(10);  // the back button reaches 10 into the page margin
    page_header("How it looks");
    notice_card(5, rgb(0x3CC97C), "Update available", "Version 1.0.13 is ready to install.", "Restart to install", true);
    ImGui::Dummy(ImVec2(0, 8));
    // The last argument disables the action, so the page shows both states of the card's button.
    notice_card(3, rgb(0xF0A03C), "A display could not be censored",
                "Its capture stopped; the program tries again every few seconds.", "Details", false);
}

// The controls whose keyboard focus the gallery shows, in their Tab order: a switch row, a
// slider row, a button and a chip.
inline void focus_page() {
    // Separate from the values of the rows page. The sensitivity starts at 0.1, the lower end of
    // its range, so the slider is shown at its start.
    static bool on = false;
    static float sensitivity = 0.1f;
    group([&](Rows& r) {
        r.toggle_if(true, "Start with Windows", std::nullopt, on);
        r.slider_with("Sensitivity", std::nullopt, "10%", [&] { return slider_with(sensitivity, 0.1f, 1.0f); });
    });
    ImGui::Dummy(ImVec2(0, 8));
    button_sized(false, "Restart to install", true, 44, 0);
    chips("Border", borders, 1);
}

inline void dialog_page() {
    // The rows come first, so that the dialog has a filled page to darken.
    rows_page();
    const std::array<std::string_view, 2> paragraphs{
        "Every setting goes back to how it was when the program was installed.",
        "Your own label texts are removed too."};
    // The answer is dropped and confirm is called in every pass, as the page exists only to show
    // the dialog.
    confirm("confirm-reset", "Reset all settings?", paragraphs, "Reset");
}

}  // namespace kit_gallery
