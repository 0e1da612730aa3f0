// The accessibility record: what a pass notes is what readers see after it, whole, and only
// after it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "gui/access.hpp"

namespace {

using gui::access::Role;
using gui::access::State;

TEST(AccessRecord, PublishesThePassWhenItEnds) {
    gui::access::Record r;
    r.begin_pass();
    r.note(11, 0, Role::button, "Minimise", {});
    r.note(12, 0, Role::checkbox, "Sound", State::check(true));
    r.note(13, 0, Role::radio_button, "Speed: High", State::choice(false, false));
    r.note(14, 0, Role::slider, "Volume", State::slider(0.25));
    r.note(15, 14, Role::slider, "", State::slider(0.25));
    EXPECT_TRUE(r.published()->empty());  // the pass is still being built
    r.end_pass();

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
    r.note(7, 0, Role::button, "first", {});
    r.note(7, 0, Role::button, "second", {});
    r.note(0, 0, Role::text, "a", {});
    r.note(0, 0, Role::text, "b", {});
    r.note(8, 8, Role::slider, "own parent", {});
    r.note(9, 99, Role::slider, "unknown parent", State::slider(std::nan("")));
    r.note(10, 0, Role::slider, "inf", State::slider(std::numeric_limits<double>::infinity()));
    r.end_pass();
    const auto tree = r.published();
    ASSERT_EQ(tree->size(), 6u);
    EXPECT_EQ((*tree)[0].label, "second");
    EXPECT_EQ((*tree)[1].label, "a");
    EXPECT_EQ((*tree)[2].label, "b");
    EXPECT_EQ((*tree)[3].parent, 0u);
    EXPECT_EQ((*tree)[4].parent, 0u);
    EXPECT_EQ((*tree)[4].state.value, std::nullopt);
    EXPECT_EQ((*tree)[5].state.value, std::nullopt);
}

TEST(AccessRecord, NotesOutsideAPassAreIgnored) {
    gui::access::Record r;
    r.note(1, 0, Role::button, "stray", {});
    r.end_pass();
    EXPECT_TRUE(r.published()->empty());
    r.begin_pass();
    r.end_pass();
    r.note(2, 0, Role::button, "late", {});
    r.end_pass();
    EXPECT_TRUE(r.published()->empty());
}

TEST(AccessRecord, ReaderOnAnotherThreadSeesOnlyWholePasses) {
    gui::access::Record r;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const auto tree = r.published();
            if (!tree->empty() && tree->size() != 3) ++torn;
            for (const auto& n : *tree)
                if (n.label != (*tree)[0].label) ++torn;
        }
    });
    for (int pass = 0; pass < 2000; ++pass) {
        r.begin_pass();
        const std::string label = "pass " + std::to_string(pass);
        for (std::uint32_t id = 1; id <= 3; ++id) r.note(id, 0, Role::button, label, {});
        r.end_pass();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(r.published()->front().label, "pass 1999");
}

}  // namespace
