// The confirm dialog, the notice card and the page header, driven through headless passes.
#include "ui/kit/dialogs.hpp"

#include "ui/kit/buttons.hpp"
#include "ui/kit/kit_fixture.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/recorder.hpp"
#include "ui/kit/text.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
#include <string>

namespace {

using namespace ui::kit;
using kit_test::KitHarness;
using testing_support::Bitmap;

// Drops the top byte, so that pixels compare with plain 0xRRGGBB numbers. Fractional coordinates
// are cut to the pixel that contains them.
std::uint32_t pixel(const Bitmap& b, float x, float y) { return b.at(int(x), int(y)) & 0xFFFFFF; }

// Null once no popup is open, which is how the tests see that the dialog has closed.
ImGuiWindow* dialog_window() {
    ImGuiContext& g = *GImGui;
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
}

const std::array<std::string_view, 2> paragraphs{
    "Every setting goes back to how it was when the program was installed.",
    "Your own label texts are removed too."};

// A page with a white block and a button under the dialog, and the dialog itself while open.
struct Page {
    bool open = true;
    // Keeps the last answer: after it open is false and confirm is no longer called, so later
    // passes leave the value for the test to read.
    std::uint8_t result = confirm_open;
    bool page_clicked = false;
    // A view only. The array and the strings behind it must outlive every pass that draws the
    // page.
    std::span<const std::string_view> texts = paragraphs;

    void operator()() {
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 400), ImVec2(40, 440), IM_COL32_WHITE);
        ImGui::SetCursorScreenPos(ImVec2(500, 420));
        // Written anew in each pass, so it tells about the latest pass only.
        page_clicked = button_sized(false, "Below", true, 44, 0);
        if (open) {
            result = confirm("confirm-reset", "Reset all settings?", texts, "Reset");
            if (result != confirm_open) open = false;
        }
    }
};

// Runs passes until the dialog has been laid out (the toolkit sizes a new popup in its
// first pass without showing it).
void settle(KitHarness& h, Page& page) {
    // std::ref hands over the caller's own Page. With a copy, the changes to open and result would
    // be lost to the test.
    for (int i = 0; i < 3; ++i) h.pass(std::ref(page));
}

TEST(Confirm, FrameAndBackdrop) {
    KitHarness h;
    Page page;
    settle(h, page);
    ImGuiWindow* w = dialog_window();
    ASSERT_NE(w, nullptr);
    // The content is 380 wide with 24 of padding on both sides, 428 in all.
    EXPECT_FLOAT_EQ(w->Size.x, 380 + 2 * 24);
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 320, 0.5) << "centred";
    EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 240, 0.5);
    const Bitmap b = h.render();
    // White under black at 170 of 255 keeps 85 of 255.
    EXPECT_NEAR(b.red(20, 420), 85, 1);
    EXPECT_NEAR(b.blue(20, 420), 85, 1);
    // The panel colour darkened the same way.
    EXPECT_NEAR(b.red(300, 20), 0x11 * 85 / 255, 1);
    // Six points in from the left edge lies within the 24 of padding, where no text or button
    // covers the fill.
    EXPECT_EQ(pixel(b, w->Pos.x + 6, w->Pos.y + w->Size.y / 2), 0x1B1B24u) << "the dialog's fill";
    EXPECT_EQ(page.result, confirm_open);
}

// The expected numbers are the answers of confirm: 1 for confirmed, 0 for declined and 2 for still
// open.
TEST(Confirm, ButtonsBackdropAndEscape) {
    struct Case {
        const char* name;
        // Gets the dialog's frame as laid out, so click points can be given relative to its
        // corners wherever centring puts it.
        std::function<void(KitHarness&, Page&, const ImRect&)> act;
        std::uint8_t result;
    };
    // The confirm button sits in the lower left corner of the content: 24 of padding and 10 more
    // lands inside its left edge, and 24 plus 22, half the button's height of 44, hits its middle.
    const Case cases[] = {
        {"confirm", [](KitHarness& h, Page& p, const ImRect& f) { h.click({f.Min.x + 24 + 10, f.Max.y - 24 - 22}, std::ref(p)); }, 1},
        {"backdrop", [](KitHarness& h, Page& p, const ImRect&) { h.click({20, 20}, std::ref(p)); }, 0},
        {"escape",
         [](KitHarness& h, Page& p, const ImRect&) {
             h.key(ImGuiKey_Escape, true);
             h.pass(std::ref(p));
             h.key(ImGuiKey_Escape, false);
         },
         0},
        {"inside the frame, not on a button", [](KitHarness& h, Page& p, const ImRect& f) { h.click({f.Max.x - 10, f.Min.y + 10}, std::ref(p)); }, 2},
        {"ctrl+escape", [](KitHarness& h, Page& p, const ImRect&) {
             // The modifier must be down before the pass that sees Escape and may be let go only
             // after it, or the dialog would see a plain Escape and decline.
             h.modifiers(true, false, false);
             h.key(ImGuiKey_Escape, true);
             h.pass(std::ref(p));
             h.key(ImGuiKey_Escape, false);
             h.modifiers(false, false, false);
         },
         2},
    };
    for (const auto& c : cases) {
        // A new harness and page for each case, so a dialog closed by one case cannot affect the
        // next.
        KitHarness h;
        kit_test::Recorder rec;
        Page page;
        settle(h, page);
        ASSERT_NE(dialog_window(), nullptr) << c.name;
        // Taken before the action, which may close the dialog and leave no window to measure.
        const ImRect frame = dialog_window()->Rect();
        c.act(h, page, frame);
        EXPECT_EQ(page.result, c.result) << c.name;
        EXPECT_FALSE(page.page_clicked) << c.name;
        // The answer arrives while the dialog is still being drawn. This further pass runs without
        // it, after which the popup must be gone from the stack.
        h.pass(std::ref(page));
        if (c.result != confirm_open) {
            EXPECT_EQ(dialog_window(), nullptr) << c.name << ": closed";
        }
    }
}

