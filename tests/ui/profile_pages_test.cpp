// The per-screen pages driven through headless passes: what each row edits and within which
// range, what is shown for which profile, and that looking at a page edits nothing.
#include "ui/pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shell/hotkeys.hpp"
#include "ui/pages_fixture.hpp"

namespace {

using pages_test::Pages;
using settings::Profile;
using vision::parts::Part;

// What a page needs besides the profile.
struct Extras {
    // The defaults describe an unlocked app with no dialog open and nothing measured yet. A
    // common_speed of 255 means the displays share no level, and then no speed segment is
    // selected. The reverse page writes confirmation_open itself, so an Extras has to live across
    // the passes of one test.
    ui::previews::Previews previews;
    bool confirmation_open = false;
    bool locked = false;
    std::uint8_t common_speed = 255;
    std::optional<std::uint32_t> largest_hold;
    std::vector<std::string> right_now;
};

using Draw = void (*)(Profile&, Extras&);

// The one list of pages: page() looks names up in it, and the test that showing edits nothing
// walks it whole, so a page added here is covered by that test at once. The lambdas capture
// nothing, which is what lets them convert to the plain function pointer Draw.
const struct Page {
    const char* name;
    Draw draw;
} all_pages[] = {
    {"censor", [](Profile& p, Extras& e) { ui::pages::censor(p, e.locked); }},
    {"look", [](Profile& p, Extras& e) { ui::pages::look(p, e.previews); }},
    {"border", [](Profile& p, Extras&) { ui::pages::border(p); }},
    {"reverse", [](Profile& p, Extras& e) { ui::pages::reverse(p, e.confirmation_open); }},
    {"filters", [](Profile& p, Extras&) { ui::pages::filters(p); }},
    {"performance",
     [](Profile& p, Extras& e) { ui::pages::performance(p, e.locked, e.common_speed, e.largest_hold, e.right_now); }},
};

// The comparison is by content, as one side is a string_view. An unknown name gives a null
// pointer, which Frame would then call, so the names in the tables further down have to match
// all_pages exactly.
Draw page(std::string_view name) {
    for (const auto& p : all_pages)
        if (p.name == name) return p.draw;
    return nullptr;
}

// One page drawn into the harness's window; remembers how tall it came out.
struct Frame {
    // Pointers rather than values, so that a copy of the Frame still edits the test's own profile
    // and extras. Both must outlive every pass that draws it.
    Draw draw;
    Profile* profile;
    Extras* extras;
    float* height = nullptr;
    void operator()() const {
        draw(*profile, *extras);
        // After the page is drawn the cursor stands where the next item would go, so its y is the
        // page's height. Tests compare two such heights to detect notes that they do not look up
        // by label.
        if (height) *height = ImGui::GetCursorPosY();
    }
};

// Reports success with an empty Texture, so a page that builds previews goes through its normal
// path without needing an image to draw.
ui::previews::MakeTexture fake_textures() {
    return [](int, int, std::span<const std::uint32_t>) -> core::Result<ui::previews::Texture> {
        return ui::previews::Texture{};
    };
}

ImVec2 centre(const pages_test::Seen& n) { return {(n.min.x + n.max.x) / 2, (n.min.y + n.max.y) / 2}; }

// Profiles that every page must leave exactly as they are when merely shown.
std::vector<std::pair<const char*, Profile>> shown_profiles() {
    std::vector<std::pair<const char*, Profile>> cases;
    cases.emplace_back("defaults", Profile{});
    // The texts are cleared explicitly because a default profile already has some. Reverse is
    // switched on so that the page also draws its further controls.
    Profile none;
    none.texts.clear();
    none.ring_texts.clear();
    none.reverse = true;
    cases.emplace_back("no texts, reverse on", none);
    // Blank entries are skipped when rows are drawn. This profile catches a page that writes the
    // tidied list back although nobody typed.
    Profile blanks;
    blanks.texts = {"A", "  ", "B", ""};
    blanks.ring_texts = {"", "X"};
    blanks.reverse = true;
    blanks.filters.rainbow = blanks.filters.swirl = true;
    cases.emplace_back("blank texts", blanks);
    // Two texts more than the five rows a card can show: drawing must not cut the stored list down
    // to what fits.
    Profile many;
    many.texts = {"1", "2", "3", "4", "5", "6", "7"};
    many.ring_texts = many.texts;
    many.reverse = true;
    many.style = canvas::Style::BrandBlock;
    many.border = canvas::Border::Solid;
    cases.emplace_back("seven texts", many);
    return cases;
}

TEST(Pages, ShowingAPageEditsNothing) {
    Pages h;
    for (const auto& [case_name, original] : shown_profiles()) {
        for (const auto& p : all_pages) {
            Profile profile = original;
            Extras extras;
            extras.previews.make_texture = fake_textures();
            // Three passes, so that a change which only shows up once a page has been drawn before
            // is caught as well. The profile is then compared as a whole, which covers fields no
            // row displays.
            for (int i = 0; i < 3; ++i) h.run(Frame{p.draw, &profile, &extras});
            EXPECT_EQ(profile, original) << p.name << " page, " << case_name;
        }
    }
}

// ---- text rows

struct TextCard {
    // Draws a text card alone, with no page around it, so that its rows start at the window's top
    // where entry() expects them. The row count is written out on each pass and thus belongs to
    // the latest one.
    std::vector<std::string>* texts;
    std::size_t* rows_shown;
    void operator()() const {
        ui::kit::group([&](ui::kit::Rows& rows) {
            ui::pages::text_rows(rows, *texts, "Text", "None", 32);
            *rows_shown = rows.row_count();
        });
    }
};

// The entry of row i (from 0) of a text card at the window's top: right of its label.
ImVec2 entry(std::size_t row) { return {560 - 30, 60.0f * float(row) + 30}; }

// The rule behind the numbers is one row per text that is not blank plus one spare, but five at
// most. Four stored texts of which two are blank give 2 + 1 = 3 rows; five real ones leave no room
// for a spare.
TEST(TextRows, OneRowPerTextAndASpareUpToFive) {
    const struct {
        const char* name;
        std::vector<std::string> texts;
        std::size_t rows;
    } cases[] = {
        {"empty", {}, 1},
        {"one", {"A"}, 2},
        {"blank ones are not shown", {"A", "", " \t", "B"}, 3},
        {"only spaces", {"   "}, 1},
        {"five", {"1", "2", "3", "4", "5"}, 5},
        {"seven: the first five", {"1", "2", "3", "4", "5", "6", "7"}, 5},
    };
    Pages h;
    for (const auto& c : cases) {
        std::vector<std::string> texts = c.texts;
        std::size_t shown = 0;
        h.run(TextCard{&texts, &shown});
        EXPECT_EQ(shown, c.rows) << c.name;
        EXPECT_EQ(texts, c.texts) << c.name << ": nothing typed, nothing changed";
    }
}

// Each case in a harness of its own: an entry that keeps the keyboard focus keeps its own copy
// of the text.
TEST(TextRows, TypingAddsAndEmptyingRemovesRows) {
    std::vector<std::string> texts;
    std::size_t shown = 0;
    // The card points at the list and the counter, so each block below can assign new texts and
    // reuse it.
    const TextCard card{&texts, &shown};
    {
        Pages h;
        // A pass has to come before the click, since there must be a laid-out row to aim at.
        h.run(card);
        h.click_at(entry(0), card);
        h.text("  Hi");
        h.run(card);
        EXPECT_EQ(texts, (std::vector<std::string>{"  Hi"})) << "typed text is kept as typed";
        // The previous pass took in the typed text. This one starts with the text already in the
        // list and therefore counts one filled row and one spare.
        h.run(card);
        EXPECT_EQ(shown, 2u) << "a new spare row";
    }
    {
        Pages h;
        texts = {"A", "B", "C"};
        h.run(card);
        h.click_at(entry(1), card);
        // Press and release are fed in separate passes, which makes one keystroke of it. That is
        // enough to empty the entry, as it holds the single letter B.
        h.key(ImGuiKey_Backspace, true);
        h.run(card);
        h.key(ImGuiKey_Backspace, false);
        for (int i = 0; i < 3; ++i) h.run(card);
        // The empty string keeps its place for now. Were it dropped at once, C would move up into
        // the row that has the keyboard, and the next key would edit the wrong text.
        EXPECT_EQ(texts, (std::vector<std::string>{"A", "", "C"})) << "the rows stay while the entry has the focus";
        // The four rows end at 240, so a click at 1000 hits none of them and only takes the focus
        // away.
        h.click_at({280, 1000}, card);
        h.run(card);
        EXPECT_EQ(texts, (std::vector<std::string>{"A", "C"})) << "then the emptied row is gone, the third moved up";
        EXPECT_EQ(shown, 3u);
    }
    {
        Pages h;
        // A stored blank gets no row, so row 0 is the spare one. Typing another space there is
        // still an edit, and the list it writes back is the tidied one, with nothing in it.
        texts = {" "};
        h.run(card);
        h.click_at(entry(0), card);
        h.text(" ");
        h.run(card);
        EXPECT_TRUE(texts.empty()) << "only spaces count as no text";
    }
    {
        Pages h;
        texts = {"1", "2", "3", "4", "5", "6", "7"};
        h.run(card);
        h.click_at(entry(0), card);
        h.text("x");
        h.run(card);
        // An edit writes back the rows shown, not the stored list, so 6 and 7 are lost here.
        // Merely drawing the same seven texts leaves them all in place.
        EXPECT_EQ(texts, (std::vector<std::string>{"1x", "2", "3", "4", "5"})) << "an edit keeps the first five";
    }
}

// The rows show the tidied list, so the row clicked names a text of that list wherever blank
// texts stand in the stored one; typing edits that text and no other.
TEST(TextRows, TypingIntoARowEditsTheTextShownThereWhereverBlankTextsStand) {
    const struct {
        const char* name;
        std::vector<std::string> texts;
        // Counts within the tidied list, not the stored one. For A, blank, B the rows are A, B and
        // a spare, so row 1 is B although B is stored at index 2. An index used directly on the
        // stored list would edit the blank.
        std::size_t row;  // from 0, among the rows shown
        std::vector<std::string> typed;
    } cases[] = {
        {"a blank text above", {"A", " ", "B"}, 1, {"A", "Bx"}},
        {"an empty text first", {"", "B"}, 0, {"Bx"}},
        {"blanks around", {" ", "A", "", "B", "\t"}, 0, {"Ax", "B"}},
        {"the spare row below blanks", {"", "A", " "}, 1, {"A", "x"}},
        {"a no-break space above", {"A", "\u00A0", "B"}, 1, {"A", "Bx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pages h;  // a harness of its own: the focused entry keeps its own copy of the text
        std::vector<std::string> texts = c.texts;
        std::size_t shown = 0;
        const TextCard card{&texts, &shown};
        h.run(card);
        h.click_at(entry(c.row), card);
        h.text("x");
        // Several passes with the focus held, because the list is tidied again on each: the edited
        // text must neither move to another place nor be added twice.
        for (int i = 0; i < 3; ++i) h.run(card);
        EXPECT_EQ(texts, c.typed) << "while the entry has the focus";
        h.click_at({280, 1000}, card);
        h.run(card);
        EXPECT_EQ(texts, c.typed) << "after the focus left";
    }
}

// A text is blank when it holds white space only, of any kind the engine knows: such a text
// gets no row of its own and does not count towards the timing note, as the boxes never show it.
TEST(TextRows, WhiteSpaceOfEveryKindIsBlank) {
    const struct {
        const char* name;
        std::vector<std::string> texts;
        std::size_t rows;
        // True when at least two texts are not blank, since only then is there something to
        // alternate. A with a no-break space beside it is one text; a no-break space followed by B
        // counts as a second.
        bool timing_note;
    } cases[] = {
        {"a no-break space", {"A", "\u00A0"}, 2, false},
        {"ideographic and em spaces", {"\u3000", "A", "\u2003\u2003"}, 2, false},
        {"ASCII white space", {"A", " \t", "\r\n"}, 2, false},
        {"a letter after a no-break space", {"A", "\u00A0B"}, 3, true},
        {"two texts", {"A", "B"}, 3, true},
    };
    Pages h;
    // The label is matched as a whole, so the interval in it has to be the one a default profile
    // has.
    const std::string note = "The boxes show one of these at a time, changing every 1.0 seconds.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts = c.texts;
        std::size_t shown = 0;
        // The same texts are checked in two places, the card's row count here and the border
        // page's note below, so that both keep to one idea of what is blank.
        h.run(TextCard{&texts, &shown});
        EXPECT_EQ(shown, c.rows);
        Profile profile;
        profile.texts = c.texts;
        Extras extras;
        h.run(Frame{page("border"), &profile, &extras});
        EXPECT_EQ(h.find(note) != nullptr, c.timing_note);
        EXPECT_NE(h.find("Text effect: Plain"), nullptr) << "one text is there";
        EXPECT_EQ(profile.texts, c.texts) << "nothing typed, nothing changed";
    }
}

// ---- sliders of every page, pushed to both ends

struct SliderCase {
    const char* name;
    const char* page;
    // Brings the profile into the state in which the slider is drawn at all, for example by
    // choosing a style with a size or by switching a filter on.
    void (*setup)(Profile&);
    std::size_t index;  // among the page's sliders, top to bottom
    double (*field)(const Profile&);
    // The values stored at the left and the right end, not the smaller and the larger one.
    // Sensitivity has 0.6 and 0.1, because its slider rises while the threshold falls.
    double min, max;
};

// The index depends on what else the setup makes visible. With the rainbow on, strength, speed and
// band width are sliders 0, 1 and 2; a new slider above any of these shifts the numbers below it.
const SliderCase slider_cases[] = {
    {"Block size", "look", [](Profile& p) { p.style = canvas::Style::Pixelate; }, 0,
     [](const Profile& p) { return double(p.pixel_size); }, 6, 160},
    {"Letter size", "look", [](Profile& p) { p.style = canvas::Style::Ascii; }, 0,
     [](const Profile& p) { return double(p.pixel_size); }, 6, 160},
    {"Thickness", "border", [](Profile& p) { p.border = canvas::Border::Hazard; }, 0,
     [](const Profile& p) { return double(p.border_width); }, 1, 12},
    {"Text size", "border", [](Profile&) {}, 0, [](const Profile& p) { return double(p.text_scale); }, 0.2, 1.0},
    {"Ring text size", "reverse", [](Profile& p) { p.reverse = true; }, 0,
     [](const Profile& p) { return double(p.ring_scale); }, 0.4, 2.5},
    {"Strength", "filters",
     [](Profile& p) { p.filters.rainbow = true, p.filters.rainbow_pattern = settings::RainbowPattern::Wave; }, 0,
     [](const Profile& p) { return double(p.filters.rainbow_strength); }, 0.05, 0.8},
    {"Cycle speed", "filters", [](Profile& p) { p.filters.rainbow = true; }, 1,
     [](const Profile& p) { return double(p.filters.rainbow_speed); }, 0, 1},
    {"Band width", "filters", [](Profile& p) { p.filters.rainbow = true; }, 2,
     [](const Profile& p) { return double(p.filters.rainbow_bands); }, 1, 10},
    {"Opacity", "filters", [](Profile& p) { p.filters.swirl = true; }, 0,
     [](const Profile& p) { return double(p.filters.swirl_opacity); }, 0.1, 0.95},
    {"Spin speed", "filters", [](Profile& p) { p.filters.swirl = true; }, 1,
     [](const Profile& p) { return double(p.filters.swirl_speed); }, 0, 1},
    {"Arms", "filters", [](Profile& p) { p.filters.swirl = true; }, 2,
     [](const Profile& p) { return double(p.filters.swirl_arms); }, 1, 12},
    {"Twist", "filters", [](Profile& p) { p.filters.swirl = true; }, 3,
     [](const Profile& p) { return double(p.filters.swirl_twist); }, 0, 60},
    {"Sensitivity stores the threshold", "performance", [](Profile&) {}, 0,
     [](const Profile& p) { return double(p.threshold); }, 0.6, 0.1},
    {"Extra box margin", "performance", [](Profile&) {}, 1, [](const Profile& p) { return double(p.pad); }, 0, 0.4},
    {"Keep boxes after movement", "performance", [](Profile&) {}, 2,
     [](const Profile& p) { return double(p.hold_ms); }, 0, 1500},
};

TEST(Pages, EverySliderEditsItsFieldWithinItsRange) {
    Pages h;
    for (const auto& c : slider_cases) {
        for (const bool right : {false, true}) {
            // A new profile for each end, so that the right-hand click does not start from the
            // value the left-hand one stored.
            Profile profile;
            c.setup(profile);
            Extras extras;
            extras.previews.make_texture = fake_textures();
            const Frame frame{page(c.page), &profile, &extras};
            h.run(frame);
            // A copy of the list, so the reference taken from it below stays good while the click
            // runs further passes.
            const auto sliders = h.sliders();
            ASSERT_GT(sliders.size(), c.index) << c.name;
            const auto& s = sliders[c.index];
            // One point inside the edge is enough to reach the exact end value, because the knob's
            // travel is inset from the slider's rectangle and a click beyond the travel is held at
            // its end.
            h.click_at({right ? s.max.x - 1 : s.min.x + 1, centre(s).y}, frame);
            EXPECT_NEAR(c.field(profile), right ? c.max : c.min, 1e-5) << c.name << (right ? ", right" : ", left");
        }
    }
}

TEST(Pages, StoredValuesOutsideASlidersRangeStayUntilMoved) {
    Pages h;
    Profile profile;
    profile.filters.swirl = true;
    // Each of these values is one its slider cannot produce: 40 arms where the slider ends at 12,
    // a border of 200 against 12, a size of 1000 against 160, and a threshold under 0.1. A slider
    // that clamped its value while drawing would overwrite them.
    profile.filters.swirl_arms = 40;
    profile.border = canvas::Border::Solid;
    profile.border_width = 200;
    profile.pixel_size = 1000;
    profile.threshold = 0.05f;
    Extras extras;
    extras.previews.make_texture = fake_textures();
    // Performance has to come last, since the sliders read at the end are those of the latest
    // pass.
    for (const char* name : {"filters", "border", "look", "performance"}) h.run(Frame{page(name), &profile, &extras});
    EXPECT_EQ(profile.filters.swirl_arms, 40u);
    EXPECT_EQ(profile.border_width, 200u);
    EXPECT_EQ(profile.pixel_size, 1000u);
    EXPECT_EQ(profile.threshold, 0.05f);
    ASSERT_FALSE(h.sliders().empty());
    EXPECT_NEAR(*h.sliders()[0].value, 1.0, 1e-6) << "a threshold below 0.1 shows the full sensitivity";
}

TEST(Performance, SensitivityShowsTheThresholdTurnedAround) {
    Pages h;
    const struct {
        // The threshold range 0.6 to 0.1 is laid over a sensitivity of 0.1 to 1.0. For 0.3778 that
        // is 1 - (0.3778 - 0.1) / 0.5 * 0.9, about 0.50. A threshold of 0.9 is beyond the range
        // and shows as the lowest sensitivity, 0.1.
        float threshold;
        double shown;
    } cases[] = {{0.3778f, 0.50}, {0.6f, 0.1}, {0.1f, 1.0}, {0.9f, 0.1}};
    for (const auto& c : cases) {
        Profile profile;
        profile.threshold = c.threshold;
        Extras extras;
        h.run(Frame{page("performance"), &profile, &extras});
        EXPECT_NEAR(*h.sliders()[0].value, c.shown, 0.005) << c.threshold;
    }
}

// ---- What to censor, How it looks

TEST(Censor, SwitchesAddAndRemoveParts) {
    Pages h;
    Profile profile;
    // Chest is listed twice on purpose: switching it off has to remove both entries, or the part
    // would still be censored while its switch reads off.
    profile.parts = {Part::Chest, Part::Groin, Part::Chest};
    Extras extras;
    const Frame frame{page("censor"), &profile, &extras};
    h.run(frame);
    EXPECT_EQ(h.find("Breasts")->checked, true);
    EXPECT_EQ(h.find("Male face")->checked, false);
    ASSERT_TRUE(h.click_on("Breasts", frame));
    EXPECT_EQ(profile.parts, (std::vector<Part>{Part::Groin})) << "every Chest removed";
    ASSERT_TRUE(h.click_on("Breasts", frame));
    EXPECT_EQ(profile.parts, (std::vector<Part>{Part::Groin, Part::Chest})) << "appended once, at the end";
    for (const char* label : {"Female genitals", "Female face", "Male genitals", "Male chest", "Buttocks", "Anus",
                              "Eyes", "Mouth", "Belly", "Feet", "Armpits"})
        EXPECT_NE(h.find(label), nullptr) << label;
    EXPECT_EQ(h.find("Face"), nullptr);
}

// Orange pixels in the last pass: only the warning has that colour.
int warning_pixels(const Pages& h) {
    // Orange is recognised by red clearly above green with little blue: 230, 150, 50 passes, while
    // grey text fails because its red and green are equal. A change of the theme's warning colour
    // has to stay within these limits.
    const auto b = h.render();
    int n = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.red(x, y) > 150 && b.green(x, y) > 80 && b.red(x, y) - b.green(x, y) > 40 && b.blue(x, y) < 100)
                ++n;
    return n;
}

TEST(Censor, NothingSelectedIsWarnedAbout) {
    Pages h;
    Profile profile;
    // A single part, so that one click empties the list.
    profile.parts = {Part::Anus};
    Extras extras;
    const Frame frame{page("censor"), &profile, &extras};
    h.run(frame);
    EXPECT_EQ(warning_pixels(h), 0);
    ASSERT_TRUE(h.click_on("Anus", frame));
    EXPECT_TRUE(profile.parts.empty());
    EXPECT_GT(warning_pixels(h), 20);
}

TEST(Censor, SidewaysIsGreyedAndOffWhileLocked) {
    Pages h;
    for (const bool locked : {true, false}) {
        Profile profile;
        // Stored as on in both rounds. While locked the row has to show off all the same, so what
        // is drawn differs from what is stored.
        profile.rotations = true;
        Extras extras;
        extras.locked = locked;
        const Frame frame{page("censor"), &profile, &extras};
        h.run(frame);
        const auto* row = h.find("Sideways and upside-down bodies");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->enabled, !locked);
        EXPECT_EQ(row->checked, !locked);
        // click_on tells whether the row was there to be clicked, not whether it reacted, so it
        // succeeds on the greyed row too.
        ASSERT_TRUE(h.click_on("Sideways and upside-down bodies", frame));
        // One expression covers both rounds: locked, the stored true survives the click; unlocked,
        // the click turns it to false.
        EXPECT_EQ(profile.rotations, locked) << "locked: neither shown nor changed";
    }
}

