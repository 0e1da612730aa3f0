// The real window under Wine: it opens at a sane size, draws (read back from the swap chain
// and written as PNGs to gui_png/), passes only when asked, answers the system's hit test from
// the caller's areas, reports a lost device once, and serves its accessibility tree to a
// reader on another thread.
//
// A lost device cannot be provoked on purpose: the window's device-result seam turns a real
// Present's or ResizeBuffers' success into DXGI_ERROR_DEVICE_REMOVED or _RESET.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "gui/access_win.hpp"
#include "gui/cursor.hpp"
#include "gui/window.hpp"
#include "support/bounded.hpp"
#include "support/keys_win.hpp"
#include "support/png.hpp"
#include "support/uia_reader_win.hpp"

#include <dxgi.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <ole2.h>
#include <uiautomationclient.h>

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::within;

void save_png(const gui::Image& image, const std::string& name) {
    EXPECT_TRUE(testing_support::write_png(PIXELSHROUD_PNG_DIR, name, image.width, image.height, image.pixels)) << name;
}

std::uint32_t at(const gui::Image& image, int x, int y) {
    return image.pixels[static_cast<std::size_t>(y) * image.width + x] | 0xFF000000u;
}

RECT client_rect(const gui::Window& w) {
    RECT r{};
    GetClientRect(static_cast<HWND>(w.native_handle()), &r);
    return r;
}

std::unique_ptr<gui::Window> open(gui::WindowOptions options) {
    auto made = gui::Window::create(std::move(options));
    if (!made) throw std::runtime_error(made.error().text());
    return std::move(*made);
}

gui::WindowOptions small() {
    gui::WindowOptions o;
    o.width = 320;
    o.height = 240;
    o.min_width = 100;
    o.min_height = 100;
    o.keep_frames = true;
    return o;
}

ImU32 colour(std::uint32_t rgb) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF);
}

TEST(Window, DrawsWhatThePassPaints) {
    within("the drawing window", [] {
        auto w = open(small());
        const float ppp = w->pixels_per_point();
        EXPECT_GE(ppp, 0.5f);
        EXPECT_LE(ppp, 4.0f);
        gui::Texture texture;
        std::vector<std::uint32_t> teal(16, 0xFF20B0A0u);
        auto made = w->texture(4, 4, teal);
        ASSERT_TRUE(made) << made.error().text();
        texture = std::move(*made);
        int passes = 0;
        RECT client{};
        auto ran = w->run([&] {
            client = client_rect(*w);
            ImDrawList* draw = ImGui::GetBackgroundDrawList();
            draw->AddRectFilled(ImVec2(0, 0), ImVec2(4000, 4000), colour(0x111117));
            draw->AddRectFilled(ImVec2(20, 20), ImVec2(120, 70), colour(0xEC346E));
            draw->AddImage(texture.id(), ImVec2(150, 20), ImVec2(190, 60));
            ImGui::SetNextWindowPos(ImVec2(20, 100));
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
            ImGui::Text("Pixelshroud");
            ImGui::Button("Close to the tray");
            ImGui::End();
            gui::animating();
            if (++passes == 3) w->close();  // the toolkit sizes its panel on the second pass
        });
        ASSERT_TRUE(ran) << ran.error().text();
        ASSERT_TRUE(w->last_frame().has_value());
        const gui::Image& image = *w->last_frame();
        EXPECT_EQ(image.width, client.right);
        EXPECT_EQ(image.height, client.bottom);
        save_png(image, "window");
        EXPECT_EQ(at(image, 60, 45), 0xFFEC346Eu);
        EXPECT_EQ(at(image, 170, 40), 0xFF20B0A0u);
        EXPECT_EQ(at(image, 300, 10), 0xFF111117u);
        EXPECT_EQ(at(image, 10, 90), 0xFF111117u);
    });
}

struct Size {
    const char* name;
    float width, height, min_width, min_height;
    int least_width, least_height;  // points
};

class WindowSize : public testing::TestWithParam<Size> {};

