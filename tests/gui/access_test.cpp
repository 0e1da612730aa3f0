// The accessibility record: what a pass notes is what readers see after it, whole, and only
// after it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "gui/access.hpp"

namespace {

using gui::access::Role;
using gui::access::State;

// A note gives id, parent id (0 for none), role, label and state. The tree keeps the order of the
// notes, which is why the checks can go by index.
TEST(AccessRecord, PublishesThePassWhenItEnds) {
    gui::access::Record r;
    r.begin_pass();
    r.note(11, 0, Role::button, "Minimise", {});
    r.note(12, 0, Role::checkbox, "Sound", State::check(true));
    r.note(13, 0, Role::radio_button, "Speed: High", State::choice(false, false));
    r.note(14, 0, Role::slider, "Volume", State::slider(0.25, {0, 1, 0.01}));
    r.note(15, 14, Role::slider, "", State::slider(0.25, {0, 1, 0.01}));
    EXPECT_TRUE(r.published()->empty());  // the pass is still being built
    r.end_pass();

    // Held across the next pass on purpose: the size check at the end shows that a tree once
    // handed out is not changed by later passes.
    const auto tree = r.published();
    ASSERT_EQ(tree->size(), 5u);
    EXPECT_EQ((*tree)[0].label, "Minimise");
    EXPECT_EQ((*tree)[1].state.checked, true);
    EXPECT_EQ((*tree)[2].state.selected, false);
    EXPECT_FALSE((*tree)[2].state.enabled);
    EXPECT_EQ((*tree)[3].state.value, 0.25);
    EXPECT_EQ((*tree)[4].parent, 14u);
    EXPECT_EQ((*tree)[0].role, Role::button);

    // The next pass replaces the whole tree; a control missing from it is gone.
    r.begin_pass();
    r.note(12, 0, Role::checkbox, "Sound", State::check(false));
    // While the second pass is being built, readers still get the five nodes of the first.
    EXPECT_EQ(r.published()->size(), 5u);
    r.end_pass();
    ASSERT_EQ(r.published()->size(), 1u);
    EXPECT_EQ(r.published()->front().state.checked, false);
    // The reader's earlier copy is untouched.
    EXPECT_EQ(tree->size(), 5u);
}

TEST(AccessRecord, OneNodePerControlAndSaneParentsAndValues) {
    gui::access::Record r;
    r.begin_pass();
    // A second note with the same id replaces the first in place: index 0 ends up as "second" and
    // no extra node appears.
    r.note(7, 0, Role::button, "first", {});
    r.note(7, 0, Role::button, "second", {});
    // Id 0 means no identity, so these two are not taken for the same control and both stay.
    r.note(0, 0, Role::text, "a", {});
    r.note(0, 0, Role::text, "b", {});
    // A control that is its own parent would make a reader walking upwards go round for ever, so
    // the parent becomes 0. So does a parent id that is not in the tree, such as 99.
    r.note(8, 8, Role::slider, "own parent", {});
    // A value that is not finite is dropped while its node stays. The same goes for a range that
    // is upside down or has no end.
    r.note(9, 99, Role::slider, "unknown parent", State::slider(std::nan(""), {0, 1, 0.01}));
    r.note(10, 0, Role::slider, "inf", State::slider(std::numeric_limits<double>::infinity(), {0, 1, 0.01}));
    r.note(11, 0, Role::slider, "upside down", State::slider(0.5, {1, 0, 0.01}));
    r.note(12, 0, Role::slider, "endless", State::slider(0.5, {0, std::numeric_limits<double>::infinity(), 1}));
    r.note(13, 0, Role::slider, "volume", State::slider(0.5, {0, 1, 0.01}));
    r.end_pass();
    const auto tree = r.published();
    // Ten notes went in and the two for id 7 became one. Index 0 is id 7, 1 and 2 are the texts,
    // and 3 to 8 are ids 8 to 13.
    ASSERT_EQ(tree->size(), 9u);
    EXPECT_EQ((*tree)[6].state.range, std::nullopt);
    EXPECT_EQ((*tree)[7].state.range, std::nullopt);
    EXPECT_EQ((*tree)[8].state.range, (gui::access::Range{0, 1, 0.01}));
    EXPECT_EQ((*tree)[0].label, "second");
    EXPECT_EQ((*tree)[1].label, "a");
    EXPECT_EQ((*tree)[2].label, "b");
    EXPECT_EQ((*tree)[3].parent, 0u);
    EXPECT_EQ((*tree)[4].parent, 0u);
    EXPECT_EQ((*tree)[4].state.value, std::nullopt);
    EXPECT_EQ((*tree)[5].state.value, std::nullopt);
}

TEST(AccessRecord, ChangesAreWhatAReaderWouldNotice) {
    using gui::access::Change;
    using gui::access::Events;
    using gui::access::Node;
    using Kind = Change::Kind;
    const Events focused{false, true, false};
    const Node sound{1, 0, Role::checkbox, "Sound", State::check(false), {}, {}};
    const Node volume{2, 0, Role::slider, "Volume", State::slider(0.25, {0, 1, 0.01}), {}, {}};
    const Node label{3, 0, Role::edit, "Label", State::entry("Boxes"), {}, {}};
    // Takes the node by value, so each variant is a changed copy and the originals stay as the
    // "before" side.
    const auto with = [](Node n, auto change) {
        change(n);
        return n;
    };
    const Node sound_on = with(sound, [](Node& n) { n.state.checked = true; });
    const Node sound_focused = with(sound, [&](Node& n) { n.events = focused; });
    const Node volume_up = with(volume, [](Node& n) { n.state.value = 0.34; });
    const Node volume_focused = with(volume, [&](Node& n) { n.events = focused; });
    const Node label_typed = with(label, [](Node& n) { n.state.text = "Boxes!"; });
    struct Want {
        Kind kind;
        std::uint32_t id;
        double before, after;
        std::string before_text, after_text;
    };
    struct Case {
        const char* what;
        gui::access::Tree before, after;
        std::vector<Want> want;
    };
    // Nodes are matched by id between the two trees. A switch is reported as 0 to 1, a slider by
    // its values and an entry by its texts. In the case where the focus moves, the sound switch
    // comes first in the tree, yet the focus on volume is reported ahead of the toggle. Only
    // gaining the focus is reported, not losing it. A new control has no earlier state to differ
    // from, but it can gain the focus. Id 0 is left out even when value and focus both change.
    const Case cases[] = {
        {"nothing changed", {sound, volume, label}, {sound, volume, label}, {}},
        {"a switch turned on", {sound, volume}, {sound_on, volume}, {{Kind::toggle, 1, 0, 1, {}, {}}}},
        {"a slider moved", {sound, volume}, {sound, volume_up}, {{Kind::value, 2, 0.25, 0.34, {}, {}}}},
        {"an entry's text", {label}, {label_typed}, {{Kind::text, 3, 0, 0, "Boxes", "Boxes!"}}},
        {"the focus came to a control", {sound, volume}, {sound, volume_focused}, {{Kind::focus, 2, 0, 0, {}, {}}}},
        {"the focus moved, first", {sound_focused, volume}, {sound_on, volume_focused},
         {{Kind::focus, 2, 0, 0, {}, {}}, {Kind::toggle, 1, 0, 1, {}, {}}}},
        {"the focus stayed", {volume_focused}, {volume_focused}, {}},
        {"the focus left every control", {volume_focused}, {volume}, {}},
        {"a new control has no old state", {}, {sound_on, volume_up}, {}},
        {"a new control can take the focus", {sound}, {sound, volume_focused}, {{Kind::focus, 2, 0, 0, {}, {}}}},
        {"a control without identity is not followed",
         {with(volume, [](Node& n) { n.id = 0; })},
         {with(volume_up, [&](Node& n) { n.id = 0; n.events = focused; })}, {}},
    };
    for (const Case& c : cases) {
        const auto got = gui::access::changes(c.before, c.after);
        // Fatal, because the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.want[i].kind) << c.what;
            EXPECT_EQ(got[i].id, c.want[i].id) << c.what;
            EXPECT_EQ(got[i].before, c.want[i].before) << c.what;
            EXPECT_EQ(got[i].after, c.want[i].after) << c.what;
            EXPECT_EQ(got[i].before_text, c.want[i].before_text) << c.what;
            EXPECT_EQ(got[i].after_text, c.want[i].after_text) << c.what;
        }
    }
}

