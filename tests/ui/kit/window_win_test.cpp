// The kit in the real window under Wine: the widgets' gallery as the window draws it (read
// back from the swap chain into kit_png/ with a "_window" suffix, for a person to look at),
// the focused looks of a switch row, a slider, a button and a chip reached by Tab keys posted
// to the window, the kit's controls as a reader on another thread finds them in the window's UI
// Automation tree, and the fonts as they follow a change of the monitor's scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/win.hpp"
#include "gui/access_win.hpp"
#include "gui/window.hpp"
#include "support/bounded.hpp"
#include "support/uia_provider_win.hpp"
#include "support/uia_reader_win.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/gallery_pages.hpp"
#include "ui/kit/kit_fixture.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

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
                // #F2F2F5 on a dark control: much brighter than the control's edge without focus,
                // over the outline's two points.
                for (const int inside : {0, 1}) {
                    const int qy = static_cast<int>((y + static_cast<float>(inside)) * s);
                    EXPECT_GT(brightness(b, px, qy), brightness(other, px, qy) + 90) << t.picture << " at " << px << ", " << qy;
                }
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

// What the window raised for its readers, by the control's id (recorded on its thread).
struct Raised {
    EVENTID event = 0;        // or 0 for a property change
    PROPERTYID property = 0;
    std::uint32_t id = 0;
    double before = 0, after = 0;
    std::wstring text = {};  // what a notification said
};

class EventRecorder final : public gui::EventSink {
  public:
    void raise(IRawElementProviderSimple* element, EVENTID event) override { add({event, 0, id_of(element), 0, 0}); }
    void raise_property(IRawElementProviderSimple* element, PROPERTYID property, const VARIANT& before,
                        const VARIANT& after) override {
        add({0, property, id_of(element), number(before), number(after)});
    }
    void notify(IRawElementProviderSimple* element, const std::wstring& text) override {
        add({gui::notification_event, 0, id_of(element), 0, 0, text});
    }
    std::vector<Raised> raised() {
        std::lock_guard lock(mutex_);
        return raised_;
    }

  private:
    static double number(const VARIANT& v) { return v.vt == VT_I4 ? v.lVal : v.vt == VT_R8 ? v.dblVal : -1; }
    static std::uint32_t id_of(IRawElementProviderSimple* element) {
        void* fragment = nullptr;
        if (FAILED(element->QueryInterface(__uuidof(IRawElementProviderFragment), &fragment))) return 0;
        SAFEARRAY* ids = nullptr;
        static_cast<IRawElementProviderFragment*>(fragment)->GetRuntimeId(&ids);
        static_cast<IRawElementProviderFragment*>(fragment)->Release();
        int own = 0;
        LONG index = 1;
        if (ids != nullptr) {
            SafeArrayGetElement(ids, &index, &own);
            SafeArrayDestroy(ids);
        }
        return static_cast<std::uint32_t>(own);
    }
    void add(Raised r) {
        std::lock_guard lock(mutex_);
        raised_.push_back(r);
    }
    std::mutex mutex_;
    std::vector<Raised> raised_;
};

// A control of the window's tree as a reader on another thread reads it. Wine's client
// functions read names, control types and plain properties such as the keyboard focus, but no
// control pattern's properties (a slider's range reads as nothing), so the range comes from
// the window's provider in-process (`range_of`).
struct Read {
    std::string name;
    double type = 0, focused = 0, minimum = 0, maximum = 0, value = 0;
};

std::vector<Read> read_tree(const testing_support::UiaReader& reader, HWND hwnd) {
    std::vector<Read> out;
    testing_support::UiaNode root = nullptr;
    if (FAILED(reader.from_handle(hwnd, &root)) || root == nullptr) return out;
    for (testing_support::UiaNode n = reader.go(root, 3); n != nullptr;) {
        Read r;
        r.name = reader.text(n, UIA_NamePropertyId);
        r.type = reader.number(n, UIA_ControlTypePropertyId);
        r.focused = reader.number(n, UIA_HasKeyboardFocusPropertyId);
        out.push_back(r);
        testing_support::UiaNode next = reader.go(n, 1);
        reader.release(n);
        n = next;
    }
    reader.release(root);
    return out;
}