TEST_P(WindowSize, OpensNoSmallerThanItsMinimum) {
    within("the sized window", [] {
        const Size& s = GetParam();
        gui::WindowOptions o;
        o.width = s.width;
        o.height = s.height;
        o.min_width = s.min_width;
        o.min_height = s.min_height;
        o.visible = false;
        auto w = open(o);
        const RECT r = client_rect(*w);
        const float ppp = w->pixels_per_point();
        EXPECT_GE(r.right, static_cast<LONG>(std::floor(s.least_width * ppp)));
        EXPECT_GE(r.bottom, static_cast<LONG>(std::floor(s.least_height * ppp)));
        // The system's minimum track size is the minimum in pixels.
        MINMAXINFO info{};
        SendMessageW(static_cast<HWND>(w->native_handle()), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMinTrackSize.x, static_cast<LONG>(std::ceil(std::max(s.min_width, 1.0f) * ppp)));
        EXPECT_EQ(info.ptMinTrackSize.y, static_cast<LONG>(std::ceil(std::max(s.min_height, 1.0f) * ppp)));
        w->close();
        ASSERT_TRUE(w->run([] {}));
    });
}

INSTANTIATE_TEST_SUITE_P(
    All, WindowSize,
    testing::Values(Size{"zero", 0, 0, 460, 520, 460, 520}, Size{"negative", -50, -80, 460, 520, 460, 520},
                    Size{"not_a_number", std::nanf(""), std::nanf(""), 200, 150, 200, 150},
                    Size{"minimum_below_one", 0, -1, -5, 0, 1, 1}, Size{"usual", 560, 860, 460, 520, 560, 860}),
    [](const testing::TestParamInfo<Size>& info) { return std::string(info.param.name); });

// Waits on another thread until the window has made no pass for 300 ms; false when it kept
// passing for the whole wait limit.
bool settled(const gui::Window& w) {
    std::uint64_t seen = w.shell().passes();
    return eventually([&] {
        std::this_thread::sleep_for(300ms);
        const std::uint64_t now = w.shell().passes();
        return std::exchange(seen, now) == now && now > 0;
    });
}

TEST(Window, ShowsTheCursorTheToolkitAsksFor) {
    within("the cursor window", [] {
        gui::WindowOptions o = small();
        o.visible = false;
        auto w = open(o);
        std::atomic<bool> asked{false};
        HCURSOR shown = nullptr;
        bool quiet = false;
        std::thread asker([&] {
            // Once the passes of the window's opening are over, one pass asks for the hand,
            // as a link does when the pointer comes to rest on it; nothing else happens.
            quiet = settled(*w);
            asked = true;
            w->request_repaint();
            quiet = settled(*w) && quiet;
            w->close();
        });
        auto ran = w->run([&] {
            shown = GetCursor();
            if (asked) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        });
        asker.join();
        ASSERT_TRUE(ran);
        EXPECT_TRUE(quiet);
        EXPECT_EQ(shown, LoadCursorW(nullptr, IDC_HAND));
    });
}

TEST(Window, PassesOnlyWhenAsked) {
    within("the idle window", [] {
        // Hidden, so that no other program's window (tests run side by side) sends it focus or
        // pointer messages, which are input and rightly make passes.
        gui::WindowOptions o = small();
        o.visible = false;
        auto w = open(o);
        // A tick far away: any pass while idle would be a pass nobody asked for.
        std::atomic<bool> done{false};
        std::uint64_t idle_passes = 0, after_request = 0;
        bool quiet = false;
        std::thread asker([&] {
            // The window settles once the messages of its opening have been handled.
            quiet = settled(*w);
            idle_passes = w->shell().passes();
            std::this_thread::sleep_for(1s);
            idle_passes = w->shell().passes() - idle_passes;
            const std::uint64_t before = w->shell().passes();
            w->request_repaint();
            eventually([&] { return w->shell().passes() > before; });
            std::this_thread::sleep_for(300ms);
            after_request = w->shell().passes() - before;
            done = true;
            w->request_repaint();
        });
        auto ran = w->run([&] {
            gui::repaint_after(1h);
            if (done) w->close();
        });
        asker.join();
        ASSERT_TRUE(ran) << ran.error().text();
        ASSERT_TRUE(quiet) << "the window kept passing after it opened";
        EXPECT_EQ(idle_passes, 0u);
        EXPECT_EQ(after_request, 1u);
    });
}