TEST(AccessRecord, AReadersRequestIsOfferedToTheNextPassOnce) {
    gui::access::Record r;
    int wakes = 0;
    r.on_request([&] { ++wakes; });
    r.request({5, 0.75, std::nullopt});
    r.request({6, std::nullopt, "old"});
    r.request({6, std::nullopt, "new"});  // the newer request for a control wins
    // The callback runs for each request, even one that replaces another still waiting.
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(r.take(5), std::nullopt) << "no pass is being built";
    r.begin_pass();
    // begin_pass fixes which requests the pass can take. This one comes later, so take(7) finds
    // nothing now and finds it in the next pass.
    r.request({7, 0.5, std::nullopt});  // made during a pass: for the next one
    const auto five = r.take(5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->value, 0.75);
    EXPECT_EQ(r.take(5), std::nullopt) << "taken once";
    EXPECT_EQ(r.take(7), std::nullopt);
    // A value request is offered to one pass only, so one for a control that is no longer drawn
    // does not linger and take effect later.
    r.end_pass();  // 6 was not taken: dropped
    r.begin_pass();
    EXPECT_EQ(r.take(6), std::nullopt);
    const auto seven = r.take(7);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->value, 0.5);
    r.end_pass();

    // Naming a control noted earlier in the pass; an unknown id or a finished pass names none.
    r.begin_pass();
    // Noted with an empty label, which name() then fills in. After end_pass the tree is published,
    // so the late name must not reach it.
    r.note(8, 0, Role::slider, "", State::slider(0.5, {0, 1, 0.01}));
    r.name(8, "Volume");
    r.name(9, "Nobody");
    r.end_pass();
    r.name(8, "Late");
    ASSERT_EQ(r.published()->size(), 1u);
    EXPECT_EQ(r.published()->front().label, "Volume");
}