using testing_support::provider_name;
using testing_support::provider_number;
using testing_support::provider_text;

// The provider element of the window's top-level control named `name`, read in-process as the
// window serves it (the caller releases it), or null.
IRawElementProviderFragment* provider_named(gui::Window& w, HWND hwnd, std::string_view name) {
    return testing_support::provider_named(w.access(), hwnd, name);
}

// Fills in the range of the slider `r` from its range pattern, on the calling thread.
void range_of(gui::Window& w, HWND hwnd, Read& r) {
    r.minimum = r.maximum = r.value = std::nan("");
    IRawElementProviderFragment* slider = provider_named(w, hwnd, r.name);
    if (slider == nullptr) return;
    void* range = nullptr;
    if (SUCCEEDED(slider->QueryInterface(gui::range_value_iid, &range))) {
        auto* pattern = static_cast<gui::RangeValuePattern*>(range);
        pattern->get_Minimum(&r.minimum);
        pattern->get_Maximum(&r.maximum);
        pattern->get_Value(&r.value);
        pattern->Release();
    }
    slider->Release();
}

TEST(KitWindow, ReadersHearTheSlidersTheTitleAndTheFocus) {
    within("the Sound page's sliders in the accessible window", [] {
        testing_support::UiaReader reader;
        ASSERT_TRUE(reader.ready());
        auto w = open(ImVec2(560, 640));
        HWND hwnd = static_cast<HWND>(w->native_handle());
        EventRecorder events;
        w->access().set_event_sink(&events);

        // The window's thread owns the settings; the reader sees them through these.
        float volume = 0.5f, effects = 0.25f;
        std::uint32_t size = 31;
        bool sound = true;
        std::atomic<float> volume_seen{volume};
        std::atomic<bool> focus_volume{false}, flip_sound{false}, done{false};
        std::vector<Read> first, focused;
        std::string provider_focus;
        bool set_ok = false;
        std::thread other([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            eventually([&] { return w->shell().passes() > 1; });
            first = read_tree(reader, hwnd);
            for (Read& r : first)
                if (r.type == 50015) range_of(*w, hwnd, r);  // sliders
            // The focus as the toolkit gives it to the volume slider.
            focus_volume = true;
            w->request_repaint();
            // The window keeps making passes while the tree is read, so a read made while the
            // focus moves can take one control from the pass before: wait for a read that has
            // the focus on the slider alone.
            eventually([&] {
                focused = read_tree(reader, hwnd);
                int on_volume = 0, elsewhere = 0;
                for (const Read& r : focused)
                    if (r.focused == 1) ++(r.name == "Volume" ? on_volume : elsewhere);
                return on_volume == 1 && elsewhere == 0;
            });
            // GetFocus, on the window's provider in-process.
            provider_focus = testing_support::provider_focus(w->access(), hwnd);
            // Setting the value through the range pattern (which Wine's client functions do
            // not reach, so on the provider) edits the setting.
            if (IRawElementProviderFragment* slider = provider_named(*w, hwnd, "Volume")) {
                void* range = nullptr;
                if (SUCCEEDED(slider->QueryInterface(gui::range_value_iid, &range))) {
                    set_ok = static_cast<gui::RangeValuePattern*>(range)->SetValue(0.75) == S_OK;
                    static_cast<gui::RangeValuePattern*>(range)->Release();
                }
                slider->Release();
            }
            eventually([&] { return volume_seen.load() == 0.75f; });
            flip_sound = true;
            w->request_repaint();
            eventually([&] {
                for (const Raised& r : events.raised())
                    if (r.property == UIA_ToggleToggleStatePropertyId) return true;
                return false;
            });
            CoUninitialize();
            done = true;
            w->request_repaint();
        });
        auto ran = w->run([&] {
            page_window([&] {
                ui::kit::page_header("Sound");
                ui::kit::group([&](ui::kit::Rows& r) {
                    r.toggle_if(true, "Sound effects", std::nullopt, sound);
                    r.slider_with("Volume", std::nullopt, "50%",
                                  [&] { return ui::kit::slider_with(volume, 0.0f, 1.0f); });
                    r.slider_with("Effects volume", std::nullopt, "25%",
                                  [&] { return ui::kit::slider_with(effects, 0.0f, 1.0f); });
                    r.slider_with("Text size", std::nullopt, "31",
                                  [&] { return ui::kit::slider_with(size, 6u, 160u, true); });
                });
                if (focus_volume.exchange(false)) {
                    for (const auto& n : *w->shell().record().published())
                        if (n.label == "Volume") ui::kit::place_focus(n.id, true);
                }
            });
            if (flip_sound.exchange(false)) sound = !sound;  // as the tray would turn it
            volume_seen = volume;
            gui::repaint_after(50ms);  // keeps the window answering while the reader reads
            if (done) w->close();
        });
        other.join();
        ASSERT_TRUE(ran);

        struct Want {
            const char* name;
            double type, minimum, maximum, value;
        };
        const Want sliders[] = {
            {"Volume", 50015, 0, 1, 0.5},
            {"Effects volume", 50015, 0, 1, 0.25},
            {"Text size", 50015, 6, 160, 31},
        };
        const auto find = [](const std::vector<Read>& tree, std::string_view name) -> const Read* {
            for (const Read& r : tree)
                if (r.name == name) return &r;
            return nullptr;
        };
        for (const Want& want : sliders) {
            const Read* r = find(first, want.name);
            ASSERT_NE(r, nullptr) << want.name << " is not in the tree";
            EXPECT_EQ(r->type, want.type) << want.name;
            EXPECT_EQ(r->minimum, want.minimum) << want.name;
            EXPECT_EQ(r->maximum, want.maximum) << want.name;
            EXPECT_EQ(r->value, want.value) << want.name;
        }
        const Read* title = find(first, "Sound");
        ASSERT_NE(title, nullptr) << "the page title is not in the tree";
        EXPECT_EQ(title->type, 50020);  // text
        const Read* volume_read = find(focused, "Volume");
        ASSERT_NE(volume_read, nullptr);
        EXPECT_EQ(volume_read->focused, 1);
        for (const Read& r : focused) EXPECT_TRUE(r.name == "Volume" || r.focused != 1) << r.name;
        EXPECT_EQ(provider_focus, "Volume");
        EXPECT_TRUE(set_ok);
        EXPECT_EQ(volume, 0.75f);

        // What a listening reader would have heard: the focus coming to the slider, its
        // value moving, the switch turning off.
        const auto raised = events.raised();
        std::uint32_t volume_id = 0, sound_id = 0;
        for (const auto& n : *w->shell().record().published()) {
            if (n.label == "Volume") volume_id = n.id;
            if (n.label == "Sound effects") sound_id = n.id;
        }
        const auto heard = [&](const Raised& want) {
            for (const Raised& r : raised)
                if (r.event == want.event && r.property == want.property && r.id == want.id &&
                    r.before == want.before && r.after == want.after)
                    return true;
            return false;
        };
        EXPECT_TRUE(heard({gui::focus_changed_event, 0, volume_id, 0, 0}));
        EXPECT_TRUE(heard({0, UIA_RangeValueValuePropertyId, volume_id, 0.5, 0.75}));
        EXPECT_TRUE(heard({0, UIA_ToggleToggleStatePropertyId, sound_id, 1, 0}));
    }, 90s);
}