TEST(Window, AnswersTheHitTestFromTheCallersAreas) {
    within("the hit-tested window", [] {
        auto w = open(small());
        HWND hwnd = static_cast<HWND>(w->native_handle());
        std::vector<LRESULT> answers;
        int passes = 0;
        auto ran = w->run([&] {
            gui::hit_area({0, 0, 320, 48}, gui::Hit::caption);
            gui::hit_area({224, 8, 264, 40}, gui::Hit::client);
            for (const auto& h : gui::resize_handles(320, 240, 14, 6)) gui::hit_area(h.area, h.hit);
            if (++passes == 2) {
                // The areas of the pass before this one are in force.
                for (POINT p : {POINT{100, 20}, POINT{240, 20}, POINT{100, 120}, POINT{2, 2}, POINT{317, 237},
                                POINT{100, 238}}) {
                    ClientToScreen(hwnd, &p);
                    answers.push_back(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)));
                }
                w->close();
            }
            gui::animating();
        });
        ASSERT_TRUE(ran);
        const std::vector<LRESULT> expected{HTCAPTION, HTCLIENT, HTCLIENT, HTTOPLEFT, HTBOTTOMRIGHT, HTBOTTOM};
        EXPECT_EQ(answers, expected);
    });
}

// Maximised, the borderless window keeps no system frame or caption: its client area, which
// the swap chain fills, is exactly the monitor's work area. (Read as the maximise returns:
// without a window manager, Wine restores the window again once the X server has seen it.)
TEST(Window, MaximisedItsClientAreaIsTheWorkArea) {
    within("the maximised window", [] {
        auto w = open(small());
        HWND hwnd = static_cast<HWND>(w->native_handle());
        bool zoomed = false;
        RECT client{}, work{};
        POINT origin{0, 0};
        auto ran = w->run([&] {
            ShowWindow(hwnd, SW_MAXIMIZE);
            zoomed = IsZoomed(hwnd) != FALSE;
            GetClientRect(hwnd, &client);
            ClientToScreen(hwnd, &origin);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof(monitor);
            GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
            work = monitor.rcWork;
            w->close();
        });
        ASSERT_TRUE(ran) << ran.error().text();
        ASSERT_TRUE(zoomed) << "the window was not maximised";
        EXPECT_EQ(origin.x, work.left);
        EXPECT_EQ(origin.y, work.top) << "a caption above the client area";
        EXPECT_EQ(client.right, work.right - work.left);
        EXPECT_EQ(client.bottom, work.bottom - work.top);
    });
}

struct Loss {
    const char* name;
    const char* call;       // the call whose result turns into the loss
    std::int32_t result;
};

class WindowLoss : public testing::TestWithParam<Loss> {};

// The window is resized on its third pass, so ResizeBuffers runs then; from the third
// Present or the resize on, the device answers with the loss.
TEST_P(WindowLoss, IsReportedOnceAndPassesGoOn) {
    within("the lost window", [] {
        const Loss& loss = GetParam();
        gui::WindowOptions o = small();
        int presents = 0;
        bool resized = false;
        o.device_result = [&](const char* call, std::int32_t hr) {
            const bool present = std::string_view(call) == "IDXGISwapChain::Present";
            if (present) ++presents;
            else resized = true;
            const bool chosen = std::string_view(call) == loss.call;
            return chosen && (present ? presents >= 3 : resized) ? loss.result : hr;
        };
        std::vector<gui::LostDevice> lost;
        o.on_lost = [&](const gui::LostDevice& l) { lost.push_back(l); };
        auto w = open(o);
        HWND hwnd = static_cast<HWND>(w->native_handle());
        int passes = 0, passes_after_loss = 0, presents_at_loss = -1;
        auto ran = w->run([&] {
            ++passes;
            gui::animating();  // keep passes coming
            if (passes == 3) SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
            if (!lost.empty() && presents_at_loss < 0) presents_at_loss = presents;
            if (!lost.empty() && ++passes_after_loss == 5) w->close();
            if (passes > 200) w->close();
        });
        ASSERT_TRUE(ran) << ran.error().text();
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].hresult, static_cast<std::uint32_t>(loss.result));
        EXPECT_NE(lost[0].message.find(loss.call), std::string::npos) << lost[0].message;
        EXPECT_EQ(passes_after_loss, 5);
        EXPECT_EQ(presents, presents_at_loss);  // nothing is presented on a lost device
    });
}

