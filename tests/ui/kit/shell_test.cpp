// The kit on the window shell's own pass driving and repaint schedule, over a scripted clock:
// a switch's slide brings its own passes, and the fonts follow the window's density.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/pass.hpp"
#include "gui/schedule.hpp"
#include "support/imgui_harness.hpp"
#include "ui/kit/kit_fixture.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/text.hpp"

namespace {

using namespace std::chrono_literals;
using gui::Clock;
using kit_test::KitHarness;

// The centre of the switch's white knob: the mean x of its white pixels in the right part of
// the row (the title is off-white and lies on the left).
float knob_x(const testing_support::Bitmap& b) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = b.width / 2; x < b.width; ++x)
            if (b.red(x, y) >= 0xFA && b.green(x, y) >= 0xFA && b.blue(x, y) >= 0xFA) {
                sum += x;
                ++n;
            }
    return n == 0 ? -1 : static_cast<float>(sum / n);
}

// The window loop on a scripted clock in 1 ms steps: a pass whenever the schedule has one
// due, with the toolkit's clock advanced by the time since the pass before.
struct Loop {
    explicit Loop(KitHarness& harness) : h(harness) {}
    KitHarness& h;
    gui::Shell shell;
    Clock::time_point now{};
    std::optional<Clock::time_point> last;
    std::vector<Clock::time_point> passes;
    std::vector<float> knob;  // where each pass drew the switch's knob

    template <typename Frame>
    void run_to(Clock::time_point end, Frame&& frame) {
        for (; now < end; now += 1ms) {
            if (!shell.schedule().due(now)) continue;
            h.set_delta_time(last ? std::chrono::duration<float>(now - *last).count() : 1.0f / 60);
            last = now;
            passes.push_back(now);
            shell.pass(now, [&] { testing_support::ImguiHarness::page(frame); });
            knob.push_back(knob_x(h.render()));
        }
    }
    std::size_t passes_from(Clock::time_point from) const {
        std::size_t n = 0;
        for (const auto t : passes) n += t >= from;
        return n;
    }
};

TEST(KitOnTheShell, ASwitchSlidesOnAPassEveryFrameUntilItEndsThenWaitsForInput) {
    KitHarness h(kit_test::options(320, 60));
    Loop loop(h);
    bool on = false;
    std::optional<Clock::time_point> flipped;
    auto frame = [&] {
        ui::kit::group([&](ui::kit::Rows& r) {
            if (r.toggle_if(true, "Blocking", std::nullopt, on)) flipped = loop.now;
        });
    };

    loop.shell.schedule().request();
    loop.run_to(Clock::time_point{} + 100ms, frame);
    ASSERT_EQ(loop.passes.size(), 1u);

    // A click on the row: the pointer goes down and up, each input to the window.
    h.move(ImVec2(160, 26));
    h.press();
    loop.shell.schedule().input();
    loop.run_to(Clock::time_point{} + 150ms, frame);
    h.release();
    loop.shell.schedule().input();
    loop.run_to(Clock::time_point{} + 3s, frame);
    ASSERT_TRUE(flipped.has_value()) << "the click did not reach the switch";
    EXPECT_TRUE(on);

    // From the flip to the end of the slide, no gap between passes is longer than a frame
    // (the loop's 1 ms steps round it up), the knob moves on in each, and the slide's last
    // pass shows it at its end.
    const auto frame_ms = std::chrono::ceil<std::chrono::milliseconds>(gui::frame_interval);
    const float off = loop.knob.front();
    std::size_t last = 0, between = 0;
    for (std::size_t i = 1; i < loop.passes.size(); ++i) {
        if (loop.passes[i] <= *flipped) continue;
        if (loop.passes[i] - loop.passes[i - 1] > frame_ms) break;
        EXPECT_GE(loop.knob[i], loop.knob[i - 1]) << "the knob went back";
        between += loop.knob[i] < off + 17.5f;
        last = i;
    }
    const Clock::time_point end = loop.passes[last];
    EXPECT_NEAR(loop.knob[last] - off, 18.0f, 0.5f) << "the knob's travel at the last pass of the slide, "
        << std::chrono::duration_cast<std::chrono::milliseconds>(end - *flipped).count() << " ms in";
    // The release came about 50 ms after the pass before it, and the slide counts that time as
    // moved (it measures from its last pass); the rest of its 200 ms is drawn frame by frame.
    EXPECT_GE(between, 5u) << "the knob jumped instead of sliding";
    EXPECT_LT(end - *flipped, 300ms) << "passes went on after the slide ended";
    EXPECT_EQ(loop.passes.back(), end) << "a pass came after the slide without input";
    EXPECT_EQ(loop.passes_from(end + 1ms), 0u);

    // Input wakes it again for its usual two passes, and nothing moves on its own.
    const auto quiet = loop.now;
    loop.shell.schedule().input();
    loop.run_to(quiet + 2s, frame);
    EXPECT_EQ(loop.passes_from(quiet), 2u);
}