TEST(Confirm, TheClickThatOpensItIsNoBackdropClick) {
    KitHarness h;
    Page page;
    page.open = false;
    // The pointer is at a spot that becomes backdrop as soon as the dialog opens, and the press
    // happens while there is no dialog yet.
    h.move({20, 20});
    h.press();
    h.pass(std::ref(page));
    // The page opens the dialog on the pass in which the button is released.
    page.open = true;
    h.release();
    h.pass(std::ref(page));
    EXPECT_EQ(page.result, confirm_open);
    // The leftover click must not be taken for an answer in the passes after the opening one
    // either.
    settle(h, page);
    EXPECT_EQ(page.result, confirm_open);
    EXPECT_NE(dialog_window(), nullptr);
    h.click({20, 20}, std::ref(page));
    EXPECT_EQ(page.result, confirm_declined) << "a click pressed while it shows still counts";
}

TEST(Confirm, CancelAndThePageBelowTakesNoClicks) {
    KitHarness h;
    kit_test::Recorder rec;
    Page page;
    settle(h, page);
    // The point is 20 right of and 20 below the corner of the page's button at (500, 420), so
    // without the dialog this click would press it.
    h.click({520, 440}, std::ref(page));
    EXPECT_FALSE(page.page_clicked) << "the page below gets no pointer input";
    EXPECT_EQ(page.result, confirm_declined) << "and that click was on the backdrop";
    // The first answer closed the dialog; a fresh Page has open set and the result back at
    // confirm_open, so Cancel can be tried in the same harness.
    page = Page{};
    settle(h, page);
    // Forgets the nodes of the earlier passes, so that find returns Cancel as placed in the pass
    // that follows.
    rec.clear();
    h.pass(std::ref(page));
    const auto* cancel = rec.find("Cancel");
    ASSERT_NE(cancel, nullptr);
    const ImVec2 at((cancel->rect.left + cancel->rect.right) / 2, (cancel->rect.top + cancel->rect.bottom) / 2);
    h.click(at, std::ref(page));
    EXPECT_EQ(page.result, confirm_declined);
}

TEST(Confirm, WithoutParagraphsTheButtonsFollowTheTitle) {
    KitHarness h;
    kit_test::Recorder rec;
    Page page;
    // An empty span, the case in which the dialog has a title and buttons but nothing between
    // them.
    page.texts = {};
    float title_height = 0;
    settle(h, page);
    rec.clear();
    // The title is measured within the pass, with the same text and the content width of 380, so
    // the expected position follows the font instead of a fixed number.
    h.pass([&] {
        const StyledText t = headline("Reset all settings?", 20);
        title_height = layout(t.text, t.format, 380).size.y;
        page();
    });
    const auto* cancel = rec.find("Cancel");
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(dialog_window(), nullptr);
    const float top = dialog_window()->Pos.y + 24;
    // Below the 24 of padding come the title and then 16 points; no space may be left for the
    // absent paragraphs.
    EXPECT_FLOAT_EQ(cancel->rect.top, top + title_height + 10 + 6);
    EXPECT_FLOAT_EQ(cancel->rect.bottom - cancel->rect.top, 44);
}

TEST(Confirm, LongParagraphWrapsWithinTheContentWidth) {
    KitHarness h;
    Page page;
    std::string long_text;
    // Gives 520 characters, far more than one line of 380 points holds, so the height has to grow
    // while the width stays at 428.
    for (int i = 0; i < 20; ++i) long_text += "A paragraph that goes on. ";
    const std::array<std::string_view, 1> texts{long_text};
    page.texts = texts;
    settle(h, page);
    ASSERT_NE(dialog_window(), nullptr);
    EXPECT_FLOAT_EQ(dialog_window()->Size.x, 428);
    EXPECT_GT(dialog_window()->Size.y, 200);
}

