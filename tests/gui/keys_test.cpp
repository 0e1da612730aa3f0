// Key messages between passes: a stroke quicker than a pass still reaches the toolkit as a
// press in one pass and a release in the next, and so does a click; a key pressed right after
// another key or a click waits until the focus they move has landed; nothing overtakes what is
// held, and a key replayed later still carries the modifiers it was pressed with.
#include "gui/keys.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/imgui_harness.hpp"

namespace {

using gui::KeyQueue;
using Kind = KeyQueue::Message::Kind;

// Messages of a script: "+9" key 9 goes down, "-9" it goes up, a trailing "s" sent with Shift
// held; "+S" and "-S" the Shift key itself; "+B" and "-B" the primary pointer button; "c" a
// typed character; "|" a pass. The result lists, pass by pass, what reached the toolkit before it.
KeyQueue::Message scripted(const std::string& step) {
    KeyQueue::Message m;
    if (step == "c") {
        m.kind = Kind::character;
        m.code = 'c';
        return m;
    }
    m.down = step[0] == '+';
    if (step.substr(1) == "B") {
        m.kind = Kind::button;
        return m;
    }
    m.kind = Kind::key;
    if (step.substr(1) == "S") {
        m.code = 16;
        m.modifier = true;
        m.modifiers.shift = m.down;
        return m;
    }
    m.modifiers.shift = step.back() == 's';
    m.code = std::stoi(step.substr(1));
    return m;
}

std::vector<std::string> run(const std::vector<std::string>& script) {
    KeyQueue queue;
    std::vector<std::string> passes(1);
    const auto reach = [&](const KeyQueue::Message& m) {
        passes.back() += passes.back().empty() ? "" : " ";
        if (m.kind == Kind::character) {
            passes.back() += 'c';
            return;
        }
        // Appended piece by piece: GCC 12's -O3 warns falsely on "+" + std::to_string(...).
        passes.back() += m.down ? '+' : '-';
        if (m.modifier || m.kind == Kind::button) {
            passes.back() += m.modifier ? 'S' : 'B';
            return;
        }
        passes.back() += std::to_string(m.code);
        if (m.modifiers.shift) passes.back() += 's';
    };
    for (const std::string& step : script) {
        if (step == "|") {
            queue.passed();
            passes.emplace_back();
            while (const auto m = queue.next()) reach(*m);
            continue;
        }
        const KeyQueue::Message m = scripted(step);
        if (queue.admit(m)) reach(m);
    }
    // Passes until nothing is held.
    while (queue.holding()) {
        queue.passed();
        passes.emplace_back();
        while (const auto m = queue.next()) reach(*m);
    }
    return passes;
}

TEST(KeyQueue, EveryKeyChangesAtMostOncePerPass) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> passes;
    };
    const Case cases[] = {
        {"a stroke between two passes", {"+9", "-9", "|"}, {"+9", "-9"}},
        {"strokes one a pass are not held", {"+9", "|", "-9", "|"}, {"+9", "-9", ""}},
        {"two quick strokes", {"+9", "-9", "+9", "-9"}, {"+9", "-9", "+9", "-9"}},
        {"a repeat of a held key goes along", {"+9", "+9", "+9", "|"}, {"+9 +9 +9", ""}},
        // What a key press does to the focus lands in the pass after the one that read it: a
        // press right after it waits for the pass after that.
        {"a stroke right after another", {"+9", "-9", "+13", "-13"}, {"+9", "-9", "+13", "-13"}},
        {"keys pressed together", {"+16", "+9", "-16", "-9"}, {"+16", "", "+9 -16", "-9"}},
        {"a key pressed after a click", {"+B", "-B", "+9"}, {"+B", "-B", "", "+9"}},
        {"a key pressed once the focus has settled", {"+9", "|", "|", "+13"}, {"+9", "", "+13"}},
        {"nothing overtakes a held message", {"+9", "-9", "+16", "c"}, {"+9", "-9", "+16 c"}},
        {"characters alone are never held", {"c", "c", "c"}, {"c c c"}},
        {"Shift+Tab between two passes", {"+S", "+9s", "-9s", "-S"}, {"+S +9s", "-9s -S"}},
        // The toolkit reads the modifiers once a pass: Shift let go in the pass of the stroke
        // would turn Shift+Tab into Tab.
        {"Shift released before the key", {"+S", "|", "+9s", "-S", "-9"}, {"+S", "+9s", "-S -9"}},
        {"a key pressed after Shift went up", {"+S", "+9s", "-9s", "-S", "+9"}, {"+S +9s", "-9s -S", "+9"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.script), c.passes) << c.name;
}