TEST(Look, SizeCardFollowsTheStyle) {
    // A style has a size slider, a block colour or neither, and no style here has both. The first
    // three draw no size card, and the colour block alone asks for a colour.
    const struct {
        canvas::Style style;
        std::size_t sliders;
        bool colour;
    } cases[] = {
        {canvas::Style::Black, 0, false},  {canvas::Style::Static, 0, false}, {canvas::Style::Hazard, 0, false},
        {canvas::Style::BrandBlock, 0, true}, {canvas::Style::Ascii, 1, false}, {canvas::Style::Frosted, 1, false},
        {canvas::Style::Pixelate, 1, false}, {canvas::Style::Thermal, 1, false},
    };
    Pages h;
    for (const auto& c : cases) {
        Profile profile;
        profile.style = c.style;
        Extras extras;
        extras.previews.make_texture = fake_textures();
        h.run(Frame{page("look"), &profile, &extras});
        EXPECT_EQ(h.sliders().size(), c.sliders) << int(c.style);
        EXPECT_EQ(h.find("Block colour") != nullptr, c.colour) << int(c.style);
    }
}

TEST(Look, PickingAStyleAndAShape) {
    Pages h;
    Profile profile;
    Extras extras;
    extras.previews.make_texture = fake_textures();
    float height = 0;
    const Frame frame{page("look"), &profile, &extras, &height};
    h.run(frame);
    ASSERT_TRUE(h.click_on("Style: Black bar", frame));
    EXPECT_EQ(profile.style, canvas::Style::Black);
    EXPECT_TRUE(h.sliders().empty()) << "the size card is gone on the same pass";
    // Taken after the style change, so that the two heights compared differ by the shape's note
    // and not by the size card that has just gone.
    const float box_height = height;
    ASSERT_TRUE(h.click_on("Shape: Circle", frame));
    EXPECT_EQ(profile.shape, shape::Shape::Circle);
    // Draws once more so that height is measured with the circle already chosen.
    h.run(frame);
    EXPECT_GT(height, box_height + 15) << "the ellipse note";
    ASSERT_TRUE(h.click_on("Shape: Box", frame));
    EXPECT_EQ(profile.shape, shape::Shape::Box);
}

