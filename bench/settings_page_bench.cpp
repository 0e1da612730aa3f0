// One full headless pass (NewFrame to Render, no GPU) of each per-screen settings page on the
// kit's fonts, and one build of the 13 style previews: painting them with the real canvas and
// reading them back for the toolkit.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/imgui_harness.hpp"
#include "ui/kit/look.hpp"
#include "ui/pages.hpp"
#include "ui/previews.hpp"

namespace {

// The function-local static is built on the first call and then shared by the page benchmarks, so
// fonts and theme are installed once. page_pass calls this before its loop, which keeps that cost
// out of the timings.
testing_support::ImguiHarness& context() {
    static testing_support::ImguiHarness h(testing_support::ImguiHarness::Options{.width = 560, .height = 2400},
                                           [] {
                                               ui::kit::install_fonts();
                                               ui::kit::install_theme();
                                           });
    return h;
}

// A texture upload stand-in: the pixels are copied once, as a renderer would.
ui::previews::MakeTexture copying_maker(std::vector<std::uint32_t>& sink) {
    // The sink is captured by reference and must outlive the returned maker. Each call overwrites
    // the picture of the call before; a 200 x 100 picture, for example, resizes it to 20,000
    // pixels and copies 80,000 bytes. The span must hold at least w * h pixels, because the copy
    // length comes from the sink and not from the span.
    return [&sink](int w, int h, std::span<const std::uint32_t> bgra) -> core::Result<ui::previews::Texture> {
        sink.resize(std::size_t(w) * std::size_t(h));
        std::memcpy(sink.data(), bgra.data(), sink.size() * sizeof(std::uint32_t));
        return ui::previews::Texture{};
    };
}

// Profiles with everything each page can show turned on.
settings::Profile busy_profile() {
    settings::Profile p;
    p.border = canvas::Border::Solid;
    p.texts = {"NOT FOR YOU", "LOOK AWAY", "NOPE"};
    p.reverse = true;
    p.ring_texts = {"FOCUS HERE", "EYES UP"};
    p.ring_effect = canvas::RingEffect::Rainbow;
    p.filters.rainbow = true;
    p.filters.swirl = true;
    p.shape = shape::Shape::Circle;
    return p;
}

// Times whole passes of one page. The profile and previews are made once and handed to draw by
// reference, so whatever a page changes in them carries over to the next pass.
void page_pass(benchmark::State& state, const std::function<void(settings::Profile&, ui::previews::Previews&)>& draw) {
    auto& h = context();
    settings::Profile profile = busy_profile();
    // Declared before previews, whose maker refers to it, so that it is destroyed after them.
    std::vector<std::uint32_t> sink;
    ui::previews::Previews previews;
    previews.make_texture = copying_maker(sink);
    const auto frame = [&] { draw(profile, previews); };
    h.pass(frame);  // builds the previews once, as the first pass of the page does
    for (auto _ : state) benchmark::DoNotOptimize(h.pass(frame));
}

// Built once at namespace scope, so that the performance page's timing includes no construction of
// these strings.
const std::vector<std::string> right_now{
    "DELL U2720Q: tracking 30 fps, 7 scans a second at 42 ms, 1 box on screen",
    "Built-in display: tracking 24 fps, 4 scans a second at 80 ms, 0 boxes on screen",
};

void censor(benchmark::State& s) {
    page_pass(s, [](settings::Profile& p, ui::previews::Previews&) { ui::pages::censor(p, false); });
}
void look(benchmark::State& s) {
    page_pass(s, [](settings::Profile& p, ui::previews::Previews& v) { ui::pages::look(p, v); });
}
void border(benchmark::State& s) {
    page_pass(s, [](settings::Profile& p, ui::previews::Previews&) { ui::pages::border(p); });
}
void reverse(benchmark::State& s) {
    page_pass(s, [](settings::Profile& p, ui::previews::Previews&) {
        // Local to the lambda, so every pass starts from false, whatever the pass before left in
        // it.
        bool open = false;
        ui::pages::reverse(p, open);
    });
}
void filters(benchmark::State& s) {
    page_pass(s, [](settings::Profile& p, ui::previews::Previews&) { ui::pages::filters(p); });
}
void performance(benchmark::State& s) {
    page_pass(s, [](settings::Profile& p, ui::previews::Previews&) {
        ui::pages::performance(p, false, 1, 700u, right_now);
    });
}

// Needs no ImGui harness: it calls refresh directly, outside any pass.
void style_previews(benchmark::State& state) {
    std::vector<std::uint32_t> sink;
    for (auto _ : state) {
        // A new object each iteration, so that refresh finds no previews from the iteration before
        // and has to build them. The sink stays outside the loop and keeps its capacity, which
        // spares later copies the allocation.
        ui::previews::Previews previews;
        previews.make_texture = copying_maker(sink);
        ui::previews::refresh(previews, {224, 53, 111});
        benchmark::DoNotOptimize(previews.textures.data());
    }
}

// These macros register the benchmarks during static initialisation, before main runs.
BENCHMARK(censor)->Name("settings_page/censor")->Unit(benchmark::kMicrosecond);
BENCHMARK(look)->Name("settings_page/look")->Unit(benchmark::kMicrosecond);
BENCHMARK(border)->Name("settings_page/border")->Unit(benchmark::kMicrosecond);
BENCHMARK(reverse)->Name("settings_page/reverse")->Unit(benchmark::kMicrosecond);
BENCHMARK(filters)->Name("settings_page/filters")->Unit(benchmark::kMicrosecond);
BENCHMARK(performance)->Name("settings_page/performance")->Unit(benchmark::kMicrosecond);
BENCHMARK(style_previews)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