TEST(KitWindow, ReadersReadTextsHelpAndValueTextsAndHearANotice) {
    within("the texts of a page in the accessible window", [] {
        auto w = open(ImVec2(560, 640));
        HWND hwnd = static_cast<HWND>(w->native_handle());
        EventRecorder events;
        w->access().set_event_sink(&events);
        float volume = 0.3f;
        bool pulse = true;
        std::atomic<bool> show_notice{false}, done{false};
        int caption_type = 0, note_type = 0;
        std::string help, value_text;
        BOOL value_read_only = FALSE, range_read_only = TRUE;
        HRESULT set_text = S_OK;
        std::thread other([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            eventually([&] { return w->shell().passes() > 1; });
            if (IRawElementProviderFragment* caption = provider_named(*w, hwnd, "Tones")) {
                caption_type = provider_number(caption, UIA_ControlTypePropertyId);
                caption->Release();
            }
            if (IRawElementProviderFragment* note = provider_named(*w, hwnd, "Tones built from sine waves.")) {
                note_type = provider_number(note, UIA_ControlTypePropertyId);
                note->Release();
            }
            if (IRawElementProviderFragment* row = provider_named(*w, hwnd, "Resting pulse")) {
                help = provider_text(row, UIA_HelpTextPropertyId);
                row->Release();
            }
            if (IRawElementProviderFragment* slider = provider_named(*w, hwnd, "Volume")) {
                value_text = provider_text(slider, UIA_ValueValuePropertyId);
                void* value = nullptr;
                if (SUCCEEDED(slider->QueryInterface(gui::value_iid, &value))) {
                    static_cast<gui::ValuePattern*>(value)->get_IsReadOnly(&value_read_only);
                    set_text = static_cast<gui::ValuePattern*>(value)->SetValue(L"90%");
                    static_cast<gui::ValuePattern*>(value)->Release();
                }
                void* range = nullptr;
                if (SUCCEEDED(slider->QueryInterface(gui::range_value_iid, &range))) {
                    static_cast<gui::RangeValuePattern*>(range)->get_IsReadOnly(&range_read_only);
                    static_cast<gui::RangeValuePattern*>(range)->Release();
                }
                slider->Release();
            }
            show_notice = true;
            w->request_repaint();
            eventually([&] {
                for (const Raised& r : events.raised())
                    if (r.event == gui::notification_event) return true;
                return false;
            });
            CoUninitialize();
            done = true;
            w->request_repaint();
        });
        auto ran = w->run([&] {
            page_window([&] {
                ui::kit::note_colored("Tones built from sine waves.", ui::kit::palette::text_secondary);
                ui::kit::section("Tones");
                ui::kit::group([&](ui::kit::Rows& r) {
                    r.toggle_if(true, "Resting pulse", "A soft double thump.", pulse);
                    r.slider_with("Volume", std::nullopt, "30%",
                                  [&] { return ui::kit::slider_with(volume, 0.0f, 1.0f); });
                });
                if (show_notice)
                    ui::kit::note_colored("Saved", ui::kit::palette::accent, gui::access::Role::notice);
            });
            gui::repaint_after(50ms);  // keeps the window answering while the reader reads
            if (done) w->close();
        });
        other.join();
        ASSERT_TRUE(ran);
        EXPECT_EQ(caption_type, 50020);  // text, named as written rather than as shown in capitals
        EXPECT_EQ(note_type, 50020);
        EXPECT_EQ(help, "A soft double thump.");
        EXPECT_EQ(value_text, "30%");
        EXPECT_TRUE(value_read_only) << "the value text is the slider's to show";
        EXPECT_FALSE(range_read_only) << "the value itself can be set";
        EXPECT_EQ(set_text, static_cast<HRESULT>(0x80131509)) << "UIA_E_INVALIDOPERATION";
        EXPECT_EQ(volume, 0.3f);
        std::wstring said;
        for (const Raised& r : events.raised())
            if (r.event == gui::notification_event) said = r.text;
        EXPECT_EQ(said, L"Saved");
    }, 90s);
}