INSTANTIATE_TEST_SUITE_P(
    All, WindowLoss,
    testing::Values(Loss{"present_removed", "IDXGISwapChain::Present", static_cast<std::int32_t>(DXGI_ERROR_DEVICE_REMOVED)},
                    Loss{"present_reset", "IDXGISwapChain::Present", static_cast<std::int32_t>(DXGI_ERROR_DEVICE_RESET)},
                    Loss{"resize_removed", "IDXGISwapChain::ResizeBuffers", static_cast<std::int32_t>(DXGI_ERROR_DEVICE_REMOVED)}),
    [](const testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

TEST(Window, FollowsCommandsFromAnotherThread) {
    within("the commanded window", [] {
        auto w = open(small());
        HWND hwnd = static_cast<HWND>(w->native_handle());
        std::vector<std::string> failed;
        std::thread tray([&] {
            const auto expect = [&](const char* what, const std::function<bool()>& holds) {
                if (!eventually(holds, 5s)) failed.push_back(what);
            };
            w->hide();
            expect("hidden", [&] { return !IsWindowVisible(hwnd); });
            w->show();
            expect("shown", [&] { return IsWindowVisible(hwnd) != FALSE; });
            w->minimise();
            expect("minimised", [&] { return IsIconic(hwnd) != FALSE; });
            w->restore();
            expect("restored", [&] { return !IsIconic(hwnd); });
            w->close();
        });
        gui::Remote remote = w->remote();
        auto ran = w->run([] { gui::repaint_after(50ms); });
        tray.join();
        ASSERT_TRUE(ran);
        EXPECT_TRUE(failed.empty()) << failed.front();
        // The tray and the engine may still hold the window's remote after it is gone: every
        // call then does nothing.
        w.reset();
        remote.request_repaint();
        remote.show();
        remote.hide();
        remote.minimise();
        remote.restore();
        remote.focus();
        remote.close();
    });
}

// Input quicker than a pass: clicks posted as a press and a release back to back, and Shift+Tab
// sent through the system in one go (Shift let go before the window's next pass), all reach the
// toolkit whole.
TEST(Window, ClicksAndAShiftTabQuickerThanAPassAreNotLost) {
    within("the quick input window", [] {
        gui::WindowOptions o = small();
        o.height = 300;
        auto w = open(o);
        HWND hwnd = static_cast<HWND>(w->native_handle());
        std::atomic<int> clicks{0};
        std::atomic<float> button_x{0}, button_y{0};
        std::atomic<ImGuiID> stops[3] = {0, 0, 0};
        std::atomic<ImGuiID> focus{0};
        int clicked = 0;
        ImGuiID focus_after = 0;
        std::thread user([&] {
            settled(*w);
            const float scale = w->pixels_per_point();
            const auto wait_passes = [&](std::uint64_t n) {
                const std::uint64_t until = w->shell().passes() + n;
                w->request_repaint();
                eventually([&] {
                    w->request_repaint();
                    return w->shell().passes() >= until;
                });
            };
            POINT p{static_cast<LONG>(std::lround(button_x * scale)), static_cast<LONG>(std::lround(button_y * scale))};
            const LPARAM at = MAKELPARAM(p.x, p.y);
            ClientToScreen(hwnd, &p);
            SetCursorPos(p.x, p.y);
            for (int i = 0; i < 16; ++i) {
                PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
                PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
                wait_passes(4);
            }
            clicked = clicks;
            // Tab to the first of the three controls, then Tab, Tab and Shift+Tab as one burst of
            // the system's input: the Shift+Tab reaches the toolkit passes after Shift went up.
            SetForegroundWindow(hwnd);
            const auto key = testing_support::key_input;
            INPUT tab[] = {key(VK_TAB, false), key(VK_TAB, true)};
            SendInput(2, tab, sizeof(INPUT));
            wait_passes(4);
            if (focus == stops[0]) {
                INPUT burst[] = {key(VK_TAB, false),   key(VK_TAB, true),   key(VK_TAB, false), key(VK_TAB, true),
                                 key(VK_SHIFT, false), key(VK_TAB, false), key(VK_TAB, true), key(VK_SHIFT, true)};
                SendInput(8, burst, sizeof(INPUT));
                wait_passes(12);
            }
            focus_after = focus;
            w->close();
        });
        auto ran = w->run([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("quick", nullptr, ImGuiWindowFlags_NoDecoration);
            if (ImGui::Button("Turn it on", ImVec2(160, 60))) clicks.fetch_add(1);
            button_x = (ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2;
            button_y = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2;
            // Tab stops that show the focus Tab gives them, as the kit's controls do.
            ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
            for (int i = 0; i < 3; ++i) {
                ImGui::Button(std::string(1, char('A' + i)).c_str());
                stops[i] = ImGui::GetItemID();
                if (GImGui->NavActivateInputId == ImGui::GetItemID()) GImGui->NavDisableHighlight = false;
            }
            ImGui::PopItemFlag();
            focus = GImGui->NavId;
            ImGui::End();
        });
        user.join();
        ASSERT_TRUE(ran);
        EXPECT_EQ(clicked, 16) << "clicks were lost";
        EXPECT_EQ(focus_after, stops[1].load()) << "Tab, Tab and Shift+Tab from the first control did not end on the second";
    });
}

TEST(Window, TexturesRefuseBadSizes) {
    within("the texture window", [] {
        gui::WindowOptions o = small();
        o.visible = false;
        auto w = open(o);
        std::vector<std::uint32_t> four(4, 0xFFFFFFFFu);
        EXPECT_FALSE(w->texture(0, 0, {}));
        EXPECT_FALSE(w->texture(-2, 2, four));
        EXPECT_FALSE(w->texture(2, 3, four));
        EXPECT_FALSE(w->texture(20000, 1, four));
        EXPECT_TRUE(w->texture(2, 2, four));
        w->close();
        ASSERT_TRUE(w->run([] {}));
    });
}

}  // namespace

namespace {

using testing_support::UiaReader;
using Node = testing_support::UiaNode;

struct Seen {
    std::string name;
    double type, enabled;
};

TEST(Window, ServesItsAccessibilityTreeToAnotherThread) {
    within("the accessible window", [] {
        UiaReader reader;
        ASSERT_TRUE(reader.ready());
        auto w = open(small());
        HWND hwnd = static_cast<HWND>(w->native_handle());
        std::atomic<bool> done{false};
        std::vector<Seen> seen;
        double root_type = 0;
        std::thread other([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            eventually([&] { return w->shell().passes() > 0; });
            Node root = nullptr;
            if (SUCCEEDED(reader.from_handle(hwnd, &root)) && root != nullptr) {
                root_type = reader.number(root, UIA_ControlTypePropertyId);
                for (Node n = reader.go(root, 3); n != nullptr;) {
                    seen.push_back({reader.text(n, UIA_NamePropertyId), reader.number(n, UIA_ControlTypePropertyId),
                                    reader.number(n, UIA_IsEnabledPropertyId)});
                    Node next = reader.go(n, 1);
                    reader.release(n);
                    n = next;
                }
                reader.release(root);
            }
            CoUninitialize();
            done = true;
            w->request_repaint();
        });
        using gui::access::Role;
        using gui::access::State;
        auto ran = w->run([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::Button("Minimise");
            gui::access::note(Role::button, "Minimise", State::plain());
            ImGui::Button("Sound");
            gui::access::note(Role::checkbox, "Sound", State::check(true));
            ImGui::Button("Speed: High");
            gui::access::note(Role::radio_button, "Speed: High", State::choice(true, false));
            ImGui::Button("Volume");
            gui::access::note(Role::slider, "Volume", State::slider(0.25, {0, 1, 0.01}));
            ImGui::End();
            gui::repaint_after(50ms);  // keeps the window answering while the reader reads
            if (done) w->close();
        });
        other.join();
        ASSERT_TRUE(ran);
        EXPECT_EQ(root_type, 50032);  // a window
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0].name, "Minimise");
        EXPECT_EQ(seen[0].type, 50000);  // button
        EXPECT_EQ(seen[0].enabled, 1);
        EXPECT_EQ(seen[1].name, "Sound");
        EXPECT_EQ(seen[1].type, 50002);  // checkbox
        EXPECT_EQ(seen[2].name, "Speed: High");
        EXPECT_EQ(seen[2].type, 50013);  // radio button
        EXPECT_EQ(seen[2].enabled, 0);
        EXPECT_EQ(seen[3].name, "Volume");
        EXPECT_EQ(seen[3].type, 50015);  // slider
    });
}

}  // namespace