// Three controls that Tab stops at and that show the focus Tab gives them, as the kit's do.
struct TabStops {
    ImGuiID ids[3] = {};
    void operator()() {
        ImGuiContext& g = *GImGui;
        ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
        for (int i = 0; i < 3; ++i) {
            ImGui::Button(std::string(1, char('A' + i)).c_str());
            ids[i] = ImGui::GetItemID();
            if (g.NavActivateInputId == ids[i]) g.NavDisableHighlight = false;
        }
        ImGui::PopItemFlag();
    }
};

TEST(KeyQueue, AShiftTabReplayedAfterShiftWentUpStillMovesBack) {
    testing_support::ImguiHarness h;
    TabStops stops;
    KeyQueue queue;
    const auto pass = [&] {
        queue.passed();
        h.pass([&] { stops(); });
        while (const auto m = queue.next()) gui::deliver(*m, ImGui::GetIO());
    };
    const auto message = [](int code, bool down, bool modifier, bool shift) {
        KeyQueue::Message m;
        m.kind = Kind::key;
        m.code = code;
        m.down = down;
        m.modifier = modifier;
        m.modifiers.shift = shift;
        return m;
    };
    const auto send = [&](const KeyQueue::Message& m) {
        if (queue.admit(m)) gui::deliver(m, ImGui::GetIO());
    };
    // The harness maps each of the toolkit's keys to itself; 200 stands for Shift.
    constexpr int tab = ImGuiKey_Tab, shift = 200;
    pass();
    for (int i = 0; i < 3; ++i) {  // Tab to the last control, a stroke a pass
        send(message(tab, true, false, false));
        pass();
        send(message(tab, false, false, false));
        pass();
    }
    ASSERT_EQ(GImGui->NavId, stops.ids[2]);
    // A quick Shift+Tab: all four messages arrive before the next pass, so the release of Tab
    // and of Shift reach the toolkit only in the passes after.
    send(message(shift, true, true, true));
    send(message(tab, true, false, true));
    send(message(tab, false, false, true));
    send(message(shift, false, true, false));
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_FALSE(queue.holding());
    EXPECT_EQ(GImGui->NavId, stops.ids[1]) << "the focus went forward, not back";
    EXPECT_FALSE(ImGui::GetIO().KeyShift);
}

// A click quicker than a pass: the press and the release reach the toolkit in two passes, at
// the place they happened, and make one click.
TEST(KeyQueue, APressAndReleaseBeforeOnePassMakeOneClick) {
    testing_support::ImguiHarness h;
    KeyQueue queue;
    int clicks = 0;
    ImVec2 button_min, button_max;
    const auto pass = [&] {
        if (const auto at = queue.pointer()) h.move(ImVec2(at->first, at->second));
        queue.passed();
        h.pass([&] {
            if (ImGui::Button("Turn it on", ImVec2(120, 40))) ++clicks;
            button_min = ImGui::GetItemRectMin();
            button_max = ImGui::GetItemRectMax();
        });
        while (const auto m = queue.next()) gui::deliver(*m, ImGui::GetIO());
    };
    h.move({-100, -100});
    pass();
    const ImVec2 at((button_min.x + button_max.x) / 2, (button_min.y + button_max.y) / 2);
    for (const bool down : {true, false}) {
        KeyQueue::Message m;
        m.kind = Kind::button;
        m.code = 0;
        m.down = down;
        m.x = at.x;
        m.y = at.y;
        if (queue.admit(m)) gui::deliver(m, ImGui::GetIO());
    }
    // The pointer moved away before the pass: the click still counts where it was made.
    h.move({-100, -100});
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(queue.holding());
}

}  // namespace
