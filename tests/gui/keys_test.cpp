// Key messages between passes: a stroke quicker than a pass still reaches the toolkit as a
// press in one pass and a release in the next, and nothing overtakes what is held.
#include "gui/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gui::KeyQueue;

// Messages of a script: "+9" key 9 goes down, "-9" it goes up, "c" a typed character, "|" a
// pass. The result lists, pass by pass, what reached the toolkit before it.
std::vector<std::string> run(const std::vector<std::string>& script) {
    KeyQueue queue;
    std::vector<std::string> passes(1);
    const auto reach = [&](const KeyQueue::Message& m) {
        passes.back() += passes.back().empty() ? "" : " ";
        if (!m.key) {
            passes.back() += 'c';
            return;
        }
        // Appended piece by piece: GCC 12's -O3 warns falsely on "+" + std::to_string(...).
        passes.back() += m.down ? '+' : '-';
        passes.back() += std::to_string(*m.key);
    };
    for (const std::string& step : script) {
        if (step == "|") {
            queue.passed();
            passes.emplace_back();
            while (const auto m = queue.next()) reach(*m);
            continue;
        }
        KeyQueue::Message m;
        if (step != "c") {
            m.key = std::stoi(step.substr(1));
            m.down = step[0] == '+';
        }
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
        {"other keys go together", {"+16", "+9", "-9"}, {"+16 +9", "-9"}},
        {"nothing overtakes a held message", {"+9", "-9", "+16", "c"}, {"+9", "-9 +16 c"}},
        {"characters alone are never held", {"c", "c", "c"}, {"c c c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.script), c.passes) << c.name;
}

}  // namespace
