// One pass of a settings page, NewFrame to Render with no GPU, on one core: 30 items drawn by
// the widget kit (headline, captions, one-row texts, notes, a card of switch rows, buttons, a
// slider row, icons) against 30 of the toolkit's own stock widgets on the same fonts, its own
// baseline.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>

#include "support/imgui_harness.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/slider.hpp"
#include "ui/kit/text.hpp"

namespace {

using namespace ui::kit;

// Built once, on the first call, and shared by both benchmarks. Each benchmark calls it ahead of
// its loop, so loading the fonts and the theme is never timed, and both pages draw with the same
// fonts in the same 560 x 900 context.
testing_support::ImguiHarness& context() {
    static testing_support::ImguiHarness h(testing_support::ImguiHarness::Options{.width = 560, .height = 900},
                                           [] {
                                               install_fonts();
                                               install_theme();
                                           });
    return h;
}

// Both pages index this table as s * 2 + r, with s up to 2 and r up to 1, and again with i up to
// 5, so it must keep at least six entries.
const char* const titles[6] = {"Pixelate", "Black bar", "Scanlines", "Static", "Hazard stripes",
                               "Frosted glass with a longer name"};

// The page function runs again on every pass, so the switch and slider values are static and carry
// over from one pass to the next. The numbers in the trailing comments add up to 30 items and must
// stay level with stock_page for the two times to compare.
void kit_page() {
    static bool switches[6] = {true, false, true, false, true, false};
    static float value = 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::SetCursorPos(ImVec2(24, 16));
    ImGui::BeginGroup();
    label(headline("How it looks", 22));                                   // 1
    for (int s = 0; s < 3; ++s) {                                          // 3 captions
        section(s == 0 ? "Censor style" : s == 1 ? "Border" : "Text");
        for (int r = 0; r < 2; ++r) {                                      // 6 one-row texts
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // The text goes to the draw list at a screen position, so the Dummy below is what
            // reserves its 500 x 20 space and moves the layout on to the next row.
            paint(dl, at, line(titles[s * 2 + r], {15, Family::semibold}, palette::text, 180));
            ImGui::Dummy(ImVec2(500, 20));
        }
    }
    for (int i = 0; i < 4; ++i)                                            // 4 notes
        note_colored("Regions are covered as soon as they are found and stay covered while they move.",
                     palette::text_secondary);
    group([](Rows& rows) {                                                 // 6 switch rows
        for (int i = 0; i < 6; ++i) rows.toggle_if(true, titles[i], std::nullopt, switches[i]);
    });
    for (int i = 0; i < 3; ++i) button_sized(i == 2, "Restart to install", true, 40, 160);  // 3 buttons
    group([](Rows& rows) {                                                 // 1 slider row
        // The lambda captures nothing and can still reach value because value is static. The range
        // is the one the stock slider uses.
        rows.slider_with("Sensitivity", std::nullopt, "50%", [] { return slider_with(value, 0.1f, 1.0f); });
    });
    for (int i = 0; i < 6; ++i) {                                          // 6 icons
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // An icon fills 18 x 18 pixels inside a 24-pixel Dummy, which leaves 6 pixels of gap
        // before the item spacing.
        icon(dl, static_cast<Icon>(i), at, ImVec2(at.x + 18, at.y + 18), palette::quiet, 2.2f);
        ImGui::SameLine();
        ImGui::Dummy(ImVec2(24, 18));
        ImGui::SameLine();
    }
    // Ends the row that the last SameLine left open.
    ImGui::NewLine();
    ImGui::EndGroup();
}

void stock_page() {
    static bool checks[6] = {true, false, true, false, true, false};
    static float value = 0.5f;
    ImGui::SetCursorPos(ImVec2(24, 16));
    ImGui::BeginGroup();
    ImGui::TextUnformatted("How it looks");                                 // 1
    for (int s = 0; s < 3; ++s) {                                          // 3 captions
        ImGui::TextDisabled("%s", s == 0 ? "CENSOR STYLE" : s == 1 ? "BORDER" : "TEXT");
        for (int r = 0; r < 2; ++r) ImGui::Selectable(titles[s * 2 + r]);  // 6 rows
    }
    // The wrap position is measured from the window's left edge, not from the cursor at 24.
    // TextWrapped keeps a wrap position that is already set.
    ImGui::PushTextWrapPos(500);
    for (int i = 0; i < 4; ++i)                                            // 4 notes
        ImGui::TextWrapped("Regions are covered as soon as they are found and stay covered while they move.");
    ImGui::PopTextWrapPos();
    for (int i = 0; i < 6; ++i) ImGui::Checkbox(titles[i], &checks[i]);    // 6 switches
    // The count of 4 takes in the slider after the loop.
    for (int i = 0; i < 3; ++i) {                                          // 4 buttons
        // ImGui derives a widget's ID from its label, so the three equal labels need a pushed
        // index to stay apart.
        ImGui::PushID(i);
        ImGui::Button("Restart to install", ImVec2(160, 40));
        ImGui::PopID();
    }
    ImGui::SliderFloat("Sensitivity", &value, 0.1f, 1.0f);
    for (int i = 0; i < 6; ++i) {                                          // 6 arrows
        ImGui::PushID(i);
        // ImGuiDir has four directions, so indices 4 and 5 wrap round to 0 and 1.
        ImGui::ArrowButton("a", static_cast<ImGuiDir>(i % 4));
        ImGui::PopID();
        ImGui::SameLine();
    }
    ImGui::NewLine();
    ImGui::EndGroup();
}

// The pointer is put at the same spot for both benchmarks, before the timing starts. Each
// iteration is then one whole pass of the page.
void kit_page_ours(benchmark::State& state) {
    auto& h = context();
    h.move(ImVec2(200, 300));
    for (auto _ : state) benchmark::DoNotOptimize(h.pass(kit_page));
}

// This draws stock_page, not ImGui's own demo window.
void kit_page_imgui_demo(benchmark::State& state) {
    auto& h = context();
    h.move(ImVec2(200, 300));
    for (auto _ : state) benchmark::DoNotOptimize(h.pass(stock_page));
}

}  // namespace

BENCHMARK(kit_page_ours)->Name("kit_page/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(kit_page_imgui_demo)->Name("kit_page/imgui_demo")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