TEST(NoticeCard, ActionClicksWhenEnabled) {
    // The disabled card goes through the same checks: its text and button are still recorded and
    // keep their places, and only the click result differs.
    for (const bool enabled : {true, false}) {
        KitHarness h;
        kit_test::Recorder rec;
        bool clicked = false;
        const auto body = [&] {
            clicked = notice_card(5, ui::kit::rgb(0x3CC97C), "Update available", "Version 1.0.13 is ready.", "Restart to install",
                                  enabled);
        };
        h.pass(body);
        ASSERT_NE(rec.find("Update available. Version 1.0.13 is ready."), nullptr);
        const auto* button = rec.find("Restart to install");
        ASSERT_NE(button, nullptr);
        EXPECT_FLOAT_EQ(button->rect.right, 640 - 14) << "right-aligned in the card";
        EXPECT_FLOAT_EQ(button->rect.bottom - button->rect.top, 36);
        const ImVec2 at(button->rect.left + 8, (button->rect.top + button->rect.bottom) / 2);
        h.click(at, body);
        EXPECT_EQ(clicked, enabled);
    }
}

TEST(NoticeCard, BadgeAndOutlineAreTints) {
    KitHarness h;
    const ImU32 orange = ui::kit::rgb(0xF0A03C);
    h.pass([&] { notice_card(3, orange, "Problem", "Something needs a look.", "Fix", true); });
    const Bitmap b = h.render();
    // The badge's centre is 16 from the row's left (14 into the card) on the row's middle;
    // 12 below the centre lies clear of the alert icon.
    const float mid = 12 + 18;
    // Mixes one channel in whole numbers, with n of 255 as the share of the upper colour. For red,
    // 0x1B is 27 and 0xF0 is 240: 27 + 213 * 36 / 255 gives 57. The tolerance of 2 covers rounding
    // in the renderer.
    auto blend = [](int under, int over, int n) { return under + (over - under) * n / 255; };
    EXPECT_NEAR(b.red(30, int(mid + 12)), blend(0x1B, 0xF0, 36), 2);
    EXPECT_NEAR(b.green(30, int(mid + 12)), blend(0x1B, 0xA0, 36), 2);
    EXPECT_NEAR(b.blue(30, int(mid + 12)), blend(0x24, 0x3C, 36), 2);
    // The outline: the notice colour at 70 of 255 on the top edge.
    EXPECT_GT(b.red(320, 0), b.blue(320, 0) + 10);
}

TEST(NoticeCard, NarrowCardKeepsSixtyForTheText) {
    KitHarness h(kit_test::options(150, 480));
    kit_test::Recorder rec;
    // In a view of 150 points the text and the button compete for the width; the text must wrap
    // rather than be squeezed away.
    h.pass([] { notice_card(3, ui::kit::rgb(0xF0A03C), "Update available", "Version 1.0.13 is ready to install.", "Restart", true); });
    const auto* row = rec.find("Update available. Version 1.0.13 is ready to install.");
    ASSERT_NE(row, nullptr);
    EXPECT_GT(row->rect.bottom - row->rect.top, 36) << "the text wraps into more lines";
}

TEST(PageHeader, BackButtonReachesIntoTheMargin) {
    KitHarness h;
    kit_test::Recorder rec;
    bool back = false;
    const auto body = [&] {
        // The position is set in every pass, so the header starts at 24 each time. The button is
        // expected from 14, which is 10 into the margin, to 58, a width of 44.
        ImGui::SetCursorScreenPos(ImVec2(24, 24));
        back = page_header("Settings");
    };
    h.pass(body);
    const auto* node = rec.find("Back");
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->rect.left, 14);
    EXPECT_FLOAT_EQ(node->rect.right, 58);
    EXPECT_FLOAT_EQ(node->rect.bottom - node->rect.top, 44);
    // A reader learns which page is open from the title, right of the back button.
    const auto* title = rec.find("Settings");
    ASSERT_NE(title, nullptr) << "the title is not in the accessibility record";
    EXPECT_EQ(title->role, gui::access::Role::text);
    EXPECT_GE(title->rect.left, node->rect.right);
    h.move({16, 30});
    // The hover look and the cursor shape come from drawing the page with the pointer already
    // there, hence a pass between the move and the checks.
    h.pass(body);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    EXPECT_EQ(pixel(h.render(), 16, 30), 0x1B1B24u) << "hover fill";
    h.click({16, 30}, body);
    EXPECT_TRUE(back) << "8 points left of the reserved space";
    // The result holds for one pass only, so a click elsewhere must bring it back to false.
    h.click({200, 100}, body);
    EXPECT_FALSE(back);
}

}  // namespace
