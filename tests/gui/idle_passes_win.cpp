// Measures how often an idle settings-size window makes a pass: it opens, settles for a
// second, then counts its passes over 10 s while nothing changes and prints the rate. The
// window asks for a pass every 750 ms, as the settings window does; the goal is at most 1.5
// passes a second. A measuring program rather than a test: speed is not asserted.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <imgui.h>

#include "gui/window.hpp"

int main() {
    using namespace std::chrono_literals;
    auto made = gui::Window::create({});
    if (!made) {
        std::fprintf(stderr, "the window did not open: %s\n", made.error().text().c_str());
        return 1;
    }
    gui::Window& window = **made;
    std::atomic<std::uint64_t> start{0}, end{0};
    std::thread clock([&] {
        std::this_thread::sleep_for(1s);
        start = window.shell().passes();
        std::this_thread::sleep_for(10s);
        end = window.shell().passes();
        window.close();
    });
    auto ran = window.run([] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::Text("Nothing changes here.");
        ImGui::End();
        gui::repaint_after(750ms);
    });
    clock.join();
    if (!ran) {
        std::fprintf(stderr, "the window failed: %s\n", ran.error().text().c_str());
        return 1;
    }
    const double rate = static_cast<double>(end - start) / 10.0;
    std::printf("{\"idle_passes\": %llu, \"seconds\": 10, \"passes_per_second\": %.2f}\n",
                static_cast<unsigned long long>(end - start), rate);
    return 0;
}