TEST(Look, SizeSliderIsLogarithmic) {
    Pages h;
    Profile profile;
    Extras extras;
    extras.previews.make_texture = fake_textures();
    const Frame frame{page("look"), &profile, &extras};
    h.run(frame);
    const auto s = h.sliders().at(0);
    // The middle of the knob's travel: the travel is inset symmetrically, so the rectangle's
    // middle is the travel's.
    h.click_at(centre(s), frame);
    // On a logarithmic scale the middle is the geometric mean of the ends, the square root of 6 *
    // 160 = 960, about 31. A linear slider would give 83 here.
    EXPECT_NEAR(double(profile.pixel_size), 31, 1);
}

// ---- Border and text, Reverse mode

TEST(Border, CardRowsFollowTheBorder) {
    // Every border but None has a thickness slider; a colour is offered for Solid and the glitch
    // frame.
    const struct {
        canvas::Border border;
        bool colour;
        std::size_t sliders;
    } cases[] = {
        {canvas::Border::None, false, 0},     {canvas::Border::Solid, true, 1},    {canvas::Border::Hazard, false, 1},
        {canvas::Border::TornPaper, false, 1}, {canvas::Border::Rainbow, false, 1}, {canvas::Border::GlitchFrame, true, 1},
    };
    Pages h;
    for (const auto& c : cases) {
        Profile profile;
        profile.texts.clear();  // no text size slider
        profile.border = c.border;
        Extras extras;
        h.run(Frame{page("border"), &profile, &extras});
        EXPECT_EQ(h.find("Border colour") != nullptr, c.colour) << int(c.border);
        EXPECT_EQ(h.sliders().size(), c.sliders) << int(c.border);
    }
}

