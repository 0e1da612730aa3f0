// Every widget with input that is no use: no room at all, empty and very long texts, extreme
// pixel densities. Nothing may crash, assert or leave the caller's values changed.
#include "ui/kit/buttons.hpp"
#include "ui/kit/dialogs.hpp"
#include "ui/kit/kit_fixture.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/slider.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace ui::kit;

// The caller's side of the widgets: each field is bound by reference to a control in every_widget.
// The pointer may legitimately work the toggle or the sliders, so the test compares only colour
// and text with these starting values.
struct Values {
    bool on = true;
    float f = 0.5f;
    std::uint32_t u = 7;
    std::string text = "kept";
    std::array<std::uint8_t, 3> colour{10, 20, 30};
};

// Draws each control once with one text in every role, so an empty or huge string reaches them
// all. It has to run inside an open ImGui window, and the controls' results are ignored.
void every_widget(Values& v, std::string_view text) {
    // The first and last options are equal and the middle one is empty, so labels alone cannot
    // tell them apart.
    const std::array<std::string_view, 3> options{text, "", text};
    button_sized(false, text, true, 0, -5);
    button_sized(true, text, false, -10, 0);
    link(text);
    // Index 7 is past the end of the three options.
    chips(text, options, 7);
    segmented(text, options, 1, true);
    // No options at all, and nothing selected.
    segmented(text, {}, std::nullopt, false);
    window_button(ImVec2(5, 5), ImVec2(1, 1), 9, text, true);
    group([&](Rows& r) {
        r.toggle_if(true, text, text, v.on);
        r.nav(text, text);
        r.slider_with(text, text, text, [&] { return slider_with(v.f, 0.0f, 1.0f); });
        r.slider_with(text, std::nullopt, text, [&] { return slider_with(v.u, 1u, 12u, true); });
        // The limit of 0 is shorter than the four characters already held; they must not be
        // trimmed to fit.
        r.text_input(text, v.text, text, 0);
        r.color(text, v.colour);
    });
    notice_card(200, rgb(0x3CC97C), text, text, text, true);
    page_header(text);
}

TEST(WidgetsBadInput, NoRoomEmptyAndLongTexts) {
    std::string long_text;
    // 400 * 5 = 2000 characters. The cases hold views into this string, so it must be complete
    // before they are built and outlive them.
    for (int i = 0; i < 400; ++i) long_text += "word ";
    struct Case {
        const char* name;
        float width, height, ppp;
        ImVec2 child;
        std::string_view text;
    };
    const Case cases[] = {
        {"tiny display", 1, 1, 1, ImVec2(1, 1), "A"},
        {"zero-width region", 640, 480, 1, ImVec2(0.5f, 300), "Text"},
        {"empty texts", 640, 480, 1, ImVec2(0, 0), ""},
        {"very long texts", 640, 480, 1, ImVec2(0, 0), long_text},
        {"half a pixel per point", 640, 480, 0.5f, ImVec2(0, 0), "Text"},
        {"four pixels per point", 320, 240, 4, ImVec2(0, 0), "Text"},
    };
    for (const auto& c : cases) {
        kit_test::KitHarness h(kit_test::options(c.width, c.height, c.ppp));
        // As the window's renderer does: draw lists past 65,536 vertices go on in new commands.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        Values v;
        const auto body = [&] {
            // ImGui reads a size of 0 as the room that is left, so only the cases with other sizes
            // squeeze the widgets. EndChild is due whatever BeginChild returns.
            ImGui::BeginChild("room", c.child);
            every_widget(v, c.text);
            ImGui::EndChild();
        };
        // At each spot one pass hovers, one presses and one releases; v carries over, so effects
        // add up.
        for (const ImVec2 p : {ImVec2(0, 0), ImVec2(c.width / 2, c.height / 2), ImVec2(c.width - 1, 20)}) {
            h.move(p);
            h.pass(body);
            h.press();
            h.pass(body);
            h.release();
            h.pass(body);
        }
        (void)h.render();
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(v.colour, (std::array<std::uint8_t, 3>{10, 20, 30})) << c.name;
        EXPECT_EQ(v.text, "kept") << c.name << ": an entry of no characters refuses typing but keeps its text";
    }
}

// The long paragraph has no spaces, so it can only wrap inside the word.
TEST(WidgetsBadInput, ConfirmWithEmptyAndLongTexts) {
    std::string long_text(5000, 'x');
    const std::array<std::string_view, 3> paragraphs{"", long_text, ""};
    kit_test::KitHarness h;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    std::uint8_t result = confirm_open;
    // Nothing is pressed in these passes, so the dialog must still report itself open after the
    // last one.
    for (int i = 0; i < 4; ++i) h.pass([&] { result = confirm("", long_text, paragraphs, ""); });
    (void)h.render();
    EXPECT_EQ(result, confirm_open);
}

}  // namespace