// Calls a pattern's method on the window's element named `name`, in-process; E_NOINTERFACE
// when the element lacks the pattern, UIA_E_ELEMENTNOTAVAILABLE when there is no such element.
template <typename Pattern, typename Call>
HRESULT on_pattern(gui::Window& w, HWND hwnd, std::string_view name, const GUID& iid, Call call) {
    IRawElementProviderFragment* element = provider_named(w, hwnd, name);
    if (element == nullptr) return static_cast<HRESULT>(0x80040201);
    void* pattern = nullptr;
    HRESULT hr = element->QueryInterface(iid, &pattern);
    if (SUCCEEDED(hr)) {
        hr = call(static_cast<Pattern*>(pattern));
        static_cast<Pattern*>(pattern)->Release();
    }
    element->Release();
    return hr;
}

TEST(KitWindow, AReadersCommandsActInTheNextPassAndADisabledControlRefuses) {
    within("a reader's commands in the accessible window", [] {
        auto w = open(ImVec2(560, 640));
        HWND hwnd = static_cast<HWND>(w->native_handle());
        constexpr std::string_view sizes[] = {"Small", "Large"};
        std::atomic<int> saves{0}, chosen{0};
        std::atomic<bool> pulse{false}, done{false};
        struct Answer {
            const char* call;
            HRESULT got, want;
        };
        std::vector<Answer> answers;
        std::string focus_after;
        std::thread other([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            eventually([&] { return w->shell().passes() > 1; });
            constexpr HRESULT not_enabled = static_cast<HRESULT>(0x80040200);
            constexpr HRESULT invalid_operation = static_cast<HRESULT>(0x80131509);
            const auto invoke = [](gui::InvokePattern* p) { return p->Invoke(); };
            const auto toggle = [](gui::TogglePattern* p) { return p->Toggle(); };
            const auto select = [](gui::SelectionItemPattern* p) { return p->Select(); };
            const auto add = [](gui::SelectionItemPattern* p) { return p->AddToSelection(); };
            const auto set_focus = [](IRawElementProviderFragment* p) { return p->SetFocus(); };
            const auto ask = [&](const char* call, HRESULT got, HRESULT want) { answers.push_back({call, got, want}); };
            ask("Invoke on Save", on_pattern<gui::InvokePattern>(*w, hwnd, "Save", gui::invoke_iid, invoke), S_OK);
            eventually([&] { return saves.load() == 1; });
            ask("Invoke on a disabled button",
                on_pattern<gui::InvokePattern>(*w, hwnd, "Restore", gui::invoke_iid, invoke), not_enabled);
            ask("Invoke on a switch", on_pattern<gui::InvokePattern>(*w, hwnd, "Pulse", gui::invoke_iid, invoke),
                E_NOINTERFACE);
            ask("Toggle on a switch", on_pattern<gui::TogglePattern>(*w, hwnd, "Pulse", gui::toggle_iid, toggle), S_OK);
            eventually([&] { return pulse.load(); });
            ask("Select on a chip",
                on_pattern<gui::SelectionItemPattern>(*w, hwnd, "Size: Large", gui::selection_item_iid, select), S_OK);
            eventually([&] { return chosen.load() == 1; });
            ask("AddToSelection on a chip",
                on_pattern<gui::SelectionItemPattern>(*w, hwnd, "Size: Small", gui::selection_item_iid, add),
                invalid_operation);
            ask("SetFocus on a text",
                on_pattern<IRawElementProviderFragment>(*w, hwnd, "Tones", __uuidof(IRawElementProviderFragment),
                                                        set_focus),
                invalid_operation);
            ask("SetFocus on a disabled button",
                on_pattern<IRawElementProviderFragment>(*w, hwnd, "Restore", __uuidof(IRawElementProviderFragment),
                                                        set_focus),
                not_enabled);
            ask("SetFocus on a button",
                on_pattern<IRawElementProviderFragment>(*w, hwnd, "Save", __uuidof(IRawElementProviderFragment),
                                                        set_focus),
                S_OK);
            eventually([&] {
                focus_after = testing_support::provider_focus(w->access(), hwnd);
                return focus_after == "Save";
            });
            CoUninitialize();
            done = true;
            w->request_repaint();
        });
        bool pulse_on = false;
        std::size_t size = 0;
        auto ran = w->run([&] {
            page_window([&] {
                ui::kit::section("Tones");
                ui::kit::group([&](ui::kit::Rows& r) { r.toggle_if(true, "Pulse", std::nullopt, pulse_on); });
                if (const auto picked = ui::kit::chips("Size", sizes, size)) {
                    size = *picked;
                    chosen.fetch_add(1);
                }
                if (ui::kit::button_sized(false, "Save", true, 44, 0)) saves.fetch_add(1);
                ui::kit::button_sized(true, "Restore", false, 44, 0);
            });
            pulse = pulse_on;
            gui::repaint_after(50ms);  // keeps the window answering while the reader calls
            if (done) w->close();
        });
        other.join();
        ASSERT_TRUE(ran);
        for (const Answer& a : answers) EXPECT_EQ(a.got, a.want) << a.call;
        EXPECT_EQ(saves.load(), 1) << "one Invoke is one click";
        EXPECT_TRUE(pulse_on);
        EXPECT_EQ(size, 1u);
        EXPECT_EQ(focus_after, "Save");
    }, 90s);
}

}  // namespace
