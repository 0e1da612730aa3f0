// What a reader is told of the texts the window shows: every text a sighted user reads is in
// the record under an identity of its own (the window's provider serves no control without one),
// in reading order, keeping its identity while what it says changes; switches carry their
// descriptions as help, an entry the hint it shows while empty, sliders the value text their row
// shows, a swatch its colour, and a notice is announced as it appears.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/monitor_stats.hpp"
#include "shell/hotkeys.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"
#include "ui/kit/look.hpp"

namespace {

using gui::access::Node;
using gui::access::Role;
using gui::access::Tree;
using testing_support::AppFixture;
using testing_support::display;

// Returns the first node whose label equals the text exactly, or null when there is none. The
// pointer leads into the tree itself, so the tree must outlive it; the tests hold the published
// record in a local for that reason.
const Node* find(const Tree& tree, std::string_view label) {
    const auto it = std::find_if(tree.begin(), tree.end(), [&](const Node& n) { return n.label == label; });
    return it == tree.end() ? nullptr : &*it;
}
// Like find, but compares only the beginning of the label, for texts whose end a test does not
// spell out. The first match in reading order wins, so a prefix must be long enough to miss
// earlier nodes.
const Node* starting(const Tree& tree, std::string_view prefix) {
    const auto it = std::find_if(tree.begin(), tree.end(), [&](const Node& n) { return n.label.starts_with(prefix); });
    return it == tree.end() ? nullptr : &*it;
}

// Every node of the record has an identity of its own.
void expect_distinct_identities(const Tree& tree, std::string_view where) {
    // Zero needs a check of its own: a single zero would go into the set like any other number,
    // and only a second one would count as shared.
    std::set<std::uint32_t> ids;
    for (const Node& n : tree) {
        EXPECT_NE(n.id, 0u) << where << ": \"" << n.label << "\" has no identity";
        EXPECT_TRUE(ids.insert(n.id).second) << where << ": \"" << n.label << "\" shares its identity";
    }
}

TEST(ReaderTexts, HomeTellsItsStatusProblemsAndNotesInReadingOrder) {
    // The flag is global to the test program, so the last line of this test puts it back to false
    // for the tests that follow.
    shell::HOTKEY_OK = true;
    AppFixture::Options o;
    o.live.start_blocking = true;
    // GPU use is asked for here while the detection state below reports the CPU. That disagreement
    // is what the note about the GPU in the expected texts tells the user.
    o.live.gpu = true;
    AppFixture f(o);
    f.shared->detection.set(engine::DetectionState::ready("CPU"));
    // One good display beside a blocked one gives the mixed status: the title says that not every
    // screen is censored, the count still says 2, and only Right gets a problem line.
    f.shared->stats.set({display("A", "Left"), display("B", "Right", engine::Problem::capture_blocked())});
    f.pass();
    f.pass();
    const auto tree = f.shell.record().published();
    expect_distinct_identities(*tree, "Home");

    // Listed in the order a reader should meet them. The loop checks that order twice, by place in
    // the record and by height on the screen, because a reader walks the record and not the
    // picture.
    const std::vector<std::string> reading = {
        "Pixelshroud",
        "Not every screen is censored",
        "Watching 2 screens using CPU, but some can't be censored right now.",
        "Right: Windows is showing a lock screen or admin prompt, which no app can see. Censoring resumes when it "
        "closes.",
        "Your GPU couldn't be used, so detection is running on the CPU. Detection scans less often and skips the "
        "sideways pass, so censoring reacts more slowly.",
        "Shortcut from anywhere: Ctrl+Alt+B",
    };
    // Both start below the smallest valid value, so a first text at index 0 or at the very top of
    // the window passes.
    std::ptrdiff_t last_index = -1;
    float last_top = -1;
    for (const std::string& text : reading) {
        const Node* n = find(*tree, text);
        ASSERT_NE(n, nullptr) << "not in the tree: " << text;
        EXPECT_EQ(n->role, Role::text) << text;
        // The node pointer leads into the tree's contiguous storage, so subtracting its start
        // gives the node's index.
        const std::ptrdiff_t index = n - tree->data();
        EXPECT_GT(index, last_index) << "out of reading order: " << text;
        // Equal tops are allowed, since two texts may stand on one row, whereas their indices must
        // strictly rise.
        EXPECT_GE(n->rect.top, last_top) << "out of reading order: " << text;
        last_index = index;
        last_top = n->rect.top;
    }

    // The status says something else once every screen can be censored; a reader following the
    // status title finds it under the same identity.
    const std::uint32_t title_id = find(*tree, "Not every screen is censored")->id;
    // Same displays, now without a problem, so the title should turn from "Not every screen is
    // censored" to "Blocking is ON" while the control stays the same one.
    f.shared->stats.set({display("A", "Left"), display("B", "Right")});
    f.pass();
    // A second snapshot; the identity noted above came from the first, so the comparison spans the
    // change.
    const auto after = f.shell.record().published();
    const Node* title = find(*after, "Blocking is ON");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->id, title_id);
    expect_distinct_identities(*after, "Home after the change");
    shell::HOTKEY_OK = false;
}

