// The settings values: enumeration names, the repair of a profile, the rotation of label
// texts and what equality means.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "settings/settings.hpp"

namespace {

using settings::Profile;
using settings::Settings;
using vision::parts::Part;

// NaN is unequal to itself, so a NaN that sanitize left in a field would make the comparison with
// the wanted profile fail whatever the other fields hold. The equality tests use the same property
// to show that floats are compared by value.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// Infinity could be clamped like any large number, but the cases expect it to be replaced instead:
// an infinite pad becomes 0.2, and a text scale of minus infinity becomes 1, the upper end of its
// range.
constexpr float inf = std::numeric_limits<float>::infinity();

// Ties the names of an enumeration to the values 0 to count - 1. With a count of 2, the values 0
// and 1 must survive the trip to a name and back, and 2 must have no name.
template <typename E>
void expect_names_round_trip(std::size_t count) {
    // The count is written out by the caller, so adding or removing an enumerator fails here until
    // the test is changed as well.
    EXPECT_EQ(settings::enum_count<E>, count);
    EXPECT_EQ(sizeof(E), 1u);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast treats the enumerators as running from 0 without gaps; a gap would show up as a
        // value whose name does not lead back to it.
        const auto value = static_cast<E>(i);
        // The lookup gives an optional. An unknown name yields an empty one, which is unequal to
        // the value, so the check fails without throwing. Two values that shared a name would fail
        // too, since one lookup cannot return both.
        EXPECT_EQ(settings::enum_from_name<E>(settings::enum_name(value)), value) << i;
    }
    // One past the last value has to give an empty name rather than read beyond the names.
    EXPECT_EQ(settings::enum_name(static_cast<E>(count)), "");
}

TEST(Enums, NamesFollowDeclarationOrder) {
    expect_names_round_trip<Part>(14);
    expect_names_round_trip<canvas::Style>(13);
    expect_names_round_trip<canvas::Border>(6);
    expect_names_round_trip<canvas::RingStyle>(2);
    expect_names_round_trip<canvas::TextEffect>(5);
    expect_names_round_trip<canvas::RingEffect>(4);
    expect_names_round_trip<shape::Shape>(2);
    expect_names_round_trip<settings::Speed>(3);
    expect_names_round_trip<settings::RainbowPattern>(3);

    // Spot checks of positions other subsystems rely on.
    EXPECT_EQ(static_cast<int>(Part::Face), 7);
    // The round trip would still pass if two enumerators changed places together with their names,
    // so a few positions and names are pinned one by one.
    EXPECT_EQ(settings::enum_name(Part::Mouth), "Mouth");
    // With 13 styles the values run from 0 to 12, which makes this the last one.
    EXPECT_EQ(static_cast<int>(canvas::Style::Ascii), 12);
    EXPECT_EQ(settings::enum_name(canvas::Style::BrandBlock), "BrandBlock");
    EXPECT_EQ(settings::enum_name(canvas::Border::None), "None");
    EXPECT_EQ(settings::enum_name(settings::RainbowPattern::Rings), "Rings");
    // Names are matched with their case. The leniency towards a lower-case style in a file comes
    // from the reader, which keeps the default, and not from this lookup.
    EXPECT_EQ(settings::enum_from_name<canvas::Style>("pixelate"), std::nullopt);
    EXPECT_EQ(settings::enum_from_name<shape::Shape>("Body"), std::nullopt);  // file-only alias
}

// The values are repeated here as literals, so a changed default has to be changed in two places
// on purpose. Many cases in the settings tests start from these defaults and list just the
// differences.
TEST(Defaults, MatchTheDocumentedValues) {
    const Settings s = Settings::defaults();
    EXPECT_TRUE(s.start_blocking);
    EXPECT_FALSE(s.launch_at_startup);
    EXPECT_TRUE(s.gpu);
    EXPECT_TRUE(s.genitals_split);
    EXPECT_TRUE(s.monitors.empty());
    const Profile& p = s.profile;
    EXPECT_EQ(p.parts, (std::vector<Part>{Part::Chest, Part::Groin, Part::FaceFemale,
                                          Part::Buttocks, Part::Anus}));
    // Exact comparison works because both sides are the same float value; a double literal without
    // the suffix would not be equal.
    EXPECT_EQ(p.threshold, 0.3778f);
    EXPECT_EQ(p.brand_color, (settings::Rgb{224, 53, 111}));
    EXPECT_EQ(p.texts, std::vector<std::string>{"NOT FOR YOU"});
    EXPECT_EQ(p.ring_texts, std::vector<std::string>{"FOCUS HERE"});
    EXPECT_EQ(p.hold_ms, 700u);
    // The field-by-field test later sets the blue component of this colour to 1 and counts on it
    // being 0 by default.
    EXPECT_EQ(p.filters.swirl_colors[1], (settings::Rgb{0, 0, 0}));
    EXPECT_EQ(s.sound.moon_carrier, 210.42f);
    EXPECT_FALSE(s.sound.enabled);
}

