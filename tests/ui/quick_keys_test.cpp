// Keys that come faster than the window's passes, through the window's key queue as the real
// window feeds it: a burst of strokes ends where the same strokes end one at a time, each
// acting on the focus the strokes before it left.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "gui/keys.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"

namespace {

using gui::KeyQueue;
using testing_support::AppFixture;

class QueuedWindow {
  public:
    QueuedWindow() {
        f.harness.move({-100, -100});
        pass();
        pass();
    }

    // One pass as the window runs it: the pass reads what was let through, then the held
    // messages that may go are let through for the next.
    void pass() {
        queue.passed();
        f.pass();
        while (const auto m = queue.next()) gui::deliver(*m, io());
    }
    ImGuiIO& io() {
        ImGui::SetCurrentContext(f.harness.context());
        return ImGui::GetIO();
    }
    // Passes until nothing is held, and one more for the last message to act.
    void settle() {
        while (queue.holding()) pass();
        pass();
    }
    // Messages that all arrive before the next pass: each key goes down and up.
    void burst(const std::vector<ImGuiKey>& strokes) {
        for (const ImGuiKey key : strokes) {
            for (const bool down : {true, false}) {
                KeyQueue::Message m;
                m.kind = KeyQueue::Message::Kind::key;
                m.code = key;  // the harness maps each of the toolkit's keys to itself
                m.down = down;
                if (queue.admit(m)) gui::deliver(m, io());
            }
        }
    }
    // The same strokes with the passes of a person's pace between them.
    void one_at_a_time(const std::vector<ImGuiKey>& strokes) {
        for (const ImGuiKey key : strokes) {
            burst({key});
            settle();
        }
    }
    // The control whose focus a reader is told, and the page.
    std::string focus() const {
        for (const auto& n : *f.shell.record().published())
            if (n.events.focused) return n.label;
        return "(none)";
    }
    std::string where() const { return std::to_string(static_cast<int>(f.app->page())) + " " + focus(); }
    // Tab, a stroke at a time, until the focus is on a control whose label starts with `prefix`.
    bool tab_to(const std::string& prefix) {
        for (int i = 0; i < 30 && !focus().starts_with(prefix); ++i) one_at_a_time({ImGuiKey_Tab});
        return focus().starts_with(prefix);
    }

    AppFixture f;
    KeyQueue queue;
};

TEST(QuickKeys, ABurstOfStrokesEndsWhereTheSameStrokesOneAtATimeEnd) {
    struct Case {
        const char* name;
        std::vector<ImGuiKey> before;  // one at a time from Home's first row, to the starting place
        std::vector<ImGuiKey> strokes;
    };
    const Case cases[] = {
        {"Tab and Enter open the next row's page", {}, {ImGuiKey_Tab, ImGuiKey_Enter}},
        {"Enter and Tab reach the page's second control", {}, {ImGuiKey_Enter, ImGuiKey_Tab}},
        {"Escape and Tab reach the row after the page left", {ImGuiKey_Enter}, {ImGuiKey_Escape, ImGuiKey_Tab}},
        {"Tab, Tab and Enter", {}, {ImGuiKey_Tab, ImGuiKey_Tab, ImGuiKey_Enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedWindow slow, quick;
        for (QueuedWindow* w : {&slow, &quick}) {
            ASSERT_TRUE(w->tab_to("What to censor, "));
            w->one_at_a_time(c.before);
        }
        ASSERT_EQ(quick.where(), slow.where());
        slow.one_at_a_time(c.strokes);
        quick.burst(c.strokes);
        quick.settle();
        EXPECT_NE(slow.where(), "0 (none)") << "the strokes one at a time went nowhere";
        EXPECT_EQ(quick.where(), slow.where());
    }
}

}  // namespace
