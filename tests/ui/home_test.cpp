// The Home page on a real App against a real engine state: the switch, the status that the
// detection state, the censoring flag and the displays' problems make, and the update card.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/monitor_stats.hpp"
#include "shell/hotkeys.hpp"
#include "support/bounded.hpp"
#include "support/gate.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"
#include "ui/page_recorder.hpp"

namespace {

using testing_support::AppFixture;
using testing_support::display;
using pages_test::Recorder;

// The label carries the state, so finding one of these two in a recorded pass also tells whether
// the switch was drawn as off or on.
constexpr std::string_view off_label = "Blocking is off. Press to start";
constexpr std::string_view on_label = "Blocking is on. Press to stop";

// Sets only the start setting and leaves the other options at the fixture's defaults. Callers may
// change the result further before they build the fixture from it, as the status test does with
// the GPU setting.
AppFixture::Options blocking(bool on) {
    AppFixture::Options o;
    o.live.start_blocking = on;
    return o;
}

// One flag per case, flips, is the expected value for the enabled state, the live blocking flag,
// the callback and the label after the click. With "loading" the switch is drawn disabled, the
// click is still sent, blocking stays false and the label stays the off one.
TEST(HomeSwitch, FlipsBlockingOnlyWhenDetectionIsReady) {
    struct Case {
        const char* name;
        engine::DetectionState detection;
        bool flips;
    };
    const Case cases[] = {
        {"ready", engine::DetectionState::ready("GPU (DirectML)"), true},
        {"loading", engine::DetectionState::loading(), false},
        {"failed", engine::DetectionState::failed("no models"), false},
    };
    for (const Case& c : cases) {
        AppFixture f(blocking(false));
        std::atomic<int> changes{0};
        f.shared->on_change.set([&] { changes.fetch_add(1); });
        f.shared->detection.set(c.detection);
        Recorder rec;
        pages_test::recorded_pass(f, rec);
        const pages_test::Seen* node = rec.find(off_label);
        // The assertion guards the pointer read below; as it returns from the test, a missing
        // switch in one case also skips the cases after it.
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ(node->role, gui::access::Role::checkbox) << c.name;
        EXPECT_EQ(node->checked, false) << c.name;
        EXPECT_EQ(node->enabled, c.flips) << c.name;
        // Taken after setup and the first pass, so that change callbacks they may have caused are
        // not counted as the click's.
        const int before = changes.load();
        // The click has to report true for the disabled switch too, so its result says nothing
        // about a flip; only the live flag on the next line does.
        ASSERT_TRUE(pages_test::click(f, rec, off_label)) << c.name;
        EXPECT_EQ(f.shared->blocking.load(), c.flips) << c.name;
        // Both sides are booleans: a flip needs at least one callback and may cause more, while a
        // refused click must cause none.
        EXPECT_EQ(changes.load() - before >= 1, c.flips) << c.name << ": the change callback runs after a flip";
        pages_test::recorded_pass(f, rec);
        EXPECT_TRUE(rec.has(c.flips ? on_label : off_label)) << c.name;
        // The live flag and the start setting are separate. In the "ready" case blocking is now
        // true while start_blocking is still false, and nothing has been saved.
        EXPECT_FALSE(f.shared->settings().start_blocking) << c.name << ": the setting is not touched";
        EXPECT_FALSE(f.saved()) << c.name;
    }
}

// Each case feeds the page four inputs, draws it once and looks for texts. Loading and failed win
// over blocking, which is on in those cases; blocking that is off hides the displays' problems;
// only then do the number of displays and their problems choose the title.
TEST(HomeStatus, FollowsDetectionBlockingAndTheDisplays) {
    using P = engine::Problem;
    struct Case {
        const char* name;
        engine::DetectionState detection;
        bool blocking;
        bool gpu;
        std::vector<engine::MonitorStats> displays;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // Expected when the GPU setting is on but the ready state names the CPU, as in "ready, a
    // problem". With the same setting and a DirectML state it must be absent.
    const std::string cpu_note =
        "Your GPU couldn't be used, so detection is running on the CPU. Detection scans less often and skips the "
        "sideways pass, so censoring reacts more slowly.";
    // Starts with the name of display B, because a problem line is prefixed with the display it
    // belongs to.
    const std::string lock_line =
        "Right: Windows is showing a lock screen or admin prompt, which no app can see. Censoring resumes when it "
        "closes.";
    // The blocked displays are weighed against the listed ones: one of two gives "Not every screen
    // is censored", one of one gives "Nothing is being censored". A visible overlay does not count
    // as blocked, so that case keeps "Blocking is ON" and the plain count, yet its line is still
    // listed.
    const Case cases[] = {
        {"loading on the GPU", engine::DetectionState::loading(), true, true, {display("A", "Left")},
         {"Starting up", "Loading detection models onto your GPU. This takes a few seconds."}, {}},
        {"loading without the GPU", engine::DetectionState::loading(), true, false, {display("A", "Left")},
         {"Starting up", "Loading detection models. This takes a few seconds."}, {}},
        {"failed", engine::DetectionState::failed("The model file is missing"), true, true, {display("A", "Left")},
         {"Couldn't start", "The model file is missing"}, {}},
        {"ready, off, problems hidden", engine::DetectionState::ready("GPU (DirectML)"), false, true,
         {display("A", "Left"), display("B", "Right", P::capture_blocked())},
         {"Blocking is OFF", "Nothing on your screens is being censored right now."}, {lock_line}},
        {"ready, one screen", engine::DetectionState::ready("GPU (DirectML)"), true, true, {display("A", "Left")},
         {"Blocking is ON", "Watching 1 screen using GPU (DirectML)."}, {cpu_note}},
        {"ready, no screen listed", engine::DetectionState::ready("GPU (DirectML)"), true, true, {},
         {"Blocking is ON", "Every monitor is turned off under Monitors, so nothing is being censored."},
         {"Watching 0 screens using GPU (DirectML)."}},
        {"ready, a problem", engine::DetectionState::ready("CPU"), true, true,
         {display("A", "Left"), display("B", "Right", P::capture_blocked())},
         {"Not every screen is censored", "Watching 2 screens using CPU, but some can't be censored right now.",
          lock_line, cpu_note},
         {}},
        {"ready, every screen blocked", engine::DetectionState::ready("GPU (DirectML)"), true, true,
         {display("B", "Right", P::capture_blocked())},
         {"Nothing is being censored", "Watching 1 screen using GPU (DirectML), but none can be censored right now.",
          lock_line},
         {}},
        {"ready, only visible overlays", engine::DetectionState::ready("GPU (DirectML)"), true, true,
         {display("A", "Left", P::overlay_visible())},
         {"Blocking is ON", "Watching 1 screen using GPU (DirectML).",
          "Left: " + P::overlay_visible().message()},
         {}},
    };
    for (const Case& c : cases) {
        AppFixture::Options o = blocking(c.blocking);
        // The wish to use the GPU is a setting, apart from the device named in the detection
        // state. It alone tells the two loading texts apart, and together with the device it
        // decides the CPU note.
        o.live.gpu = c.gpu;
        AppFixture f(o);
        f.shared->detection.set(c.detection);
        f.shared->stats.set(c.displays);
        Recorder rec;
        pages_test::recorded_pass(f, rec);
        for (const std::string& text : c.shown) EXPECT_TRUE(rec.has(text)) << c.name << ": " << text;
        // Checking absence matters as much as presence: a page that drew every line at once would
        // pass the loop above.
        for (const std::string& text : c.hidden) EXPECT_FALSE(rec.has(text)) << c.name << ": " << text;
    }
}

// The flag is a global and not part of the fixture, so each round sets it before its page is
// drawn.
TEST(HomeStatus, ShortcutNoteFollowsTheHotkey) {
    for (const bool ok : {true, false}) {
        shell::HOTKEY_OK = ok;
        AppFixture f;
        Recorder rec;
        pages_test::recorded_pass(f, rec);
        EXPECT_TRUE(rec.has(ok ? "Shortcut from anywhere: Ctrl+Alt+B"
                               : "Ctrl+Alt+B is used by another app, so the shortcut is unavailable."));
    }
    // The global outlives this test, so it is left at a fixed value for whatever runs next in the
    // same process.
    shell::HOTKEY_OK = false;
}

// A row is recorded under its title and its summary joined by a comma, so one lookup checks both.
// The settings below are picked to give each summary under test a known value.
TEST(HomeRows, SummariesAndNavigation) {
    AppFixture::Options o;
    o.live.profile.parts = {vision::parts::Part::Chest};
    o.live.profile.style = canvas::Style::Static;
    o.live.profile.border = canvas::Border::TornPaper;
    // The blank text is dropped. The second one loses its leading space but keeps the double space
    // inside and the one at its end, which is why the expected row has two spaces before the last
    // dot.
    o.live.profile.texts = {"  ", " A  B ", "C"};
    o.live.profile.auto_speed = false;
    o.live.profile.speed = settings::Speed::High;
    o.live.sound.enabled = true;
    o.live.sound.moon = false;
    // Turns B off without a profile of its own. A has no entry at all and still counts as on, so
    // with the two displays set below the row reads "1 of 2".
    o.live.monitors["B"] = {false, std::nullopt};
    AppFixture f(o);
    f.shared->stats.set({display("A", "Left"), display("B", "Right")});
    Recorder rec;
    pages_test::recorded_pass(f, rec);
    for (const char* row : {"What to censor, 1 part", "How it looks, TV static", "Border and text, Torn paper · A  B  · C",
                            "Reverse mode, Off", "Screen filters, Off", "Sound, Pulse", "Monitors, 1 of 2",
                            "Performance, High", "Settings, Startup, GPU", "About, Support, legal"})
        EXPECT_TRUE(rec.has(row)) << row;
    // The summary is part of the label to click, so this line must change along with the settings
    // above.
    ASSERT_TRUE(pages_test::click(f, rec, "Monitors, 1 of 2"));
    EXPECT_EQ(f.app->page(), ui::Page::Monitors);
}

TEST(HomeRows, BorderAndTextsSummary) {
    struct Case {
        const char* name;
        canvas::Border border;
        std::vector<std::string> texts;
        std::string row;
    };
    // Texts that are empty or only spaces count as no text, which leaves "None" when there is no
    // border either. Of the six texts a to f the row shows the first five and drops f. A border
    // without texts stands alone, with no dot after it.
    const Case cases[] = {
        {"blank texts, no border", canvas::Border::None, {" ", ""}, "Border and text, None"},
        {"no border", canvas::Border::None, {"a", "b", "c", "d", "e", "f"}, "Border and text, a · b · c · d · e"},
        {"border alone", canvas::Border::GlitchFrame, {}, "Border and text, Glitch frame"},
        {"inner spaces kept", canvas::Border::Solid, {"x  y"}, "Border and text, Solid line · x  y"},
    };
    for (const Case& c : cases) {
        AppFixture::Options o;
        o.live.profile.border = c.border;
        o.live.profile.texts = c.texts;
        AppFixture f(o);
        Recorder rec;
        pages_test::recorded_pass(f, rec);
        EXPECT_TRUE(rec.has(c.row)) << c.name;
    }
}

// The warning needs a display that is on, no parts and no reverse mode. A meets all three; B fails
// on reverse mode and C on being off, so only Left is named.
TEST(HomeWarnings, NothingSelectedOnADisplayThatIsOn) {
    AppFixture::Options o;
    settings::Profile empty;
    // Cleared by hand so that the test does not depend on which parts a default profile has. The
    // copy below is made afterwards, so it has no parts either and differs in the reverse flag
    // alone.
    empty.parts.clear();
    settings::Profile reverse = empty;
    reverse.reverse = true;
    o.live.monitors["A"] = {true, empty};
    o.live.monitors["B"] = {true, reverse};
    o.live.monitors["C"] = {false, empty};
    AppFixture f(o);
    f.shared->stats.set({display("A", "Left"), display("B", "Right"), display("C", "Third")});
    Recorder rec;
    pages_test::recorded_pass(f, rec);
    EXPECT_TRUE(rec.has("Nothing is selected on Left, so nothing is censored there."));
    EXPECT_FALSE(rec.has("Nothing is selected on Right, so nothing is censored there."));
    EXPECT_FALSE(rec.has("Nothing is selected on Third, so nothing is censored there."));
}

// The page address differs from the installer's, so a test that expects the page would notice if
// the other one were opened. Empty notes make the card name the installed version instead.
update::Available offer(std::string version, std::string notes = "") {
    return {std::move(version), std::move(notes), "https://pixelshroud.example/get",
            update::Installer{"https://dl/x.exe", std::string(64, 'a'), 10}};
}

// Repeats the installer values of offer(), so the two describe the same download. Each call builds
// an equal value, which lets a test compare what the updater received with a fresh one.
updater::Ready ready(std::string version) {
    return {std::move(version), "Pixelshroud-Setup.exe", "https://dl/x.exe", std::string(64, 'a'), 10};
}

TEST(HomeUpdateCard, ShowsTheOfferAndItsAction) {
    struct Case {
        const char* name;
        std::optional<update::Available> offered;
        std::optional<std::string> unfinished;
        std::optional<updater::Ready> installer;
        std::string card;  // empty: no card
        std::string action;
        bool link;
    };
    // A ready installer changes only the action. An unfinished update changes text and action and
    // adds the link, but only if its version is the one offered: 1.0.13 unfinished against an
    // offer of 1.0.14 gives the ordinary card.
    const Case cases[] = {
        {"no offer", {}, {}, {}, "", "", false},
        {"offer without notes", offer("1.0.13"), {}, {}, "1.0.13 is out. You have 1.0.12.", "Update", false},
        {"offer with notes", offer("1.0.13", "Faster."), {}, {}, "1.0.13 is out. Faster.", "Update", false},
        {"installer ready", offer("1.0.13"), {}, ready("1.0.13"), "1.0.13 is out. You have 1.0.12.",
         "Restart to install", false},
        {"unfinished, ready again", offer("1.0.13"), "1.0.13", ready("1.0.13"),
         "The update didn't finish. 1.0.13 is still waiting to be installed.", "Try again", true},
        {"another version unfinished", offer("1.0.14"), "1.0.13", {}, "1.0.14 is out. You have 1.0.12.", "Update",
         false},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.shared->offer.set(c.offered);
        f.shared->unfinished_update.set(c.unfinished);
        f.shared->ready.set(c.installer);
        Recorder rec;
        pages_test::recorded_pass(f, rec);
        // Without a card there is no text to look up, so the missing "Update" button stands for
        // it, and the remaining checks are skipped.
        if (c.card.empty()) {
            EXPECT_FALSE(rec.has("Update")) << c.name;
            continue;
        }
        EXPECT_TRUE(rec.has(c.card)) << c.name;
        EXPECT_TRUE(rec.has(c.action)) << c.name;
        // Compared in both directions, so the link is also shown to be absent from the ordinary
        // cards.
        EXPECT_EQ(rec.has("Download it from our site instead"), c.link) << c.name;
        if (c.link) {
            ASSERT_TRUE(pages_test::click(f, rec, "Download it from our site instead"));
            ASSERT_EQ(f.opened.size(), 1u) << c.name;
            EXPECT_EQ(f.opened[0].first, "https://pixelshroud.example/get");
        }
    }
}

// The ready slot stays empty here, which is what sends the click to the browser instead of the
// updater.
TEST(HomeUpdateCard, UpdateOpensThePageWithoutAnInstaller) {
    AppFixture f;
    f.shared->offer.set(offer("1.0.13"));
    Recorder rec;
    pages_test::recorded_pass(f, rec);
    ASSERT_TRUE(pages_test::click(f, rec, "Update"));
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0].first, "https://pixelshroud.example/get");
    // The second half of the pair is the message for a browser that won't open; it repeats the
    // address for the user to enter by hand.
    EXPECT_EQ(f.opened[0].second,
              "Pixelshroud couldn't open your browser. Open this address in it yourself:\n\n"
              "https://pixelshroud.example/get");
}

}  // namespace