TEST(Border, ChipsPickTheBorderAndTextsBringTheirControls) {
    Pages h;
    Profile profile;
    profile.texts.clear();
    Extras extras;
    const Frame frame{page("border"), &profile, &extras};
    h.run(frame);
    EXPECT_EQ(h.find("Text effect: Glitch"), nullptr) << "no text, no effect";
    ASSERT_TRUE(h.click_on("Border: Torn paper", frame));
    EXPECT_EQ(profile.border, canvas::Border::TornPaper);
    // The test changes the profile directly between passes. The page reads it anew on each pass,
    // so the effect chips appear on the next one.
    profile.texts = {"A"};
    h.run(frame);
    ASSERT_TRUE(h.click_on("Text effect: Decode", frame));
    EXPECT_EQ(profile.text_effect, canvas::TextEffect::Decode);
}

TEST(Reverse, TurningOnWaitsForTheConfirmation) {
    const struct {
        const char* answer;
        bool reverse;
    } cases[] = {{"Turn it on", true}, {"Cancel", false}};
    Pages h;
    for (const bool hotkey : {true, false}) {
        // A global of the shell, set to both values because the answers must work the same either
        // way. It is put back to false after the loops, since other tests in the same process
        // would see it.
        shell::REVERSE_OFF_OK = hotkey;
        for (const auto& c : cases) {
            Profile profile;
            Extras extras;
            const Frame frame{page("reverse"), &profile, &extras};
            h.run(frame);
            EXPECT_EQ(h.find("Turn it on"), nullptr);
            ASSERT_TRUE(h.click_on("Reverse mode", frame));
            // The switch does not write the field; it sets confirmation_open, and the dialog's
            // answer decides. The pass that follows checks that an open dialog alone does not turn
            // the mode on either.
            EXPECT_FALSE(profile.reverse) << "not before the answer";
            EXPECT_TRUE(extras.confirmation_open) << hotkey << " " << c.answer;
            h.run(frame);
            EXPECT_FALSE(profile.reverse);
            ASSERT_TRUE(h.click_on(c.answer, frame)) << c.answer;
            // Both answers close the dialog, but Cancel leaves the profile as it was before the
            // switch was clicked.
            EXPECT_EQ(profile.reverse, c.reverse) << c.answer;
            EXPECT_FALSE(extras.confirmation_open);
            h.run(frame);
            EXPECT_EQ(h.find("Turn it on"), nullptr) << "the dialog is closed";
        }
    }
    shell::REVERSE_OFF_OK = false;
}

