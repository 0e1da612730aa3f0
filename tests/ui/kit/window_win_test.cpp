// The kit in the real window under Wine: the widgets' gallery as the window draws it (read
// back from the swap chain into kit_png/ with a "_window" suffix, for a person to look at),
// a kit switch as a reader on another thread finds it in the window's UI Automation tree, and
// the fonts as they follow a change of the monitor's scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/win.hpp"
#include "gui/window.hpp"
#include "support/bounded.hpp"
#include "support/uia_reader_win.hpp"
#include "ui/kit/gallery_pages.hpp"
#include "ui/kit/kit_fixture.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/text.hpp"

#include <imgui.h>

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::within;

// A window of `size` points with the kit's fonts and theme, as the settings window has them.
std::unique_ptr<gui::Window> open(ImVec2 size) {
    gui::WindowOptions o;
    o.width = size.x;
    o.height = size.y;
    o.min_width = 100;
    o.min_height = 100;
    o.keep_frames = true;
    o.active = false;
    o.fonts = [](float ppp) { ui::kit::install_fonts(ppp); };
    auto made = gui::Window::create(std::move(o));
    if (!made) throw std::runtime_error(made.error().text());
    ImGui::SetCurrentContext((*made)->context());
    ui::kit::install_theme();
    return std::move(*made);
}

void page_window(const std::function<void()>& page) {
    testing_support::ImguiHarness::page([&] {
        // The background the kit's pages lie on, and a page margin of 24 on every side.
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), size, IM_COL32(0x11, 0x11, 0x17, 0xFF));
        ImGui::SetCursorScreenPos(ImVec2(24, 24));
        ImGui::BeginChild("margin", ImVec2(size.x - 48, size.y - 48));
        page();
        ImGui::EndChild();
    });
}

void check_and_save(const gui::Image& image, const std::string& name) {
    testing_support::Bitmap b{image.width, image.height, image.pixels};
    int lit = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) lit += kit_test::lit(b, x, y);
    EXPECT_GT(lit, b.width * b.height / 50) << name << " is nearly empty";
    EXPECT_TRUE(testing_support::save_png(b, PIXELSHROUD_KIT_PNG_DIR, name + "_window")) << name;
}

TEST(KitWindow, DrawsTheWidgetsGallery) {
    // One window for every page (its fonts take long to build under Wine); each page is drawn
    // a few passes (the toolkit lays new popups out in their first pass) and its last frame
    // saved.
    within("the gallery in the window", [] {
        using namespace kit_gallery;
        struct Page {
            const char* name;
            void (*draw)();
        };
        const Page pages[] = {{"widgets_buttons", buttons_page},
                              {"widgets_rows", rows_page},
                              {"widgets_notices", notices_page},
                              {"widgets_dialog", dialog_page}};
        constexpr int passes_a_page = 4;
        auto w = open(ImVec2(640, 720));
        int passes = 0;
        std::vector<gui::Image> frames;
        auto ran = w->run([&] {
            // The frame drawn by the previous pass is the last one of a page.
            if (passes > 0 && passes % passes_a_page == 0 && w->last_frame()) frames.push_back(*w->last_frame());
            const std::size_t page = static_cast<std::size_t>(passes++ / passes_a_page);
            if (page == std::size(pages)) {
                w->close();
                return;
            }
            page_window(pages[page].draw);
            gui::animating();
        });
        ASSERT_TRUE(ran) << ran.error().text();
        ASSERT_EQ(frames.size(), std::size(pages));
        for (std::size_t i = 0; i < frames.size(); ++i) check_and_save(frames[i], pages[i].name);
    }, 90s);
}

