// Reading settings.json: files that fall back to the defaults, the lenient readers, the
// array forms, repeated keys, migrations and the repair at load.
#include <gtest/gtest.h>

#include <functional>

#include "settings/file.hpp"
#include "support/temp_dir.hpp"

namespace {

using settings::Profile;
using settings::Settings;
using testing_support::TempDir;
using vision::parts::Part;

// Reads the text as the settings file of a fresh folder.
settings::Loaded read_text(std::string_view text) {
    // The folder is a local object, so it lives until read_file has returned and the file is there
    // for the whole read.
    TempDir dir;
    // The view carries its length, which the case with a NUL byte in the middle of its text
    // depends on.
    testing_support::write_file(dir / "settings.json", text);
    return settings::read_file(dir / "settings.json");
}

// A file with the flag already set, so that the genitals migration stays out of the way.
std::string with_flag(std::string_view members) {
    // Without this branch an empty list of members would leave a comma before the closing brace,
    // which is not valid JSON.
    if (members.empty()) return "{\"genitals_split\": true}";
    // The members must not set genitals_split again: a repeated top-level key makes the whole file
    // fail.
    return "{\"genitals_split\": true, " + std::string(members) + "}";
}

// A text that has to be rejected. It is a std::string and not a plain pointer because one case
// contains a NUL byte and others are put together at run time.
struct Broken {
    const char* name;
    std::string text;
};

// What these cases share is that one bad value rejects the whole file, in contrast to the lenient
// table further down. Most of them use with_flag, so the text is sound apart from the one thing
// under test.
TEST(ReadFile, BrokenFilesFallBackToTheDefaults) {
    std::string oversized = "{}";
    // The limit is 1024 * 1024 = 1,048,576 bytes. White space after the object is accepted
    // elsewhere, so the size alone must cause this failure.
    oversized.resize(1048577, ' ');  // valid JSON, one byte over the limit
    // The NUL case needs its length of 16: 14 bytes of a complete object, the NUL and a brace.
    // Built without it, the string would end at the NUL and be a valid file. Whole-number fields
    // refuse a sign, a point or an exponent, so 1e3 and 1.0 fail although their values are whole.
    // Repeated keys fail even when both values agree or the key is unknown. Numbers too large for
    // a double get cases of their own, because tolerating them for floats must not loosen the
    // grammar: 01e999 and 1e999.5 stay errors.
    const Broken cases[] = {
        {"empty", ""},
        {"white space only", " \r\n\t "},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"top level array", "[]"},
        {"top level string", "\"settings\""},
        {"top level null", "null"},
        {"a second object", "{} {}"},
        {"a stray comma", "{},"},
        {"text after a NUL byte", std::string("{\"gpu\": false}\0{", 16)},
        {"unclosed", "{\"gpu\": true"},
        {"not UTF-8", "{\"texts\": \"\xFF\"}"},
        {"1,048,577 bytes", oversized},
        {"comment", "{} // note"},
        {"unknown speed", with_flag("\"speed\": \"Fast\"")},
        {"border in lower case", with_flag("\"border\": \"none\"")},
        {"shape named by a style", with_flag("\"shape\": \"Pixelate\"")},
        {"rainbow pattern in lower case",
         with_flag("\"filters\": {\"rainbow_pattern\": \"rings\"}")},
        {"enum object with a value", with_flag("\"border\": {\"Solid\": 1}")},
        {"enum object of two names", with_flag("\"border\": {\"Solid\": null, \"None\": null}")},
        {"enum object of an unknown name", with_flag("\"speed\": {\"Fast\": null}")},
        {"enum as a number", with_flag("\"text_effect\": 1")},
        {"text list with a number", with_flag("\"texts\": [\"A\", 1]")},
        {"text list as a number", with_flag("\"ring_texts\": 3")},
        {"negative unsigned", with_flag("\"pixel_size\": -1")},
        {"fraction", with_flag("\"pixel_size\": 1.5")},
        {"exponent", with_flag("\"pixel_size\": 1e3")},
        {"whole number with a point", with_flag("\"border_width\": 1.0")},
        {"beyond 32 bits", with_flag("\"pixel_size\": 4294967296")},
        {"beyond 64 bits", with_flag("\"hold_ms\": 18446744073709551616")},
        {"swirl arms fraction", with_flag("\"filters\": {\"swirl_arms\": 2.5}")},
        {"colour of two", with_flag("\"brand_color\": [1, 2]")},
        {"colour of four", with_flag("\"border_color\": [1, 2, 3, 4]")},
        {"colour component 256", with_flag("\"ring_color\": [256, 0, 0]")},
        {"colour component as text", with_flag("\"ring_color\": [\"1\", 0, 0]")},
        {"one swirl colour", with_flag("\"filters\": {\"swirl_colors\": [[1, 2, 3]]}")},
        {"three swirl colours",
         with_flag("\"filters\": {\"swirl_colors\": [[1, 2, 3], [1, 2, 3], [1, 2, 3]]}")},
        {"null boolean", with_flag("\"start_blocking\": null")},
        {"boolean as text", with_flag("\"gpu\": \"true\"")},
        {"float as text", with_flag("\"threshold\": \"0.5\"")},
        {"float as boolean", with_flag("\"sound\": {\"volume\": true}")},
        {"parts not a list", with_flag("\"parts\": \"Chest\"")},
        {"parts null", with_flag("\"parts\": null")},
        {"monitors a list", with_flag("\"monitors\": []")},
        {"monitors null", with_flag("\"monitors\": null")},
        {"sound null", with_flag("\"sound\": null")},
        {"filters null", with_flag("\"filters\": null")},
        {"custom a number", with_flag("\"monitors\": {\"A\": {\"custom\": 5}}")},
        {"monitor entry a text", with_flag("\"monitors\": {\"A\": \"on\"}")},
        {"sound array too long", with_flag("\"sound\": [true, 0.3, true, 70, true, 210, 3, 1]")},
        {"filters array too long",
         with_flag("\"filters\": [true, \"Rings\", 0.5, 1, 2, false, 0.1, 1, 12, 60, false, false, "
                   "false, [[0, 0, 0], [0, 0, 0]], true, 0]")},
        {"monitor entry array too long", with_flag("\"monitors\": {\"A\": [true, null, 1]}")},
        {"own profile array with a bad value",
         with_flag("\"monitors\": {\"A\": [true, [[\"Chest\"], \"yes\"]]}")},
        {"repeated top-level key", "{\"gpu\": true, \"gpu\": false}"},
        {"repeated sound key", with_flag("\"sound\": {\"pulse\": true, \"pulse\": true}")},
        {"repeated filters key", with_flag("\"filters\": {\"swirl\": true, \"swirl\": true}")},
        {"repeated key in a monitor entry",
         with_flag("\"monitors\": {\"A\": {\"enabled\": false, \"enabled\": true}}")},
        {"repeated key in an own profile",
         with_flag("\"monitors\": {\"A\": {\"custom\": {\"pad\": 1, \"pad\": 1}}}")},
        {"repeated unknown key", with_flag("\"x\": 1, \"x\": 1")},
        {"repeated key in an unknown object", with_flag("\"x\": {\"y\": 1, \"y\": 2}")},
        {"text and texts", with_flag("\"text\": \"A\", \"texts\": [\"B\"]")},
        {"ring_text and ring_texts", with_flag("\"ring_texts\": [], \"ring_text\": \"A\"")},
        {"text and texts in an own profile",
         with_flag("\"monitors\": {\"A\": {\"custom\": {\"texts\": [], \"text\": \"\"}}}")},
        {"bad value of an unknown key is still JSON", with_flag("\"x\": [1,]")},
        {"lone surrogate escape", with_flag("\"texts\": [\"\\ud800\"]")},
        // Numbers beyond any float still follow the integer rules and the JSON grammar.
        {"integer field beyond a double", with_flag("\"pixel_size\": 1e999")},
        {"integer field of 400 digits", with_flag("\"hold_ms\": 1" + std::string(399, '0'))},
        {"huge number with a leading zero", with_flag("\"x\": 01e999")},
        {"huge number with a second point", with_flag("\"x\": 1e999.5")},
        {"huge number with a second exponent", with_flag("\"x\": 1e999e1")},
        {"huge number after a minus sign", with_flag("\"x\": --1e999")},
        {"huge number as a key", "{1e999: 1}"},
    };
    for (const auto& c : cases) {
        // Names the case in the output of any check that fails below.
        SCOPED_TRACE(c.name);
        const settings::Loaded loaded = read_text(c.text);
        // This has to be an ASSERT, because the next line reads through the optional. It also ends
        // the test at the first case that fails to report an error.
        ASSERT_TRUE(loaded.failure.has_value());
        EXPECT_EQ(loaded.failure->kind(), core::ErrorKind::invalid_data) << loaded.failure->text();
        // Nothing read before the fault may remain: the NUL case sets gpu to false first, yet gpu
        // has to be true here. The result is the plain defaults, without the genitals split that
        // an empty object would get.
        EXPECT_TRUE(loaded.settings == Settings::defaults());
    }
}