TEST(Reverse, TurningOffIsImmediateAndRingControlsNeedBoth) {
    Pages h;
    Profile profile;
    profile.reverse = true;
    // Reverse is on and the ring off, so the switch for the openings is there while the ring's
    // style, effect and colour are not. Each of the two switches is then clicked in turn.
    profile.ring = false;
    Extras extras;
    const Frame frame{page("reverse"), &profile, &extras};
    h.run(frame);
    EXPECT_NE(h.find("Mark the openings"), nullptr);
    EXPECT_EQ(h.find("Ring style: Viewfinder"), nullptr);
    ASSERT_TRUE(h.click_on("Mark the openings", frame));
    EXPECT_TRUE(profile.ring);
    ASSERT_TRUE(h.click_on("Ring style: Viewfinder", frame));
    EXPECT_EQ(profile.ring_style, canvas::RingStyle::Viewfinder);
    ASSERT_TRUE(h.click_on("Ring text effect: Neon", frame));
    EXPECT_EQ(profile.ring_effect, canvas::RingEffect::Neon);
    EXPECT_NE(h.find("Ring colour"), nullptr);
    // Turning the mode off needs no answer: the field changes with the click, and the ring rows
    // are gone without a further pass.
    ASSERT_TRUE(h.click_on("Reverse mode", frame));
    EXPECT_FALSE(profile.reverse);
    EXPECT_FALSE(extras.confirmation_open);
    EXPECT_EQ(h.find("Mark the openings"), nullptr);
}