TEST(KitWindow, ASwitchIsReadFromTheWindowsTree) {
    within("the kit's switch in the accessible window", [] {
        testing_support::UiaReader reader;
        ASSERT_TRUE(reader.ready());
        auto w = open(ImVec2(560, 300));
        HWND hwnd = static_cast<HWND>(w->native_handle());
        std::atomic<bool> done{false};
        std::string name;
        double type = 0, toggled = -1, enabled = -1;
        std::thread other([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            eventually([&] { return w->shell().passes() > 0; });
            testing_support::UiaNode root = nullptr;
            if (SUCCEEDED(reader.from_handle(hwnd, &root)) && root != nullptr) {
                if (testing_support::UiaNode n = reader.go(root, 3); n != nullptr) {
                    name = reader.text(n, UIA_NamePropertyId);
                    type = reader.number(n, UIA_ControlTypePropertyId);
                    // Wine's client functions do not read the toggle pattern's property
                    // (AccessProvider tests the pattern itself); its state comes from the
                    // record the tree serves, read on this thread as the provider reads it.
                    const auto tree = w->shell().record().published();
                    for (const auto& node : *tree)
                        if (node.label == name && node.state.checked) toggled = *node.state.checked ? 1 : 0;
                    enabled = reader.number(n, UIA_IsEnabledPropertyId);
                    reader.release(n);
                }
                reader.release(root);
            }
            CoUninitialize();
            done = true;
            w->request_repaint();
        });
        bool sound = true;
        auto ran = w->run([&] {
            page_window([&] {
                ui::kit::group([&](ui::kit::Rows& r) { r.toggle_if(true, "Sound", std::nullopt, sound); });
            });
            gui::repaint_after(50ms);  // keeps the window answering while the reader reads
            if (done) w->close();
        });
        other.join();
        ASSERT_TRUE(ran);
        EXPECT_EQ(name, "Sound");
        EXPECT_EQ(type, 50002);  // checkbox
        EXPECT_EQ(toggled, 1);   // on
        EXPECT_EQ(enabled, 1);
    }, 60s);
}

// Moved to a monitor of twice the scale, the window draws its text from fonts rasterised
// for the new density; before and after, the atlas's pixels are not kept once uploaded.
TEST(KitWindow, FontsFollowTheMonitorsScaleAndKeepNoPixelsInMemory) {
    within("the window changing its density", [] {
        auto w = open(ImVec2(320, 140));
        HWND hwnd = static_cast<HWND>(w->native_handle());
        const float ppp = w->pixels_per_point();
        struct Seen {
            gui::Image frame;
            float body_pixels = 0;
            bool pixels_kept = true;
        };
        std::vector<Seen> seen;
        RECT suggested{};
        int passes = 0, passes_at_new_density = 0;
        auto ran = w->run([&] {
            ++passes;
            const bool moved = w->pixels_per_point() != ppp;
            if ((passes == 4 && !moved) || (moved && ++passes_at_new_density == 4)) {
                const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
                seen.push_back({w->last_frame().value_or(gui::Image{}),
                                ui::kit::scaled_font(ui::kit::styles::body).font->ConfigData->SizePixels,
                                atlas.TexPixelsAlpha8 != nullptr || atlas.TexPixelsRGBA32 != nullptr});
                if (moved) w->close();
                // The system's message when the window reaches a monitor with another scale:
                // the new density, and the window's rectangle there.
                GetWindowRect(hwnd, &suggested);
                suggested.right = suggested.left + 2 * (suggested.right - suggested.left);
                suggested.bottom = suggested.top + 2 * (suggested.bottom - suggested.top);
                const auto dpi = static_cast<WORD>(std::lround(ppp * 96) * 2);
                if (!moved) PostMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
            }
            page_window([] {
                ui::kit::label(ui::kit::headline("Pixelshroud", 22));
                ui::kit::note_colored("Sharp at every scale.", ui::kit::palette::text_secondary);
            });
            if (passes > 400) w->close();
            gui::animating();
        });
        ASSERT_TRUE(ran) << ran.error().text();
        ASSERT_EQ(seen.size(), 2u) << "the window did not take the new density";
        EXPECT_EQ(seen[0].body_pixels, 15 * ppp);
        EXPECT_EQ(seen[1].body_pixels, 30 * ppp) << "the fonts were not rasterised for the new density";
        EXPECT_FALSE(seen[0].pixels_kept);
        EXPECT_FALSE(seen[1].pixels_kept);
        // The text is drawn at twice the pixels, from the page margin on.
        const gui::Image& f0 = seen[0].frame;
        const gui::Image& f1 = seen[1].frame;
        const auto [left0, right0] = kit_test::lit_span({f0.width, f0.height, f0.pixels});
        const auto [left1, right1] = kit_test::lit_span({f1.width, f1.height, f1.pixels});
        ASSERT_GT(right0, left0) << "no text before the change";
        EXPECT_NEAR(left1, 2 * left0, 3);
        EXPECT_NEAR(right1 - left1, 2 * (right0 - left0), 6);
        for (const auto& [i, name] : {std::pair{0, "density_before"}, std::pair{1, "density_after"}}) {
            const gui::Image& f = seen[static_cast<std::size_t>(i)].frame;
            EXPECT_TRUE(testing_support::save_png({f.width, f.height, f.pixels}, PIXELSHROUD_KIT_PNG_DIR,
                                                  std::string(name) + "_window"));
        }
    }, 60s);
}

}  // namespace