// A frame with the kit's texts and shapes: a card of rows, a headline and a note.
void sample() {
    bool on = true;
    ui::kit::group([&](ui::kit::Rows& r) {
        r.toggle_if(true, "Blocking", "Pictures are covered as they appear", on);
        r.nav("Sound", "Off");
    });
    ui::kit::label(ui::kit::headline("Sound", 22));
    ui::kit::note_colored("Text goes soft when its fonts are drawn for another density.", ui::kit::palette::caption);
}

// What a frame draws, with the atlas's texture left out (each context has its own).
struct Drawn {
    std::vector<float> vertices;  // x, y, u, v, colour of each vertex in turn
    std::vector<unsigned> indices;
    std::vector<float> clips;
    bool operator==(const Drawn&) const = default;
};

Drawn drawn(const ImDrawData& data) {
    Drawn d;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        for (const ImDrawVert& v : list.VtxBuffer)
            d.vertices.insert(d.vertices.end(), {v.pos.x, v.pos.y, v.uv.x, v.uv.y, static_cast<float>(v.col)});
        for (const ImDrawIdx index : list.IdxBuffer) d.indices.push_back(index);
        for (const ImDrawCmd& c : list.CmdBuffer)
            d.clips.insert(d.clips.end(), {c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w,
                                           static_cast<float>(c.ElemCount)});
    }
    return d;
}

float body_pixels() { return ui::kit::scaled_font(ui::kit::styles::body).font->ConfigData->SizePixels; }

// Fonts installed by the shell, as the window has them, and three passes of the sample.
Drawn three_passes(gui::Shell& shell) {
    for (int i = 0; i < 2; ++i) shell.pass(Clock::time_point{}, [] { testing_support::ImguiHarness::page(sample); });
    return drawn(*shell.pass(Clock::time_point{}, [] { testing_support::ImguiHarness::page(sample); }));
}

TEST(KitOnTheShell, ANewDensityRasterisesTheFontsAgainAndChangesNothingElse) {
    const auto install = [](float ppp) { ui::kit::install_fonts(ppp); };
    // Drawn on a monitor with a scale of 2 from the start.
    KitHarness sharp(kit_test::options(360, 240, 2.0f), kit_test::Atlas::own);
    gui::Shell sharp_shell;
    sharp_shell.set_fonts(install);
    sharp_shell.fit_fonts();
    const Drawn at_two = three_passes(sharp_shell);

    // Opened at 1, then moved to that monitor.
    KitHarness moved(kit_test::options(360, 240, 1.0f), kit_test::Atlas::own);
    gui::Shell shell;
    shell.set_fonts(install);
    shell.fit_fonts();
    const Drawn at_one = three_passes(shell);
    EXPECT_EQ(body_pixels(), 15.0f);
    EXPECT_FALSE(shell.fit_fonts()) << "the same density rasterised the fonts again";
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(2, 2);
    EXPECT_TRUE(shell.fit_fonts());
    EXPECT_EQ(body_pixels(), 30.0f);
    EXPECT_FALSE(shell.fit_fonts());
    const Drawn after = three_passes(shell);
    EXPECT_NE(after, at_one);
    EXPECT_TRUE(after == at_two) << "the moved window does not draw what one opened there draws";
}

}  // namespace