// ---- Screen filters, Performance

TEST(Filters, LayersShowTheirControls) {
    Pages h;
    Profile profile;
    Extras extras;
    const Frame frame{page("filters"), &profile, &extras};
    h.run(frame);
    // Both filters are off by default, and a filter that is off shows its switch without any
    // slider.
    EXPECT_TRUE(h.sliders().empty());
    ASSERT_TRUE(h.click_on("Rainbow colour cycle", frame));
    EXPECT_TRUE(profile.filters.rainbow);
    EXPECT_EQ(h.sliders().size(), 3u) << "Rings: strength, speed and band width";
    // This click has to come before the Whole screen pattern is picked, because that pattern takes
    // the spread chips away.
    ASSERT_TRUE(h.click_on("Rainbow spread: One across all monitors", frame));
    EXPECT_TRUE(profile.filters.rainbow_span);
    ASSERT_TRUE(h.click_on("Rainbow pattern: Whole screen", frame));
    EXPECT_EQ(profile.filters.rainbow_pattern, settings::RainbowPattern::Whole);
    EXPECT_EQ(h.sliders().size(), 2u) << "no band width";
    EXPECT_EQ(h.find("Rainbow spread: One per monitor"), nullptr);

    ASSERT_TRUE(h.click_on("Hypnosis swirl", frame));
    ASSERT_TRUE(h.click_on("Swirl direction: Push out", frame));
    EXPECT_TRUE(profile.filters.swirl_outward);
    ASSERT_TRUE(h.click_on("Swirl spread: One across all monitors", frame));
    EXPECT_TRUE(profile.filters.swirl_span);
    ASSERT_TRUE(h.click_on("Breathing pulse", frame));
    // The pulse is on by default, so the click turns it off.
    EXPECT_FALSE(profile.filters.swirl_pulse);
    EXPECT_EQ(h.find("Swirl colours: Classic")->selected, true);
    ASSERT_TRUE(h.click_on("Swirl colours: Candy", frame));
    // A palette chip writes both swirl colours at once. Which chip is selected follows from the
    // stored pair and not from a remembered choice, as the end of this test shows.
    EXPECT_EQ(profile.filters.swirl_colors[0], (settings::Rgb{0xFF, 0x4F, 0xA3}));
    EXPECT_EQ(profile.filters.swirl_colors[1], (settings::Rgb{0x27, 0xD3, 0xE6}));
    h.run(frame);
    EXPECT_EQ(h.find("Swirl colours: Candy")->selected, true);
    // One colour changed by hand makes the pair match no palette, so no chip may claim it.
    profile.filters.swirl_colors[0] = {1, 2, 3};
    h.run(frame);
    for (const char* chip : {"Classic", "Violet", "Candy", "Ember"})
        EXPECT_EQ(h.find(std::string("Swirl colours: ") + chip)->selected, false) << chip;
}

TEST(Performance, SpeedFollowsLockAutomaticAndTheDisplays) {
    const struct {
        const char* name;
        bool locked, automatic;
        // What the displays run at: 0 is Low, 1 Medium, 2 High, and 255 no common level. It
        // matters only when the speed is automatic and nothing is locked: the last case has 0
        // here, yet Medium is selected, which comes from the profile.
        std::uint8_t common;
        // The lock greys both rows, and automatic greys the speed alone. So the automatic switch
        // stays usable when it is the reason why the levels are not.
        bool choose_enabled, speed_enabled;
        const char* selected;  // none: no segment selected
    } cases[] = {
        {"locked", true, false, 255, false, false, "Low"},
        {"locked, automatic", true, true, 2, false, false, "Low"},
        {"automatic, no level yet", false, true, 255, true, false, nullptr},
        {"automatic at High", false, true, 2, true, false, "High"},
        {"by hand", false, false, 0, true, true, "Medium"},
    };
    Pages h;
    for (const auto& c : cases) {
        Profile profile;
        profile.auto_speed = c.automatic;
        Extras extras;
        extras.locked = c.locked;
        extras.common_speed = c.common;
        const Frame frame{page("performance"), &profile, &extras};
        h.run(frame);
        EXPECT_EQ(h.find("Choose automatically")->enabled, c.choose_enabled) << c.name;
        for (const char* level : {"Low", "Medium", "High"}) {
            const auto* n = h.find(std::string("Speed: ") + level);
            ASSERT_NE(n, nullptr) << c.name;
            EXPECT_EQ(n->enabled, c.speed_enabled) << c.name;
            // A segment that reports no selection state counts as not selected. Where no level is
            // expected, the null pointer makes the right-hand side false for all three.
            EXPECT_EQ(n->selected.value_or(false), c.selected && std::string_view(c.selected) == level)
                << c.name << " " << level;
        }
        ASSERT_TRUE(h.click_on("Speed: High", frame));
        // Each case starts at the default Medium, so a click on a greyed High has to leave Medium
        // stored.
        EXPECT_EQ(profile.speed, c.speed_enabled ? settings::Speed::High : settings::Speed::Medium) << c.name;
    }
}

TEST(Performance, HoldNoteAndRightNowLinesAddToThePage) {
    Pages h;
    // Draws the page with a new profile each time and returns its height. With the other settings
    // equal, a difference in height comes from the hold note or the extra lines.
    const auto height = [&](std::uint64_t hold, std::optional<std::uint32_t> largest, std::vector<std::string> lines) {
        Profile profile;
        profile.hold_ms = hold;
        Extras extras;
        extras.largest_hold = largest;
        extras.right_now = std::move(lines);
        float out = 0;
        h.run(Frame{page("performance"), &profile, &extras, &out});
        return out;
    };
    const float plain = height(0, std::nullopt, {});
    EXPECT_GT(height(0, 700, {}), plain + 20) << "the minimum hold note";
    // The note appears when the largest hold exceeds the stored one by more than 20. At 680 the
    // sum is exactly 700, so it stays away and the heights are equal; at 0 it is shown.
    EXPECT_EQ(height(680, 700, {}), plain) << "700 is not more than 680 + 20";
    EXPECT_GT(height(0, std::nullopt, {"A: off", "B: off"}), plain + 60) << "the Right now section";
}