// A file that cannot be read at all is an ordinary start and not an error, unlike one whose
// contents are bad.
TEST(ReadFile, MissingOrUnreadableFilesAreSilent) {
    TempDir dir;
    const settings::Loaded missing = settings::read_file(dir / "settings.json");
    EXPECT_FALSE(missing.failure.has_value());
    // A missing file is not the same as an empty object: "{}" is read and migrated and gains
    // MaleGenitals, while this stays at the plain defaults.
    EXPECT_TRUE(missing.settings == Settings::defaults());

    // A folder exists under the name but cannot be read as a file, which gives an unreadable path
    // without changing permissions.
    std::filesystem::create_directory(dir / "folder.json");
    const settings::Loaded folder = settings::read_file(dir / "folder.json");
    EXPECT_FALSE(folder.failure.has_value());
    EXPECT_TRUE(folder.settings == Settings::defaults());
}

// A text that has to be accepted, with the changes it makes to the default settings. Anything the
// reader ignores is simply left out of wanted, and the comparison of the whole settings then shows
// that it had no effect.
struct Lenient {
    const char* name;
    std::string text;
    std::function<void(Settings&)> wanted;  // applied to the defaults
};

// The wanted own profile for a custom object in which no known key changes a value. It differs
// from having no custom profile, which the equality of settings tells apart.
Profile custom_defaults() { return Profile::defaults(); }