namespace {

// The control patterns, which Wine's client functions do not read, straight from the
// providers: what a reader on Windows gets for a checkbox, a choice and a slider.
template <typename T>
T* pattern(IRawElementProviderSimple* element, PATTERNID id, const GUID& iid) {
    IUnknown* object = nullptr;
    if (FAILED(element->GetPatternProvider(id, &object)) || object == nullptr) return nullptr;
    void* typed = nullptr;
    const HRESULT hr = object->QueryInterface(iid, &typed);
    object->Release();
    return SUCCEEDED(hr) ? static_cast<T*>(typed) : nullptr;
}

IRawElementProviderSimple* simple(IRawElementProviderFragment* fragment) {
    void* out = nullptr;
    fragment->QueryInterface(__uuidof(IRawElementProviderSimple), &out);
    return static_cast<IRawElementProviderSimple*>(out);
}

IRawElementProviderFragment* step(IUnknown* from, NavigateDirection direction) {
    void* fragment = nullptr;
    if (FAILED(from->QueryInterface(__uuidof(IRawElementProviderFragment), &fragment))) return nullptr;
    IRawElementProviderFragment* out = nullptr;
    static_cast<IRawElementProviderFragment*>(fragment)->Navigate(direction, &out);
    static_cast<IRawElementProviderFragment*>(fragment)->Release();
    return out;
}

// The root's children in order (the caller releases them).
std::vector<IRawElementProviderSimple*> children(IRawElementProviderSimple* root) {
    std::vector<IRawElementProviderSimple*> items;
    for (IRawElementProviderFragment* f = step(root, NavigateDirection_FirstChild); f != nullptr;) {
        items.push_back(simple(f));
        IRawElementProviderFragment* next = step(f, NavigateDirection_NextSibling);
        f->Release();
        f = next;
    }
    return items;
}

TEST(AccessProvider, ControlPatternsCarryTheStates) {
    using gui::access::Role;
    using gui::access::State;
    gui::access::Record record;
    record.begin_pass();
    record.note(1, 0, Role::checkbox, "Sound", State::check(true));
    record.note(2, 0, Role::radio_button, "Speed: High", State::choice(false));
    record.note(3, 0, Role::slider, "Volume", State::slider(0.25, {0, 1, 0.01}));
    record.note(4, 3, Role::slider, "", State::slider(0.25, {0, 1, 0.01}));
    record.note(5, 0, Role::button, "Close", State::plain());
    record.end_pass();
    gui::AccessServer server(record);
    IRawElementProviderSimple* root = server.root(nullptr);
    ASSERT_NE(root, nullptr);

    std::vector<IRawElementProviderSimple*> items = children(root);
    ASSERT_EQ(items.size(), 4u);  // the knob (4) is a child of the slider, not of the window

    auto* toggle = pattern<gui::TogglePattern>(items[0], UIA_TogglePatternId, gui::toggle_iid);
    ASSERT_NE(toggle, nullptr);
    int on = -1;
    EXPECT_EQ(toggle->get_ToggleState(&on), S_OK);
    EXPECT_EQ(on, 1);
    toggle->Release();

    auto* choice = pattern<gui::SelectionItemPattern>(items[1], UIA_SelectionItemPatternId, gui::selection_item_iid);
    ASSERT_NE(choice, nullptr);
    BOOL selected = TRUE;
    EXPECT_EQ(choice->get_IsSelected(&selected), S_OK);
    EXPECT_EQ(selected, FALSE);
    choice->Release();

    auto* range = pattern<gui::RangeValuePattern>(items[2], UIA_RangeValuePatternId, gui::range_value_iid);
    ASSERT_NE(range, nullptr);
    double value = 0;
    EXPECT_EQ(range->get_Value(&value), S_OK);
    EXPECT_EQ(value, 0.25);
    range->Release();
    IRawElementProviderFragment* knob = step(items[2], NavigateDirection_FirstChild);
    ASSERT_NE(knob, nullptr);
    IRawElementProviderFragment* parent = step(knob, NavigateDirection_Parent);
    ASSERT_NE(parent, nullptr);
    SAFEARRAY* id = nullptr;
    ASSERT_EQ(parent->GetRuntimeId(&id), S_OK);
    LONG index = 1;
    int own = 0;
    SafeArrayGetElement(id, &index, &own);
    EXPECT_EQ(own, 3);
    SafeArrayDestroy(id);
    parent->Release();
    knob->Release();

    // A control has only the patterns of its states.
    EXPECT_EQ((pattern<gui::TogglePattern>(items[3], UIA_TogglePatternId, gui::toggle_iid)), nullptr);
    EXPECT_EQ((pattern<gui::RangeValuePattern>(items[0], UIA_RangeValuePatternId, gui::range_value_iid)), nullptr);

    // A control gone from the next pass, and every control once the window is gone, is no
    // longer available; nothing reads freed memory.
    record.begin_pass();
    record.note(1, 0, Role::checkbox, "Sound", State::check(false));
    record.end_pass();
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(items[1]->GetPropertyValue(UIA_NamePropertyId, &v), static_cast<HRESULT>(0x80040201));
    EXPECT_EQ(items[0]->GetPropertyValue(UIA_NamePropertyId, &v), S_OK);
    VariantClear(&v);
    server.detach();
    EXPECT_EQ(items[0]->GetPropertyValue(UIA_NamePropertyId, &v), static_cast<HRESULT>(0x80040201));
    for (auto* item : items) item->Release();
    root->Release();
}

TEST(AccessProvider, SlidersAndEntriesTellTheirRangesAndTakeAReadersValues) {
    using gui::access::Role;
    using gui::access::State;
    gui::access::Record record;
    int wakes = 0;
    record.on_request([&] { ++wakes; });
    record.begin_pass();
    record.note(1, 0, Role::slider, "Volume", State::slider(0.25, {0.1, 1.0, 0.009, 0.09}));
    record.note(2, 0, Role::slider, "Margin", State::slider(0.2, {0, 0.4, 0.004}, false));
    record.note(3, 0, Role::edit, "Label", State::entry("Boxes"), {}, {false, true, false});
    record.note(4, 0, Role::button, "Close", State::plain());
    record.end_pass();
    gui::AccessServer server(record);
    IRawElementProviderSimple* root = server.root(nullptr);
    std::vector<IRawElementProviderSimple*> items = children(root);
    ASSERT_EQ(items.size(), 4u);

    struct RangeCase {
        std::size_t item;
        double minimum, maximum, step, large;  // a range without a large change gives its step
        BOOL read_only;
    };
    for (const RangeCase& c :
         {RangeCase{0, 0.1, 1.0, 0.009, 0.09, FALSE}, RangeCase{1, 0, 0.4, 0.004, 0.004, TRUE}}) {
        auto* range = pattern<gui::RangeValuePattern>(items[c.item], UIA_RangeValuePatternId, gui::range_value_iid);
        ASSERT_NE(range, nullptr) << c.item;
        double minimum = -1, maximum = -1, small = -1, large = -1;
        BOOL read_only = 2;
        EXPECT_EQ(range->get_Minimum(&minimum), S_OK);
        EXPECT_EQ(range->get_Maximum(&maximum), S_OK);
        EXPECT_EQ(range->get_SmallChange(&small), S_OK);
        EXPECT_EQ(range->get_LargeChange(&large), S_OK);
        EXPECT_EQ(range->get_IsReadOnly(&read_only), S_OK);
        EXPECT_EQ(minimum, c.minimum) << c.item;
        EXPECT_EQ(maximum, c.maximum) << c.item;
        EXPECT_EQ(small, c.step) << c.item;
        EXPECT_EQ(large, c.large) << c.item;
        EXPECT_EQ(read_only, c.read_only) << c.item;
        range->Release();
    }

    // A value in the range becomes a request for the next pass; one outside it, or for a
    // disabled slider, is refused and asks nothing.
    struct SetCase {
        std::size_t item;
        double value;
        HRESULT want;
    };
    const SetCase sets[] = {{0, 1.5, E_INVALIDARG}, {0, 0.05, E_INVALIDARG}, {0, std::nan(""), E_INVALIDARG},
                            {1, 0.3, static_cast<HRESULT>(0x80040200)}, {0, 0.5, S_OK}};
    for (const SetCase& c : sets) {
        auto* range = pattern<gui::RangeValuePattern>(items[c.item], UIA_RangeValuePatternId, gui::range_value_iid);
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(range->SetValue(c.value), c.want) << c.item << " " << c.value;
        range->Release();
    }
    EXPECT_EQ(wakes, 1);

    // The entry: an edit control with its text, which a reader can replace.
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(items[2]->GetPropertyValue(UIA_ControlTypePropertyId, &v), S_OK);
    EXPECT_EQ(v.lVal, 50004);  // edit
    auto* entry = pattern<gui::ValuePattern>(items[2], UIA_ValuePatternId, gui::value_iid);
    ASSERT_NE(entry, nullptr);
    BSTR text = nullptr;
    EXPECT_EQ(entry->get_Value(&text), S_OK);
    EXPECT_EQ(core::narrow(text), "Boxes");
    SysFreeString(text);
    EXPECT_EQ(entry->SetValue(L"Faces"), S_OK);
    entry->Release();
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ((pattern<gui::ValuePattern>(items[3], UIA_ValuePatternId, gui::value_iid)), nullptr);

    // The focus: the control that holds it, as the root's focus and as a property.
    void* as_root = nullptr;
    ASSERT_EQ(root->QueryInterface(__uuidof(IRawElementProviderFragmentRoot), &as_root), S_OK);
    IRawElementProviderFragment* focus = nullptr;
    EXPECT_EQ(static_cast<IRawElementProviderFragmentRoot*>(as_root)->GetFocus(&focus), S_OK);
    static_cast<IRawElementProviderFragmentRoot*>(as_root)->Release();
    ASSERT_NE(focus, nullptr) << "no focused element";
    SAFEARRAY* id = nullptr;
    ASSERT_EQ(focus->GetRuntimeId(&id), S_OK);
    LONG index = 1;
    int own = 0;
    SafeArrayGetElement(id, &index, &own);
    SafeArrayDestroy(id);
    focus->Release();
    EXPECT_EQ(own, 3);
    VARIANT has;
    VariantInit(&has);
    ASSERT_EQ(items[2]->GetPropertyValue(UIA_HasKeyboardFocusPropertyId, &has), S_OK);
    EXPECT_EQ(has.boolVal, VARIANT_TRUE);
    ASSERT_EQ(items[0]->GetPropertyValue(UIA_HasKeyboardFocusPropertyId, &has), S_OK);
    EXPECT_EQ(has.boolVal, VARIANT_FALSE);

    record.begin_pass();
    const auto volume = record.take(1);
    const auto label = record.take(3);
    record.end_pass();
    ASSERT_TRUE(volume && label);
    EXPECT_EQ(volume->value, 0.5);
    EXPECT_EQ(label->text, "Faces");

    for (auto* item : items) item->Release();
    root->Release();
}

}  // namespace