namespace {

TEST(HomeUpdateCard, RestartToInstallRunsOneUpdaterWhileTheButtonWaits) {
    testing_support::Gate release;
    std::atomic<int> runs{0};
    std::string page_seen;
    std::optional<updater::Ready> handed;
    AppFixture::Options o;
    o.updater = [&](updater::Ready r, std::shared_ptr<engine::Shared>, std::function<std::string()> page) {
        handed = std::move(r);
        page_seen = page();
        // Counted only after handed and page_seen are written. The test reads them once it has
        // seen the count reach 1, so the atomic orders those writes before its reads.
        runs.fetch_add(1);
        release.wait();
    };
    AppFixture f(o);
    f.shared->offer.set(offer("1.0.13"));
    f.shared->ready.set(ready("1.0.13"));
    Recorder rec;
    pages_test::recorded_pass(f, rec);
    ASSERT_TRUE(pages_test::click(f, rec, "Restart to install"));
    ASSERT_TRUE(testing_support::eventually([&] { return runs.load() == 1; }));
    EXPECT_EQ(handed, ready("1.0.13"));
    EXPECT_EQ(page_seen, "https://pixelshroud.example/get");
    // The updater was given the page address, but the browser must not have been opened with it.
    EXPECT_TRUE(f.opened.empty());
    pages_test::recorded_pass(f, rec);
    const pages_test::Seen* waiting = rec.find("Checking...");
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->enabled);
    // Has to come before the join below, which would otherwise wait forever on a thread held at
    // the gate.
    release.open();
    EXPECT_TRUE(testing_support::eventually([&] {
        return ui::App::update_button(*f.engine, "Update") == std::pair<std::string, bool>("Restart to install", true);
    })) << "the label follows the slots again once the updater has ended";
    EXPECT_EQ(runs.load(), 1);
    // The updater refers to this test's locals, so its thread must have ended before they are
    // destroyed. An empty slot means there is nothing to join.
    if (auto slot = f.shared->updater.lock(); *slot) (*slot)->thread.join();
}

}  // namespace