TEST(RightNow, LineOfOneDisplay) {
    engine::MonitorStats s;
    s.key = "k1";
    s.name = "DELL U2720Q";
    // The figures are fractions so that rounding shows: 29.6 becomes 30, 7.4 becomes 7 and 41.5
    // becomes 42.
    s.fps = 29.6f;
    s.scans_per_second = 7.4f;
    s.scan_ms = 41.5f;
    const struct {
        std::uint64_t regions;
        bool off;
        const char* line;
    } cases[] = {
        {1, false, "DELL U2720Q: tracking 30 fps, 7 scans a second at 42 ms, 1 box on screen"},
        {0, false, "DELL U2720Q: tracking 30 fps, 7 scans a second at 42 ms, 0 boxes on screen"},
        {3, false, "DELL U2720Q: tracking 30 fps, 7 scans a second at 42 ms, 3 boxes on screen"},
        {3, true, "DELL U2720Q: off"},
    };
    for (const auto& c : cases) {
        s.regions = c.regions;
        std::map<std::string, settings::MonitorSettings> monitors;
        // Indexing creates the entry under the key the stats carry, k1. The setting is looked up
        // by that key, while the line prints the name.
        monitors["k1"].enabled = !c.off;
        EXPECT_EQ(ui::pages::right_now_line(s, monitors), c.line);
    }
    // The region count is still 3 from the last case. With an empty map the display has no
    // settings at all, and the line must be the same as for one switched on.
    EXPECT_EQ(ui::pages::right_now_line(s, {}), "DELL U2720Q: tracking 30 fps, 7 scans a second at 42 ms, 3 boxes on screen")
        << "no entry counts as on";
}

// ---- pictures of the pages for a person to look at

testing_support::Bitmap top(const testing_support::Bitmap& b, int height) {
    testing_support::Bitmap out{b.width, std::min(height, b.height), {}};
    // Rows are stored one after another, so the first width * height pixels are the top of the
    // picture. The height was limited to the bitmap's own above, which keeps the copy within it.
    out.pixels.assign(b.pixels.begin(), b.pixels.begin() + std::ptrdiff_t(out.width) * out.height);
    return out;
}

// One control or note a picture's page must show: its label and, for a switch, segment or
// chip, whether it is on or selected, and whether it takes input.
struct Shown {
    std::string label;
    // Left empty for notes and buttons, which have no on state; the check then looks only at
    // presence and enabled.
    std::optional<bool> on = std::nullopt;
    bool enabled = true;
};

// The pictures of the pages, each with what its page shows when it is read: the labels of its
// controls and notes, what must not be there, and the values of its sliders from top to bottom.
struct Shot {
    const char* name;
    const char* page;
    void (*setup)(Profile&, Extras&);
    std::vector<Shown> shows;
    std::vector<std::string> hides;
    // In drawing order, and complete: the test compares the count first, so a page without sliders
    // needs an empty list here.
    std::vector<double> sliders;
    float window_height = 2400;  // a dialog is centred in the window: a window's height
};

// These notes are looked up by their full text, so a change of wording in the pages has to be
// repeated here. Several serve both ways, expected in one shot and forbidden in another.
const std::string circle_note = "An ellipse around each detection, sized to cover the whole padded box.";
const std::string nothing_note = "Nothing is selected, so nothing will be censored.";
const std::string animated_note =
    "Animated styles and borders repaint continuously while boxes are on screen, which uses a little more CPU.";
const std::string no_text_note = "Reverse mode draws no text on boxes. Its own text is set under Reverse mode.";
const std::string whole_screen_note =
    "The whole screen gets the style and detections become see-through windows. Repaints the full screen on every "
    "change, so it uses much more CPU.";
const std::string filters_note =
    "Filters redraw 60 times a second on the GPU. With both on across three monitors, expect several percent more CPU.";
const std::string right_now_line = "DELL U2720Q: tracking 30 fps, 7 scans a second at 42 ms, 1 box on screen";