namespace {

// Over the toolkit's part of the window the pointer takes the system cursor of the shape the
// last pass asked for, the kit's grab hands included.
TEST(Window, ShowsTheCursorThePassAskedFor) {
    within("the window's cursors", [] {
        struct Case {
            int shape;
            LPCWSTR want;
        };
        const Case cases[] = {
            {gui::cursor_grab, IDC_HAND},          {gui::cursor_grabbing, IDC_SIZEALL},
            {ImGuiMouseCursor_Hand, IDC_HAND},     {ImGuiMouseCursor_ResizeNWSE, IDC_SIZENWSE},
            {ImGuiMouseCursor_ResizeEW, IDC_SIZEWE}, {ImGuiMouseCursor_Arrow, IDC_ARROW},
        };
        auto w = open(small());
        HWND hwnd = static_cast<HWND>(w->native_handle());
        std::size_t at = 0;
        std::vector<HCURSOR> shown;
        auto ran = w->run([&] {
            if (at > 0) {
                SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
                shown.push_back(GetCursor());
            }
            if (at == std::size(cases)) {
                w->close();
                return;
            }
            ImGui::SetMouseCursor(cases[at++].shape);
            gui::animating();
        });
        ASSERT_TRUE(ran) << ran.error().text();
        ASSERT_EQ(shown.size(), std::size(cases));
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], LoadCursorW(nullptr, cases[i].want)) << "shape " << cases[i].shape;
    });
}

}  // namespace
