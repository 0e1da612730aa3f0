// The kit's text layout and text helpers: letter spacing, fixed line height, wrapping, the
// one-row cut with "…", captions in capitals, and what the painted text covers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "kit_fixture.hpp"
#include "ui/kit/text.hpp"

namespace {

using namespace ui::kit;
using kit_test::KitHarness;

const std::string ell = "\u2026";

bool ends_with_ellipsis(const std::string& s) { return s.size() >= 3 && s.compare(s.size() - 3, 3, ell) == 0; }

// Right edge of the painted glyphs.
float ink_right(const Galley& g) {
    float r = 0;
    for (const auto& q : g.quads) r = std::max(r, q.p1.x);
    return r;
}

TEST(KitText, LetterSpacingAddsBetweenCharacters) {
    KitHarness h;
    const TextFormat plain{{15, Family::semibold}, palette::text, 0, 0};
    TextFormat spaced = plain;
    spaced.letter_spacing = 1.7f;
    const Galley a = layout("HHHH", plain);
    const Galley b = layout("HHHH", spaced);
    EXPECT_NEAR(b.size.x - a.size.x, 3 * 1.7f, 1e-3);
    // Headlines tighten by 0.02 of their size per character: 0.44 at 22, 0.4 at 20.
    for (const float size : {22.0f, 20.0f}) {
        const Galley head = headline_galley("Screens", size);
        const Galley loose = layout("Screens", {{size, Family::display}, palette::text, 0, 0});
        EXPECT_NEAR(loose.size.x - head.size.x, 6 * 0.02f * size, 1e-3) << size;
        EXPECT_EQ(head.rows, 1);
        EXPECT_EQ(head.colour, palette::text);
    }
}

TEST(KitText, RowsKeepTheFixedLineHeightAndWrapWithinTheWidth) {
    KitHarness h;
    const TextFormat note{{13, Family::proportional}, palette::text_secondary, 0, 20};
    const std::string text = "A long paragraph that has to wrap over several rows of the note, "
                             "and one Wordthatistoolongforanyrowatallandmustbebrokenanywhere.";
    const Galley g = layout(text, note, 120);
    ASSERT_GE(g.rows, 4);
    EXPECT_FLOAT_EQ(g.size.y, 20.0f * static_cast<float>(g.rows));
    EXPECT_LE(g.size.x, 120.0f);
    EXPECT_LE(ink_right(g), 121.0f);
    EXPECT_FALSE(g.cut);
    // Every character is shown: rows break at spaces (which are dropped) or inside a word.
    auto letters = [](const std::string& t) {
        std::string out;
        for (const char c : t)
            if (c != ' ' && c != '\n') out += c;
        return out;
    };
    EXPECT_EQ(letters(g.text), letters(text));
    // Without a line height the rows are the font size apart; a line break starts a row.
    const Galley two = layout("one\ntwo", {{15, Family::proportional}, palette::text, 0, 0});
    EXPECT_EQ(two.rows, 2);
    EXPECT_FLOAT_EQ(two.size.y, 30.0f);
}

struct LineCase {
    const char* name;
    std::string text;
    float width;
    bool cut;
};

TEST(KitText, LineCutsAtAnyCharacterAndFits) {
    KitHarness h;
    const FontId font{14, Family::bold};
    const float whole = layout("Hazard stripes", {font, palette::text, 0, 0}).size.x;
    const LineCase cases[] = {
        {"fits", "Hazard stripes", whole + 1, false},
        {"fits exactly", "Hazard stripes", whole, false},
        {"a little too wide", "Hazard stripes", whole - 1, true},
        {"one word, no spaces", "Pixelationpixelationpixelation", 60, true},
        {"very long", std::string(20000, 'x'), 200, true},
        {"one character, too wide", "W", 3, true},
        {"zero width", "Scanlines", 0, true},
        {"negative width", "Scanlines", -5, true},
        {"NaN width", "Scanlines", NAN, true},
    };
    for (const LineCase& c : cases) {
        const Galley g = line(c.text, font, palette::text_secondary, c.width);
        EXPECT_EQ(g.rows, 1) << c.name;
        EXPECT_EQ(g.cut, c.cut) << c.name;
        EXPECT_EQ(ends_with_ellipsis(g.text), c.cut) << c.name;
        if (c.cut && c.width > 20) {
            EXPECT_LE(g.size.x, c.width) << c.name;
            // Cut at any character: the room left is less than one more character.
            EXPECT_GT(g.size.x, c.width - 12) << c.name;
        }
        if (!c.cut) {
            EXPECT_EQ(g.text, c.text) << c.name;
        }
    }
    const Galley empty = line("", font, palette::text, 100);
    EXPECT_EQ(empty.rows, 0);
    EXPECT_TRUE(empty.quads.empty());
    EXPECT_EQ(empty.size.x, 0);
}

TEST(KitText, CutTextPaintsWithinItsWidthAtEveryDensity) {
    for (const float ppp : {0.5f, 1.0f, 1.5f, 2.0f, 4.0f}) {
        KitHarness h(kit_test::options(240, 40, ppp));
        Galley g;
        h.pass([&] {
            g = line("The quick brown fox jumps over the lazy dog", {14, Family::bold}, palette::white, 150);
            paint(ImGui::GetWindowDrawList(), ImVec2(20, 10), g);
        });
        ASSERT_TRUE(g.cut) << ppp;
        const auto [left, right] = kit_test::lit_span(h.render());
        ASSERT_GE(right, 0) << "nothing painted at " << ppp;
        EXPECT_GE(left, static_cast<int>(std::floor(19 * ppp))) << ppp;
        EXPECT_LE(right, static_cast<int>(std::ceil(170 * ppp))) << ppp;
        // The "…" is painted: ink reaches close to the end of the allowed width.
        EXPECT_GT(right, static_cast<int>(150 * ppp)) << ppp;
    }
}

TEST(KitText, SectionCaptionsAreInCapitals) {
    KitHarness h;
    EXPECT_EQ(upper("Active monitors"), "ACTIVE MONITORS");
    EXPECT_EQ(upper("straße über ǆ 12-3!?"), "STRASSE ÜBER Ǆ 12-3!?");
    EXPECT_EQ(upper("ﬁx ΐ"), "FIX \u0399\u0308\u0301");
    EXPECT_EQ(upper(""), "");
    EXPECT_EQ(upper("\xFF"), "\uFFFD");
    Galley g;
    h.pass([&] { g = section("Ring style"); });
    EXPECT_EQ(g.text, "RING STYLE");
    EXPECT_EQ(g.colour, palette::caption);
    const Galley plain = layout("RING STYLE", {{12, Family::bold}, palette::caption, 0, 0});
    EXPECT_NEAR(g.size.x - plain.size.x, 9 * 1.7f, 1e-3);
}

TEST(KitText, LabelsReserveTheirSizeAndNotesWrapAtTheAvailableWidth) {
    KitHarness h(kit_test::options(300, 400));
    Galley title, note;
    float after_title = 0, after_note = 0;
    h.pass([&] {
        title = label(headline("Border and text", 22));
        after_title = ImGui::GetCursorPosY();
        note = note_colored("Notes wrap at the width that is left for them, in the colour they are given.",
                            rgb(0x3CC97C));
        after_note = ImGui::GetCursorPosY();
    });
    EXPECT_FLOAT_EQ(title.size.y, 22);
    EXPECT_FLOAT_EQ(after_title, 22 + 8);  // the theme's vertical spacing follows
    EXPECT_GT(note.rows, 1);
    EXPECT_FLOAT_EQ(note.size.y, 20.0f * static_cast<float>(note.rows));
    EXPECT_LE(note.size.x, 300);
    EXPECT_FLOAT_EQ(after_note, after_title + note.size.y + 8);
    EXPECT_EQ(note.colour, rgb(0x3CC97C));
}

TEST(KitText, BadTextAndSizesGiveEmptyOrReplacedText) {
    KitHarness h;
    EXPECT_EQ(layout("abc", {{0, Family::bold}, palette::text, 0, 0}).rows, 0);
    EXPECT_EQ(layout("abc", {{NAN, Family::bold}, palette::text, 0, 0}).rows, 0);
    EXPECT_EQ(layout("abc", {{15, Family::bold}, palette::text, NAN, NAN}).rows, 1);
    const Galley bad = layout("a\xC3(b", {{15, Family::bold}, palette::text, 0, 0});
    EXPECT_EQ(bad.text, "a\uFFFD(b");
    // An emoji the fonts lack still lays out (as the fallback glyph) without breaking the row.
    const Galley emoji = layout("ok \U0001F600", {{15, Family::proportional}, palette::text, 0, 0});
    EXPECT_EQ(emoji.rows, 1);
    EXPECT_GT(emoji.size.x, layout("ok ", {{15, Family::proportional}, palette::text, 0, 0}).size.x);
    h.pass([&] { paint(ImGui::GetWindowDrawList(), ImVec2(NAN, 0), emoji); });
    // A note placed where no width is left wraps at every character instead of running on.
    Galley narrow;
    h.pass([&] {
        ImGui::SetCursorPosX(h.options().width + 20);
        narrow = note_colored("ab cd", palette::text);
    });
    EXPECT_EQ(narrow.rows, 4);
    EXPECT_LT(narrow.size.x, 13);
}

}  // namespace