// One repair: given spoils a default profile and wanted describes the result. Since whole profiles
// are compared, a case also fails when the repair touches a field that was in order.
struct SanitizeCase {
    const char* name;
    std::function<void(Profile&)> given;
    std::function<void(Profile&)> wanted;  // applied to the defaults
};

TEST(Sanitize, RepairsEachFieldByItself) {
    // One character over the limit of 64; the next string sits exactly on it, so the pair pins
    // down the boundary.
    const std::string long65(65, 'x');
    const std::string long64(64, 'y');
    std::string two_byte40;
    // These 80 bytes must stay whole, which a limit counted in bytes would not allow.
    for (int i = 0; i < 40; ++i) two_byte40 += "\xC3\xA9";  // 40 characters, 80 bytes
    std::string two_byte65;
    // This makes 130 bytes. Cutting to 64 characters leaves 128 bytes, the length the wanted
    // substring uses, and never splits a character.
    for (int i = 0; i < 65; ++i) two_byte65 += "\xC3\xA9";
    const std::vector<std::string> seven{"1", "2", "3", "4", "5", "6", "7"};

    // Out-of-range numbers go to the nearest bound: pixel size 0 becomes 2 and 5000 becomes 1024.
    // NaN and infinity have no nearest bound worth keeping and get a fixed value per field
    // instead. Some lambdas capture the strings above by reference, which holds because the table
    // is used within this function.
    const SanitizeCase cases[] = {
        {"defaults stay", [](Profile&) {}, [](Profile&) {}},
        {"pixel size 0", [](Profile& p) { p.pixel_size = 0; },
         [](Profile& p) { p.pixel_size = 2; }},
        {"pixel size 1", [](Profile& p) { p.pixel_size = 1; },
         [](Profile& p) { p.pixel_size = 2; }},
        {"pixel size 2", [](Profile& p) { p.pixel_size = 2; },
         [](Profile& p) { p.pixel_size = 2; }},
        {"pixel size 5000", [](Profile& p) { p.pixel_size = 5000; },
         [](Profile& p) { p.pixel_size = 1024; }},
        {"border width 0", [](Profile& p) { p.border_width = 0; },
         [](Profile& p) { p.border_width = 0; }},
        {"border width 257", [](Profile& p) { p.border_width = 257; },
         [](Profile& p) { p.border_width = 256; }},
        {"ring scale NaN is 1 not 2", [](Profile& p) { p.ring_scale = nan; },
         [](Profile& p) { p.ring_scale = 1.0f; }},
        {"ring scale 0", [](Profile& p) { p.ring_scale = 0; },
         [](Profile& p) { p.ring_scale = 0.1f; }},
        {"text scale 5", [](Profile& p) { p.text_scale = 5; },
         [](Profile& p) { p.text_scale = 1; }},
        {"text scale -inf", [](Profile& p) { p.text_scale = -inf; },
         [](Profile& p) { p.text_scale = 1; }},
        {"threshold 1", [](Profile& p) { p.threshold = 1; },
         [](Profile& p) { p.threshold = 0.99f; }},
        {"threshold NaN", [](Profile& p) { p.threshold = nan; },
         [](Profile& p) { p.threshold = 0.3778f; }},
        {"threshold 0", [](Profile& p) { p.threshold = 0; },
         [](Profile& p) { p.threshold = 0.01f; }},
        {"pad -1", [](Profile& p) { p.pad = -1; }, [](Profile& p) { p.pad = 0; }},
        {"pad inf", [](Profile& p) { p.pad = inf; }, [](Profile& p) { p.pad = 0.2f; }},
        {"hold 10,000,000", [](Profile& p) { p.hold_ms = 10000000; },
         [](Profile& p) { p.hold_ms = 600000; }},
        {"hold 600,000", [](Profile& p) { p.hold_ms = 600000; },
         [](Profile& p) { p.hold_ms = 600000; }},
        {"seven texts", [&](Profile& p) { p.texts = seven; },
         [](Profile& p) {
             // The first five texts stay in their order and the rest are dropped.
             p.texts = {"1", "2", "3", "4", "5"};
         }},
        {"seven ring texts", [&](Profile& p) { p.ring_texts = seven; },
         [](Profile& p) {
             p.ring_texts = {"1", "2", "3", "4", "5"};
         }},
        {"65 characters cut",
         [&](Profile& p) {
             // The blank entries check that the repair shortens texts but neither trims nor
             // removes them; skipping blanks is left to turn_at.
             p.texts = {long65, "", "  "};
         },
         [](Profile& p) {
             p.texts = {std::string(64, 'x'), "", "  "};
         }},
        {"64 characters stay", [&](Profile& p) { p.ring_texts = {long64}; },
         [&](Profile& p) { p.ring_texts = {long64}; }},
        {"40 two-byte characters stay", [&](Profile& p) { p.texts = {two_byte40}; },
         [&](Profile& p) { p.texts = {two_byte40}; }},
        {"65 two-byte characters cut by characters", [&](Profile& p) { p.texts = {two_byte65}; },
         [&](Profile& p) { p.texts = {two_byte65.substr(0, 128)}; }},
        {"swirl twist -720", [](Profile& p) { p.filters.swirl_twist = -720; },
         [](Profile& p) { p.filters.swirl_twist = -360; }},
        {"swirl twist NaN", [](Profile& p) { p.filters.swirl_twist = nan; },
         [](Profile& p) { p.filters.swirl_twist = 60; }},
        {"swirl arms 0", [](Profile& p) { p.filters.swirl_arms = 0; },
         [](Profile& p) { p.filters.swirl_arms = 1; }},
        {"swirl arms 65", [](Profile& p) { p.filters.swirl_arms = 65; },
         [](Profile& p) { p.filters.swirl_arms = 64; }},
        {"rainbow strength NaN", [](Profile& p) { p.filters.rainbow_strength = nan; },
         [](Profile& p) { p.filters.rainbow_strength = 0.5f; }},
        {"rainbow speed 2", [](Profile& p) { p.filters.rainbow_speed = 2; },
         [](Profile& p) { p.filters.rainbow_speed = 1; }},
        {"rainbow bands 0", [](Profile& p) { p.filters.rainbow_bands = 0; },
         [](Profile& p) { p.filters.rainbow_bands = 1; }},
        {"rainbow bands inf", [](Profile& p) { p.filters.rainbow_bands = inf; },
         [](Profile& p) { p.filters.rainbow_bands = 2; }},
        {"swirl opacity -inf", [](Profile& p) { p.filters.swirl_opacity = -inf; },
         [](Profile& p) { p.filters.swirl_opacity = 0.1f; }},
        {"swirl speed -1", [](Profile& p) { p.filters.swirl_speed = -1; },
         [](Profile& p) { p.filters.swirl_speed = 0; }},
        {"parts keep order and duplicates",
         [](Profile& p) {
             // Face stays as it is here. Replacing it by the two separate faces belongs to reading
             // a file, so a sanitize that did so would fail this case.
             p.parts = {Part::Face, Part::Chest, Part::Face};
         },
         [](Profile& p) {
             p.parts = {Part::Face, Part::Chest, Part::Face};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Profile given = Profile::defaults();
        c.given(given);
        Profile wanted = Profile::defaults();
        c.wanted(wanted);
        // The profile is repaired in place, so it must be a fresh one for each case.
        settings::sanitize(given);
        EXPECT_TRUE(given == wanted);
    }
}

// One question to turn_at: the text shown for this list at this clock value. The wanted view
// points at a literal, which outlives the table.
struct TurnCase {
    const char* name;
    std::vector<std::string> texts;
    std::uint32_t ms;
    std::string_view wanted;
};

TEST(TurnAt, NonBlankTextsTakeOneSecondTurns) {
    const std::vector<std::string> seven{"1", "2", "3", "4", "5", "6", "7"};
    // The index is the whole seconds modulo the number of texts in rotation, which is at most
    // five. Blank entries are skipped before the five are counted: for 1, blank, 2, 3, 4, 5, 6 at
    // 5000 ms the rotation is 1 to 5, and 5 % 5 = 0 gives "1". Taking the first five entries first
    // would leave four texts and give "2".
    const TurnCase cases[] = {
        {"first", {"A", "  ", "B"}, 0, "A"},
        {"still first", {"A", "  ", "B"}, 999, "A"},
        {"blank skipped", {"A", "  ", "B"}, 1000, "B"},
        {"wraps", {"A", "  ", "B"}, 2000, "A"},
        {"only blanks", {"", " \t", "\xE3\x80\x80"}, 1000, ""},  // U+3000 is white space
        {"empty list", {}, 5000, ""},
        {"one text always", {"", "only"}, 123456, "only"},
        {"untrimmed", {" A "}, 0, " A "},
        {"seven: fifth", seven, 4000, "5"},
        {"seven: sixth never shows", seven, 5000, "1"},
        {"sixth non-blank after a blank", {"1", "", "2", "3", "4", "5", "6"}, 5000, "1"},
        {"largest clock", {"a", "b", "c"}, 4294967295u, "c"},  // 4294967 % 3 == 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view shown = settings::turn_at(c.texts, c.ms);
        EXPECT_EQ(shown, c.wanted);
        // An empty result has no entry to point into, so the pointer check applies to real texts
        // alone.
        if (!shown.empty()) {
            // A view into the list itself, not a copy.
            bool inside = false;
            // The loop must take the entries by reference: a copied string has its own buffer, and
            // its address would not match. Comparing with the start of the text also shows that
            // leading spaces were not trimmed.
            for (const auto& text : c.texts) inside = inside || shown.data() == text.data();
            EXPECT_TRUE(inside);
        }
    }
}

TEST(Equality, ProfilesCompareFieldByField) {
    const Profile base = Profile::defaults();
    EXPECT_TRUE(base == Profile::defaults());

    Profile reordered = base;
    // The same parts in another order make a different profile.
    std::swap(reordered.parts[0], reordered.parts[1]);
    EXPECT_FALSE(reordered == base);

    Profile with_nan = base;
    with_nan.threshold = nan;
    const Profile copy = with_nan;
    EXPECT_FALSE(copy == with_nan);
    // Even an object compared with itself is unequal when it holds a NaN, so eq must not take a
    // shortcut when both addresses are the same.
    EXPECT_FALSE(Profile::eq(with_nan, with_nan));

    Profile negative_zero = base;
    // The two zeros differ in their sign bit but are equal as floats; a comparison of raw bytes
    // would fail here.
    negative_zero.pad = -0.0f;
    Profile zero = base;
    zero.pad = 0.0f;
    EXPECT_TRUE(negative_zero == zero);

    Profile filters = base;
    // A single component deep inside the nested filters has to be enough to tell two profiles
    // apart.
    filters.filters.swirl_colors[1].b = 1;
    EXPECT_FALSE(filters == base);
    EXPECT_FALSE(settings::Filters::eq(filters.filters, base.filters));
    EXPECT_TRUE(settings::Filters::eq(settings::Filters::defaults(), base.filters));

    Profile texts = base;
    // An empty text still counts as an entry, so the lists differ in length.
    texts.ring_texts.push_back("");
    EXPECT_FALSE(texts == base);
}

TEST(Equality, ClonesShareNothing) {
    Profile original = Profile::defaults();
    Profile copy = Profile::clone(original);
    EXPECT_TRUE(Profile::eq(copy, original));
    // One list is changed in an element and the other in its length, so storage shared by either
    // would show in the original.
    copy.texts[0] = "changed";
    copy.parts.push_back(Part::Eyes);
    EXPECT_FALSE(Profile::eq(copy, original));
    // Comparing with fresh defaults shows that the original itself did not change, which the
    // inequality above cannot tell.
    EXPECT_TRUE(Profile::eq(original, Profile::defaults()));
}

TEST(Equality, SettingsCompareMonitorsByKeyAndEntry) {
    Settings a = Settings::defaults();
    // The entry has no profile of its own, which is what the first changed entry below is compared
    // against.
    a.monitors["one"] = {};
    Settings b = a;
    EXPECT_TRUE(a == b);

    b.monitors["one"].custom = Profile::defaults();
    EXPECT_FALSE(a == b);  // own profile against none
    a.monitors["one"].custom = Profile::defaults();
    EXPECT_TRUE(a == b);
    // Both sides now have an own profile, so the difference must be found inside it and not just
    // in its presence.
    a.monitors["one"].custom->hold_ms = 1;
    EXPECT_FALSE(a == b);

    // Both maps have one entry with equal contents, so only the key can make them unequal.
    Settings renamed = Settings::defaults();
    renamed.monitors["two"] = {};
    Settings plain = Settings::defaults();
    plain.monitors["one"] = {};
    EXPECT_FALSE(renamed == plain);

    Settings flag = Settings::defaults();
    flag.genitals_split = false;
    EXPECT_FALSE(flag == Settings::defaults());

    Settings sound = Settings::defaults();
    // The NaN sits in the sound settings, which shows that the outer comparison goes down into
    // them by value.
    sound.sound.volume = nan;
    const Settings sound_copy = sound;
    EXPECT_FALSE(sound == sound_copy);
}

}  // namespace