const std::vector<Shot>& shots() {
    // Built on the first call, when the strings above already exist, and kept from then on, so the
    // reference returned stays valid for both tests that walk it.
    static const std::vector<Shot> all{
        {"censor", "censor", [](Profile&, Extras&) {},
         {{"Breasts", true}, {"Female genitals", true}, {"Female face", true}, {"Male genitals", false},
          {"Male chest", false}, {"Male face", false}, {"Buttocks", true}, {"Anus", true}, {"Eyes", false},
          {"Mouth", false}, {"Belly", false}, {"Feet", false}, {"Armpits", false}, {"Also when covered", true},
          {"Sideways and upside-down bodies", true}},
         {nothing_note},
         {}},
        {"censor_locked_empty", "censor", [](Profile& p, Extras& e) { p.parts.clear(), e.locked = true; },
         {{"Breasts", false}, {"Sideways and upside-down bodies", false, false}, {nothing_note}},
         {},
         {}},
        {"look", "look", [](Profile&, Extras&) {},
         {{"Style: Pixelate", true}, {"Style: ASCII", false}, {"Shape: Box", true}, {"Shape: Circle", false}},
         {"Block colour", circle_note},
         {20}},
        {"look_block_circle", "look",
         [](Profile& p, Extras&) { p.style = canvas::Style::BrandBlock, p.shape = shape::Shape::Circle; },
         {{"Style: Colour block", true}, {"Block colour"}, {"Shape: Circle", true}, {circle_note}},
         {},
         {}},
        {"border", "border",
         [](Profile& p, Extras&) { p.border = canvas::Border::GlitchFrame, p.texts = {"NOT FOR YOU", "LOOK AWAY"}; },
         {{"Border: Glitch frame", true},
          {"Border: None", false},
          {"Border colour"},
          {animated_note},
          {"The boxes show one of these at a time, changing every 1.0 seconds."},
          {"Text effect: Glitch", true}},
         {no_text_note},
         {7, 1.0}},
        {"reverse_rings", "reverse",
         [](Profile& p, Extras&) { p.reverse = true, p.ring_effect = canvas::RingEffect::Rainbow; },
         {{"Reverse mode", true},
          {whole_screen_note},
          {"Mark the openings", true},
          {"Ring style: Orbiting text", true},
          {"The text travels around each opening."},
          {"Ring text effect: Rainbow", true},
          {"Ring colour"},
          {"Rainbow picks its own colours for the text."}},
         {"Turn it on", "The rings show one of these at a time, changing every 1.0 seconds."},
         {2.0}},
        // While the dialog is open, readers are told the dialog alone.
        {"reverse_confirm", "reverse", [](Profile&, Extras& e) { e.confirmation_open = true; },
         {{"Turn on reverse mode?"}, {"Turn it on"}, {"Cancel"}},
         {"Mark the openings", "Reverse mode", whole_screen_note},
         {},
         640},
        {"filters", "filters", [](Profile& p, Extras&) { p.filters.rainbow = p.filters.swirl = true; },
         {{"Drawn over the whole screen, censor boxes included, while blocking is on. Detection never sees them, so "
           "they don't affect what gets censored."},
          {"Rainbow colour cycle", true},
          {"Rainbow pattern: Rings", true},
          {"Rainbow spread: One per monitor", true},
          {"Hypnosis swirl", true},
          {"Swirl spread: One per monitor", true},
          {"Swirl direction: Pull in", true},
          {"Stripes"},
          {"Gaps"},
          {"Breathing pulse", true},
          {"Swirl colours: Classic", true},
          {filters_note}},
         {"This pattern already runs across every monitor together."},
         {0.5, 1.0, 2.0, 0.1, 1.0, 12, 60}},
        {"performance", "performance",
         [](Profile& p, Extras& e) {
             // A stored hold of 100 is far below the largest one, 700, which brings up the note on
             // the minimum. Level 1 is Medium, and the profile's automatic choice is what greys
             // that segment in the list below.
             p.hold_ms = 100, e.common_speed = 1, e.largest_hold = 700,
             e.right_now = {right_now_line, "Built-in display: off"};
         },
         {{"Scans never run faster than your hardware can finish them. This sets the ceiling."},
          {"Choose automatically", true},
          {"Speed: Medium", true, false},
          {"Medium, from how long a scan is taking on this machine. It moves up and down as that changes. 30 fps, up "
           "to 8 scans a second. Measured to censor better than the busier settings."},
          {"After the part moves out, boxes stay at least 700 ms, long enough for every part of the screen to be "
           "scanned again. Lowering this below that has no effect."},
          {right_now_line},
          {"Built-in display: off"}},
         {},
         {0.5, 0.2, 100}},
    };
    return all;
}

// Draws the shot's page into a harness sized for it, in a margin like the page area's so that
// the cards' outlines show, three passes; returns the height the page took.
float draw_shot(Pages& h, const Shot& s, Profile& profile, Extras& extras) {
    // The maker refers to the harness, so the extras must not build previews after it is gone. It
    // passes the pixels on, so these pictures have real thumbnails. The texture gets no owner, as
    // the harness is what holds the image.
    extras.previews.make_texture = [&h](int w, int hh, std::span<const std::uint32_t> px)
        -> core::Result<ui::previews::Texture> {
        return ui::previews::Texture{h.add_texture(w, hh, {px.begin(), px.end()}), nullptr};
    };
    s.setup(profile, extras);
    float height = 0;
    const auto frame = [&] {
        ImGui::SetCursorPos(ImVec2(20, 16));
        ImGui::BeginGroup();
        ImGui::PushItemWidth(-20);
        // 480 is the harness's width of 520 less the margin of 20 on each side.
        ImGui::BeginChild("body", ImVec2(480, s.window_height - 100), false, ImGuiWindowFlags_NoBackground);
        page(s.page)(profile, extras);
        // Read inside the child, before EndChild, so the height counts from the child's top and
        // leaves out the margin of 16 above it.
        height = ImGui::GetCursorPosY();
        ImGui::EndChild();
        ImGui::PopItemWidth();
        ImGui::EndGroup();
    };
    for (int i = 0; i < 3; ++i) h.run(frame);
    return height;
}

TEST(Pages, EachPicturedPageShowsWhatItsProfileAsksFor) {
    for (const Shot& s : shots()) {
        SCOPED_TRACE(s.name);
        // A harness for each shot, as the window's height differs. It is declared before the
        // extras and so outlives them and the textures they refer to.
        Pages h(520, s.window_height);
        Profile profile;
        Extras extras;
        draw_shot(h, s, profile, extras);
        for (const Shown& shown : s.shows) {
            const pages_test::Seen* n = h.find(shown.label);
            if (n == nullptr) {
                ADD_FAILURE() << "not shown: " << shown.label;
                // Goes on with the next label, so that one run reports all that are absent. The
                // checks below need the pointer and are skipped.
                continue;
            }
            EXPECT_EQ(n->enabled, shown.enabled) << shown.label;
            if (shown.on) {
                // A switch reports checked, a segment or chip selected. If neither is there, the
                // opposite of the expected value is used, so a control that lost its state fails
                // instead of passing unnoticed.
                EXPECT_EQ(n->checked.value_or(n->selected.value_or(!*shown.on)), *shown.on) << shown.label;
            }
        }
        for (const std::string& label : s.hides) EXPECT_EQ(h.find(label), nullptr) << "shown: " << label;
        const std::vector<pages_test::Seen> sliders = h.sliders();
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(sliders.size(), s.sliders.size());
        for (std::size_t i = 0; i < sliders.size(); ++i)
            EXPECT_NEAR(sliders[i].value.value_or(-1), s.sliders[i], 1e-3) << "slider " << i;
    }
}

TEST(Pages, Pictures) {
    for (const Shot& s : shots()) {
        Pages h(520, s.window_height);
        Profile profile;
        Extras extras;
        const float height = draw_shot(h, s, profile, extras);
        // A dialog's shot keeps its whole window, because the dialog is centred in it. The others
        // are cut to the page: the 40 added cover the margin of 16 above and leave 24 below, so a
        // page 700 tall gives a picture of 740.
        const int shown = s.window_height < 2400 ? int(s.window_height) : int(height) + 40;
        EXPECT_TRUE(testing_support::save_png(top(h.render(), shown), PIXELSHROUD_UI_PNG_DIR, s.name)) << s.name;
    }
}

}  // namespace