namespace {

// Galleys are kept from pass to pass; a text laid out again in another context, on another
// atlas or at another density comes from that context's fonts, never from what was kept.
TEST(KitText, KeptLayoutsFollowTheContextsFonts) {
    const TextFormat format{FontId{15, Family::semibold}};
    const std::string text = "Close to the tray";
    for (const float ppp : {1.0f, 1.0f, 2.0f}) {
        KitHarness h(kit_test::options(640, 480, ppp), kit_test::Atlas::own);
        const Galley g = layout(text, format);
        EXPECT_EQ(g.texture, ImGui::GetIO().Fonts->TexID) << ppp;
        const ScaledFont font = scaled_font(format.font);
        EXPECT_EQ(g.quads.front().uv0.x, font.font->FindGlyph('C')->U0) << ppp;
        EXPECT_EQ(layout(text, format).texture, g.texture) << ppp;
    }
}

// A window's thread lays texts out and then ends (a window closed, a rebuilt one on a new
// thread): what it kept must not be torn down from freed storage. Under Wine the test prefix
// fills freed blocks, so a thread-local cache's destructor would crash here.
TEST(KitText, TextsLaidOutOnThreadsThatEndStayLaidOut) {
    KitHarness h;
    const TextFormat format{FontId{15, Family::semibold}};
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        std::thread([&] {
            const std::string text = "Close to the tray " + std::to_string(i);
            seen.push_back(layout(text, format).text);
            seen.push_back(layout(text, format).text);  // found again
        }).join();
    }
    ASSERT_EQ(seen.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        const std::string text = "Close to the tray " + std::to_string(i);
        EXPECT_EQ(seen[2 * i], text);
        EXPECT_EQ(seen[2 * i + 1], text);
        EXPECT_EQ(layout(text, format).text, text);
    }
}

}  // namespace