TEST(ReaderTexts, PagesTellTheirCaptionsNotesHelpValueTextsAndColours) {
    AppFixture::Options o;
    // The options switch on what the cases look for: the Sound page, for one, draws its sliders
    // and tone rows only while sound is enabled.
    o.live.profile.border = canvas::Border::Solid;
    // This colour is expected back in the Border case in both notations: 255, 128 and 0 are FF, 80
    // and 00 in hexadecimal, hence "#FF8000, red 255, green 128, blue 0".
    o.live.profile.border_color = {255, 128, 0};
    o.live.sound.enabled = true;
    o.live.profile.reverse = true;
    AppFixture f(o);
    f.shared->stats.set({display("A", "Left")});
    struct Case {
        const char* name;
        ui::Page page;
        const char* label;  // the start of the label
        Role role;
        std::string value_text;  // empty: none
        std::string help;
    };
    // Values not set in the options above are the defaults, so a changed default changes a row
    // here: a volume of 0.3 reads "30%" and a rate of 70 reads "70 BPM". Every row states both
    // value text and help, so text landing in the wrong one of the two fails as well.
    const Case cases[] = {
        {"a note", ui::Page::Sound, "Tones built from sine waves, played while blocking is on.", Role::text, {}, {}},
        {"a caption, as written", ui::Page::Sound, "Tones", Role::text, {}, {}},
        {"a slider's value text", ui::Page::Sound, "Volume", Role::slider, "30%", {}},
        {"a slider in BPM", ui::Page::Sound, "Rate", Role::slider, "70 BPM", {}},
        {"a switch's description", ui::Page::Sound, "Resting pulse", Role::checkbox, {},
         "A soft double thump at the rate of a calm heart. Any speaker."},
        {"a display's name and details", ui::Page::Monitors, "Left. ", Role::text, {}, {}},
        {"the legal notice", ui::Page::About, "Pixelshroud is proprietary software.", Role::text, {}, {}},
        {"a swatch's colour", ui::Page::Border, "Border colour", Role::colour_button,
         "#FF8000, red 255, green 128, blue 0", {}},
        {"a slider in pixels", ui::Page::Border, "Thickness", Role::slider, "7 px", {}},
        {"an empty entry's hint", ui::Page::Border, "Text 2", Role::edit, {}, "Add another"},
        {"an empty ring text's hint", ui::Page::Reverse, "Ring text 2", Role::edit, {}, "Add another"},
    };
    // One App serves all cases, so each row selects its page first and does not depend on the row
    // before it.
    for (const Case& c : cases) {
        f.app->set_page(c.page);
        f.pass();
        f.pass();
        const auto tree = f.shell.record().published();
        expect_distinct_identities(*tree, c.name);
        const Node* n = starting(*tree, c.label);
        ASSERT_NE(n, nullptr) << c.name;
        EXPECT_EQ(n->role, c.role) << c.name;
        // A missing value text and an empty one count as the same here, which lets the table write
        // {} for controls that have none.
        EXPECT_EQ(n->state.value_text.value_or(""), c.value_text) << c.name;
        EXPECT_EQ(n->state.help, c.help) << c.name;
    }
}

TEST(ReaderTexts, ADialogTellsItsTitleAndParagraphs) {
    AppFixture f;
    f.app->set_page(ui::Page::Settings);
    // The accessor returns a reference to the App's own flag, so assigning to it opens the dialog
    // without clicking through the page.
    ui::AppAccess::reset_confirmation_open(*f.app) = true;
    f.pass();
    f.pass();
    const auto tree = f.shell.record().published();
    expect_distinct_identities(*tree, "the reset dialog");
    // The second entry stops in mid-sentence on purpose: starting() matches it, and the wording
    // after the colon is free to change.
    for (const char* text : {"Reset all settings?", "Every screen goes back to how it arrived: ",
                             "Whether blocking is on right now stays as it is."}) {
        const Node* n = starting(*tree, text);
        ASSERT_NE(n, nullptr) << text;
        EXPECT_EQ(n->role, Role::text) << text;
    }
}

TEST(ReaderTexts, ANoticeIsAnnouncedAsItAppears) {
    AppFixture f;
    f.pass();
    f.app->notify("Settings are back to their defaults.", ui::kit::rgb(0x3CC97C));
    // Taken after notify but before the pass that draws the notice, so this record lacks it and
    // the comparison below has an appearance to report.
    const auto before = f.shell.record().published();
    f.pass();
    const auto after = f.shell.record().published();
    const Node* n = find(*after, "Settings are back to their defaults.");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->role, Role::notice);
    EXPECT_NE(n->id, 0u);
    // Announcements are derived by comparing two records, so the test compares them directly and
    // needs no screen reader.
    const auto heard = gui::access::changes(*before, *after);
    const auto said = std::find_if(heard.begin(), heard.end(), [](const gui::access::Change& c) {
        return c.kind == gui::access::Change::Kind::notice;
    });
    // Must stop the test on failure, because the next lines dereference the iterator.
    ASSERT_NE(said, heard.end());
    EXPECT_EQ(said->id, n->id);
    EXPECT_EQ(said->after_text, "Settings are back to their defaults.");
    // Said once: the next pass shows the same notice and announces nothing.
    f.pass();
    for (const auto& c : gui::access::changes(*after, *f.shell.record().published()))
        EXPECT_NE(c.kind, gui::access::Change::Kind::notice);
}

}  // namespace
