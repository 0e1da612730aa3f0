// The kit in the real window under Wine: the widgets' gallery as the window draws it (read
// back from the swap chain into kit_png/ with a "_window" suffix, for a person to look at),
// the focused looks of a switch row, a slider, a button and a chip reached by Tab keys posted
// to the window, and a kit switch as a reader on another thread finds it in the window's UI
// Automation tree, and the fonts as they follow a change of the monitor's scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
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
std::unique_ptr<gui::Window> open(ImVec2 size, bool active = false) {
    gui::WindowOptions o;
    o.width = size.x;
    o.height = size.y;
    o.min_width = 100;
    o.min_height = 100;
    o.keep_frames = true;
    o.active = active;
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
        // Keyboard navigation runs through the margin as through the settings window's page.
        ImGui::BeginChild("margin", ImVec2(size.x - 48, size.y - 48), false, ImGuiWindowFlags_NavFlattened);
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

// The focused control of a frame, by the record of the pass that drew it.
struct Focus {
    gui::access::Role role;
    std::string label;
    gui::Area rect;
};

TEST(KitWindow, TabShowsEachControlsFocusedLook) {
    within("the focused looks in the window", [] {
        struct Target {
            const char* picture;
            gui::access::Role role;
            const char* label;  // none for the slider, which its row names
            bool knob;          // the look is the pressed knob, not the selection outline
        };
        using gui::access::Role;
        const Target targets[] = {{"widgets_focus_switch", Role::checkbox, "Start with Windows", false},
                                  {"widgets_focus_slider", Role::slider, nullptr, true},
                                  {"widgets_focus_button", Role::button, "Restart to install", false},
                                  {"widgets_focus_chip", Role::radio_button, "Border: None", false}};
        constexpr int passes_a_target = 8;
        // Active, as a window that takes key strokes is: the toolkit drops the keys held when
        // its window loses the focus.
        auto w = open(ImVec2(560, 420), true);
        const HWND hwnd = static_cast<HWND>(w->native_handle());
        int passes = 0;
        std::vector<gui::Image> frames;
        std::vector<std::optional<Focus>> focus;
        auto ran = w->run([&] {
            // A Tab stroke at the start of each target's passes; the frame and record of the
            // pass before the next stroke show where the focus went.
            if (passes > 0 && passes % passes_a_target == 0) {
                if (w->last_frame()) frames.push_back(*w->last_frame());
                std::optional<Focus> found;
                for (const auto& n : *w->shell().record().published())
                    if (n.events.focused) found = Focus{n.role, n.label, n.rect};
                focus.push_back(found);
            }
            const std::size_t target = static_cast<std::size_t>(passes / passes_a_target);
            if (target == std::size(targets)) {
                w->close();
                return;
            }
            if (passes++ % passes_a_target == 2) {
                PostMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0x000F0001);
                PostMessageW(hwnd, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
            }
            page_window(kit_gallery::focus_page);
            gui::animating();
        });
        ASSERT_TRUE(ran) << ran.error().text();
        ASSERT_EQ(frames.size(), std::size(targets));
        ASSERT_EQ(focus.size(), std::size(targets));
        const float s = w->pixels_per_point();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Target& t = targets[i];
            check_and_save(frames[i], t.picture);
            ASSERT_TRUE(focus[i]) << t.picture << ": nothing shows the focus";
            EXPECT_EQ(focus[i]->role, t.role) << t.picture;
            if (t.label != nullptr) {
                EXPECT_EQ(focus[i]->label, t.label) << t.picture;
            }
            const testing_support::Bitmap b{frames[i].width, frames[i].height, frames[i].pixels};
            const gui::Area& r = focus[i]->rect;
            const float mid = (r.top + r.bottom) / 2;
            // The knob of a slider at its minimum sits a knob radius (12.8) in from its left; the
            // selection outline runs along a control's top edge.
            const float x = t.knob ? r.left + 12.8f : (r.left + r.right) / 2;
            const float y = t.knob ? mid + 6 : r.top + 0.5f;
            const int px = static_cast<int>(x * s), py = static_cast<int>(y * s);
            // The same place in the frame of the next target, where this control has no focus.
            const testing_support::Bitmap other{frames[(i + 1) % frames.size()].width, frames[(i + 1) % frames.size()].height,
                                                frames[(i + 1) % frames.size()].pixels};
            const auto brightness = [](const testing_support::Bitmap& m, int bx, int by) {
                return m.red(bx, by) + m.green(bx, by) + m.blue(bx, by);
            };
            if (t.knob) {
                EXPECT_NEAR(b.red(px, py), 0xEC, 24) << t.picture << ": the focused knob is #EC346E";
                EXPECT_NEAR(b.green(px, py), 0x34, 24) << t.picture;
                EXPECT_LT(other.red(px, py), 0x80) << t.picture << ": and not without the focus";
            } else {
                // #F2F2F5 on a dark control: much brighter than the control's edge without focus.
                EXPECT_GT(brightness(b, px, py), brightness(other, px, py) + 90) << t.picture << " at " << px << ", " << py;
            }
        }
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

// The left and right ends of the lit pixels of a frame (the text on the background).
std::pair<int, int> lit_span(const gui::Image& image) {
    testing_support::Bitmap b{image.width, image.height, image.pixels};
    int left = b.width, right = -1;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (kit_test::lit(b, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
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
        const auto [left0, right0] = lit_span(seen[0].frame);
        const auto [left1, right1] = lit_span(seen[1].frame);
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