// Two Toggles in one pass are two clicks: a control takes one activation a pass, and the
// next waits for the pass after, which the record asks for.
TEST(AccessRecord, EveryActivationIsCarriedOutInTurn) {
    using gui::access::Request;
    gui::access::Record r;
    int wakes = 0;
    r.on_request([&] { ++wakes; });
    // Unlike values, where the newer request replaces the older, activations add up, because
    // dropping one of two toggles would leave the switch in the wrong state. The first pass takes
    // 5 and 6, the second takes the other 5, and the third finds nothing.
    r.request(Request::activate(5));
    r.request(Request::activate(5));
    r.request(Request::activate(6));
    r.begin_pass();
    EXPECT_TRUE(r.take(5, Request::Act::activate));
    EXPECT_FALSE(r.take(5, Request::Act::activate)) << "one activation a pass";
    EXPECT_TRUE(r.take(6, Request::Act::activate));
    // Reset so that only the wake made by end_pass is counted, not the three made by the requests.
    wakes = 0;
    r.end_pass();
    EXPECT_EQ(wakes, 1) << "no pass asked for the waiting activation";
    r.begin_pass();
    EXPECT_TRUE(r.take(5, Request::Act::activate)) << "the second activation was lost";
    EXPECT_FALSE(r.take(6, Request::Act::activate));
    r.end_pass();
    r.begin_pass();
    EXPECT_FALSE(r.take(5, Request::Act::activate));
    r.end_pass();
    // Still 1: the later passes ended with nothing waiting, so they asked for no further pass.
    // Otherwise an idle window would keep redrawing.
    EXPECT_EQ(wakes, 1);
}

TEST(AccessRecord, NotesOutsideAPassAreIgnored) {
    gui::access::Record r;
    r.note(1, 0, Role::button, "stray", {});
    // Without a begin_pass there is nothing to publish, so the stray note does not show up.
    r.end_pass();
    EXPECT_TRUE(r.published()->empty());
    r.begin_pass();
    r.end_pass();
    // The record is between passes again here, so the second end_pass must not publish this note
    // either.
    r.note(2, 0, Role::button, "late", {});
    r.end_pass();
    EXPECT_TRUE(r.published()->empty());
}

TEST(AccessRecord, ReaderOnAnotherThreadSeesOnlyWholePasses) {
    gui::access::Record r;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // Reads as fast as it can while passes are being published. A whole tree is either still empty
    // or has three nodes with one label, so any other size, or two labels in one tree, means that
    // it saw a pass half built.
    std::thread reader([&] {
        while (!stop.load()) {
            const auto tree = r.published();
            if (!tree->empty() && tree->size() != 3) ++torn;
            for (const auto& n : *tree)
                if (n.label != (*tree)[0].label) ++torn;
        }
    });
    // Many short passes, so that reads and publications overlap often. Each pass has its own
    // label, which is what lets the reader tell a mixture of two passes.
    for (int pass = 0; pass < 2000; ++pass) {
        r.begin_pass();
        const std::string label = "pass " + std::to_string(pass);
        for (std::uint32_t id = 1; id <= 3; ++id) r.note(id, 0, Role::button, label, {});
        r.end_pass();
    }
    // Joined before the count is read, so no check is still running. The last pass has to be the
    // one left published.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(r.published()->front().label, "pass 1999");
}

}  // namespace