// How lenient the reader is depends on the field. An unknown style, even a number, null or a list,
// leaves the default, while an unknown border or speed rejects the file. Unusable entries in parts
// are dropped one by one: of {"Eyes": null}, {"Eyes": 1} and {} just the first names a part.
TEST(ReadFile, ReadsLenientlyWhereAllowed) {
    // Cases without with_flag run the genitals split, which adds MaleGenitals when Groin is
    // present and the flag is missing or false. That is why "{}" does not read as the plain
    // defaults. Limits are tested next to the rejecting table: 18446744073709551615 still fits in
    // 64 bits and is clamped to 600,000, while one more fails the file. A threshold of 1e39 is
    // valid JSON but beyond a float, so it is replaced by the default.
    const Lenient cases[] = {
        // Missing keys and white space.
        {"flag only", with_flag(""), [](Settings&) {}},
        {"trailing white space", with_flag("") + " \r\n\t", [](Settings&) {}},
        {"leading white space", "\r\n " + with_flag(""), [](Settings&) {}},
        {"empty object runs the genitals split", "{}",
         [](Settings& s) { s.profile.parts.push_back(Part::MaleGenitals); }},
        {"unknown keys at every level",
         with_flag("\"zzz\": [1, {\"a\": null}], \"GPU\": false, \"sound\": {\"x\": 1}, "
                   "\"filters\": {\"y\": [2]}, \"monitors\": {\"A\": {\"q\": 1, \"custom\": "
                   "{\"w\": 3, \"filters\": {\"v\": 4}}}}"),
         [](Settings& s) { s.monitors["A"].custom = custom_defaults(); }},
        // Parts.
        {"parts dropped without a trace, genitals split",
         "{\"parts\": [\"Chest\", \"Box\", 3, \"groin\", \"Groin\"]}",
         [](Settings& s) {
             // "Box" is no part, 3 is no name and "groin" has the wrong case, so three entries
             // vanish. MaleGenitals follows because Groin is left and the flag is missing.
             s.profile.parts = {Part::Chest, Part::Groin, Part::MaleGenitals};
         }},
        {"genitals split once only", "{\"genitals_split\": true, \"parts\": [\"Groin\"]}",
         [](Settings& s) { s.profile.parts = {Part::Groin}; }},
        {"genitals split false runs it",
         "{\"genitals_split\": false, \"parts\": [\"Groin\", \"Chest\"]}",
         [](Settings& s) {
             // The new part goes to the end of the list, after Chest, and not next to Groin.
             s.profile.parts = {Part::Groin, Part::Chest, Part::MaleGenitals};
         }},
        {"genitals already there", "{\"parts\": [\"MaleGenitals\", \"Groin\"]}",
         [](Settings& s) {
             // The split adds nothing when the part is there already, and the order of the file is
             // kept.
             s.profile.parts = {Part::MaleGenitals, Part::Groin};
         }},
        {"face split", with_flag("\"parts\": [\"Face\", \"FaceMale\"]"),
         [](Settings& s) {
             // Face is removed, FaceMale keeps its place and just the missing FaceFemale is added
             // at the end.
             s.profile.parts = {Part::FaceMale, Part::FaceFemale};
         }},
        {"face split removes every face", with_flag("\"parts\": [\"Face\", \"Face\"]"),
         [](Settings& s) {
             // Both copies of Face go, but the two new parts are added once, FaceFemale first.
             s.profile.parts = {Part::FaceFemale, Part::FaceMale};
         }},
        {"face split removes every face of an own profile",
         with_flag("\"monitors\": {\"m\": {\"custom\": {\"parts\": [\"Face\", \"Chest\", "
                   "\"Face\"]}}}"),
         [](Settings& s) {
             Profile p;
             // The faces around Chest are both removed and the replacements come after it. An own
             // profile goes through the same face split as the main one.
             p.parts = {Part::Chest, Part::FaceFemale, Part::FaceMale};
             s.monitors["m"].custom = p;
         }},
        {"parts in object form", with_flag("\"parts\": [{\"Eyes\": null}, {\"Eyes\": 1}, {}]"),
         [](Settings& s) { s.profile.parts = {Part::Eyes}; }},
        {"no parts", with_flag("\"parts\": []"), [](Settings& s) { s.profile.parts = {}; }},
        // Style and the other enumerations.
        {"style in lower case", with_flag("\"style\": \"pixelate\", \"border\": \"Solid\""),
         [](Settings& s) { s.profile.border = canvas::Border::Solid; }},
        {"style as a number", with_flag("\"style\": 7"), [](Settings&) {}},
        {"style null", with_flag("\"style\": null"), [](Settings&) {}},
        {"style as a list", with_flag("\"style\": [\"Black\"]"), [](Settings&) {}},
        {"style by name", with_flag("\"style\": \"Black\""),
         [](Settings& s) { s.profile.style = canvas::Style::Black; }},
        {"style in object form", with_flag("\"style\": {\"Black\": null}"),
         [](Settings& s) { s.profile.style = canvas::Style::Black; }},
        {"speed in object form", with_flag("\"speed\": {\"High\": null}"),
         [](Settings& s) { s.profile.speed = settings::Speed::High; }},
        {"whole person is a box",
         with_flag("\"shape\": \"WholePerson\", \"monitors\": {\"A\": {\"custom\": {\"shape\": "
                   "\"Body\"}}}"),
         [](Settings& s) { s.monitors["A"].custom = custom_defaults(); }},
        {"circle", with_flag("\"shape\": {\"Circle\": null}"),
         [](Settings& s) { s.profile.shape = shape::Shape::Circle; }},
        // Texts.
        {"text as one string", with_flag("\"text\": \"FOCUS HERE\""),
         [](Settings& s) { s.profile.texts = {"FOCUS HERE"}; }},
        {"ring text as an empty string", with_flag("\"ring_text\": \"\""),
         [](Settings& s) { s.profile.ring_texts = {""}; }},
        {"texts as one string", with_flag("\"texts\": \"One\""),
         [](Settings& s) { s.profile.texts = {"One"}; }},
        {"empty texts", with_flag("\"texts\": []"), [](Settings& s) { s.profile.texts = {}; }},
        {"seven texts cut to five",
         with_flag("\"texts\": [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\"]"),
         [](Settings& s) {
             // The repair runs as part of loading, so the limit of five applies to a file just as
             // it does to a direct call of sanitize.
             s.profile.texts = {"1", "2", "3", "4", "5"};
         }},
        // Numbers and their repair.
        {"pixel size 5000", with_flag("\"pixel_size\": 5000"),
         [](Settings& s) { s.profile.pixel_size = 1024; }},
        {"pixel size 0", with_flag("\"pixel_size\": 0"),
         [](Settings& s) { s.profile.pixel_size = 2; }},
        {"largest hold", with_flag("\"hold_ms\": 18446744073709551615"),
         [](Settings& s) { s.profile.hold_ms = 600000; }},
        {"threshold integer 1", with_flag("\"threshold\": 1"),
         [](Settings& s) { s.profile.threshold = 0.99f; }},
        {"threshold beyond float", with_flag("\"threshold\": 1e39"), [](Settings&) {}},
        {"ring scale beyond float repairs to 1", with_flag("\"ring_scale\": -1e39"),
         [](Settings& s) { s.profile.ring_scale = 1.0f; }},
        {"floats beyond a double lose only themselves",
         with_flag("\"gpu\": false, \"sound\": {\"moon_carrier\": 1e999, \"volume\": 0.5, "
                   "\"moon_beat\": -1e999, \"pulse_bpm\": 1e400}, \"pad\": 1" +
                   std::string(399, '0') + ", \"threshold\": -0.000" + std::string(400, '0') +
                   "1e500, \"text_scale\": 0.0e99999999999999999999"),
         [](Settings& s) {
             // Values that are in order must survive next to the huge ones. Moon carrier, moon
             // beat, pulse, pad and threshold have no line here because they fall back to their
             // defaults. The pad is a 1 with 399 zeros, beyond a double. The threshold has 403
             // zeros after the point before its 1, so it is -1e-404 * 1e500 = -1e96: it fits a
             // double but not a float.
             s.gpu = false;
             s.sound.volume = 0.5f;
             s.profile.text_scale = 0.2f;  // zero, whatever its exponent; clamped
         }},
        {"huge numbers where any value goes",
         with_flag("\"style\": 1e999, \"parts\": [-1e999, \"Eyes\"], "
                   "\"x\": [1E+999, {\"y\": 1e999}]"),
         [](Settings& s) { s.profile.parts = {Part::Eyes}; }},
        {"huge numbers in strings stay text",
         with_flag("\"texts\": [\"1e999\", \"-1e999 \\\" 1e999\\\\\", \"x\"], \"1e999\": 1e999"),
         [](Settings& s) {
             // Any special handling of huge numbers must not reach into strings. The second text
             // has an escaped quote, which does not end it, and an escaped backslash right before
             // the real closing quote. Losing track of either would damage the text or the "x"
             // after it.
             s.profile.texts = {"1e999", "-1e999 \" 1e999\\", "x"};
         }},
        {"text scale 0", with_flag("\"text_scale\": 0"),
         [](Settings& s) { s.profile.text_scale = 0.2f; }},
        {"swirl arms 0", with_flag("\"filters\": {\"swirl_arms\": 0}"),
         [](Settings& s) { s.profile.filters.swirl_arms = 1; }},
        {"colour components", with_flag("\"brand_color\": [0, 128, 255]"),
         [](Settings& s) {
             // 0 and 255 are the ends of the range for a component; 256 rejects the file instead
             // of being clamped.
             s.profile.brand_color = {0, 128, 255};
         }},
        {"sound repair",
         with_flag("\"sound\": {\"volume\": 5, \"pulse_bpm\": 1e39, \"moon_carrier\": 1, "
                   "\"moon_beat\": 0}"),
         [](Settings& s) {
             // Volume 5, carrier 1 and beat 0 go to the nearest bound. The pulse of 1e39 is beyond
             // a float and takes its default, so it has no line here.
             s.sound.volume = 1;
             s.sound.moon_carrier = 100;
             s.sound.moon_beat = 0.1f;
         }},
        // Array forms.
        {"sound array", with_flag("\"sound\": [true, 0.5]"),
         [](Settings& s) {
             // Array elements fill the fields by position, the switch first and then the volume.
             // Fields past the end of a short array keep their defaults, while an array that is
             // too long rejects the file.
             s.sound.enabled = true;
             s.sound.volume = 0.5f;
         }},
        {"empty sound array", with_flag("\"sound\": []"), [](Settings&) {}},
        {"filters array", with_flag("\"filters\": [true, \"Wave\"]"),
         [](Settings& s) {
             // The second element is still read as an enumeration name, so the array form does not
             // change how a value is checked.
             s.profile.filters.rainbow = true;
             s.profile.filters.rainbow_pattern = settings::RainbowPattern::Wave;
         }},
        {"missing swirl pulse", with_flag("\"filters\": {\"swirl_pulse\": false}"),
         [](Settings& s) { s.profile.filters.swirl_pulse = false; }},
        {"monitor entry array", with_flag("\"monitors\": {\"A\": [false], \"B\": [true, {}]}"),
         [](Settings& s) {
             s.monitors["A"].enabled = false;
             // The empty object in second place creates an own profile with the default values,
             // whereas a null there would mean none.
             s.monitors["B"].custom = custom_defaults();
         }},
        {"own profile array, lenient and migrated",
         with_flag("\"monitors\": {\"A\": {\"custom\": [[\"Face\", \"Groin\", 1], false, 7, 20, "
                   "[1, 2, 3], \"Solid\", [4, 5, 6], 9, \"one\"]}}"),
         [](Settings& s) {
             // The 7 and the 20 in the array have no line here, because the result matches the
             // defaults in their places. The 7 stands where the style belongs, and a number there
             // is ignored as it is in the object form.
             Profile p;
             // The 1 is dropped as a part, Face is removed, and the two faces are added behind
             // Groin.
             p.parts = {Part::Groin, Part::FaceFemale, Part::FaceMale};  // no genitals split
             p.include_covered = false;
             p.brand_color = {1, 2, 3};
             p.border = canvas::Border::Solid;
             p.border_color = {4, 5, 6};
             p.border_width = 9;
             // A single string in place of a list of texts is accepted in the array form too.
             p.texts = {"one"};
             s.monitors["A"].custom = p;
         }},
        // Monitors.
        {"disabled display", with_flag("\"monitors\": {\"A\": {\"enabled\": false}}"),
         [](Settings& s) { s.monitors["A"].enabled = false; }},
        {"missing enabled and custom null",
         with_flag("\"monitors\": {\"A\": {}, \"B\": {\"custom\": null}}"),
         [](Settings& s) {
             // The bare lookup has an effect: operator[] creates the entry with its default
             // contents. Without it the wanted map would lack the key and the comparison would
             // fail.
             s.monitors["A"];
             // A custom of null means no own profile, so this entry equals one in which the key is
             // missing.
             s.monitors["B"];
         }},
        {"custom of no keys", with_flag("\"monitors\": {\"A\": {\"custom\": {}}}"),
         [](Settings& s) { s.monitors["A"].custom = custom_defaults(); }},
        {"own profile repaired",
         with_flag("\"monitors\": {\"A\": {\"custom\": {\"pad\": 3, \"ring_text\": \"R\"}}}"),
         [](Settings& s) {
             Profile p;
             // The pad of 3 goes down to the upper bound, which shows that the repair at load
             // covers own profiles as well as the main one.
             p.pad = 2;
             // The older single key is read inside an own profile as well. Giving it together with
             // the list key would reject the file, at this level too.
             p.ring_texts = {"R"};
             s.monitors["A"].custom = p;
         }},
        {"repeated monitor key: the later wins",
         with_flag("\"monitors\": {\"A\": {\"enabled\": false}, \"B\": {}, \"A\": {\"enabled\": "
                   "true, \"custom\": {}}}"),
         [](Settings& s) {
             // Display names are the one place where a repeated key is allowed; inside an entry it
             // still rejects the file. The entry ends up enabled with an own profile, as the later
             // one says, and nothing is left of the earlier false.
             s.monitors["A"].custom = custom_defaults();
             s.monitors["B"];
         }},
        {"backslashes in keys", with_flag("\"monitors\": {\"\\\\\\\\.\\\\DISPLAY1\": {}}"),
         [](Settings& s) { s.monitors["\\\\.\\DISPLAY1"]; }},
        {"top-level booleans",
         with_flag("\"start_blocking\": false, \"launch_at_startup\": true, \"gpu\": false"),
         [](Settings& s) {
             // Each of the three is the opposite of its default, so a value that was not read
             // would show.
             s.start_blocking = false;
             s.launch_at_startup = true;
             s.gpu = false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const settings::Loaded loaded = read_text(c.text);
        // The failure text is evaluated just when the assertion fails, which is when there is a
        // failure to read from. On success the empty optional is not touched.
        ASSERT_FALSE(loaded.failure.has_value()) << loaded.failure->text();
        // The changes are applied to fresh defaults, so one case cannot carry over into the next.
        Settings wanted = Settings::defaults();
        c.wanted(wanted);
        // On a mismatch the settings that were read are printed as text, since a failed comparison
        // alone would not tell which field differs.
        EXPECT_TRUE(loaded.settings == wanted) << settings::to_text(loaded.settings);
    }
}

}  // namespace
