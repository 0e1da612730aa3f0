// Writing settings.json: the exact text, round trips, saves that fail part-way, keeping an
// unusable file, saves from two threads, and the one log line of a failed load.
#include "settings/file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "log/log.hpp"
#include "paths/paths.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using settings::Profile;
using settings::Settings;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using vision::parts::Part;

// The text is compared byte for byte, so key order, the two-space indent and the missing newline
// at the end all count. Whole floats keep their ".0", list items take a line each, and an empty
// object stays on one line. A new or changed default has to be entered here as well.
constexpr std::string_view default_text = R"({
  "start_blocking": true,
  "launch_at_startup": false,
  "gpu": true,
  "parts": [
    "Chest",
    "Groin",
    "FaceFemale",
    "Buttocks",
    "Anus"
  ],
  "include_covered": true,
  "style": "Pixelate",
  "pixel_size": 20,
  "brand_color": [
    224,
    53,
    111
  ],
  "border": "None",
  "border_color": [
    255,
    255,
    255
  ],
  "border_width": 7,
  "texts": [
    "NOT FOR YOU"
  ],
  "text_effect": "Glitch",
  "text_scale": 1.0,
  "shape": "Box",
  "ring": true,
  "ring_texts": [
    "FOCUS HERE"
  ],
  "ring_style": "Orbit",
  "ring_color": [
    255,
    255,
    255
  ],
  "ring_effect": "Plain",
  "ring_scale": 2.0,
  "reverse": false,
  "filters": {
    "rainbow": false,
    "rainbow_pattern": "Rings",
    "rainbow_strength": 0.5,
    "rainbow_speed": 1.0,
    "rainbow_bands": 2.0,
    "swirl": false,
    "swirl_opacity": 0.1,
    "swirl_speed": 1.0,
    "swirl_arms": 12,
    "swirl_twist": 60.0,
    "rainbow_span": false,
    "swirl_span": false,
    "swirl_outward": false,
    "swirl_colors": [
      [
        255,
        255,
        255
      ],
      [
        0,
        0,
        0
      ]
    ],
    "swirl_pulse": true
  },
  "threshold": 0.3778,
  "rotations": true,
  "auto_speed": true,
  "speed": "Medium",
  "pad": 0.2,
  "hold_ms": 700,
  "sound": {
    "enabled": false,
    "volume": 0.3,
    "pulse": true,
    "pulse_bpm": 70.0,
    "moon": true,
    "moon_carrier": 210.42,
    "moon_beat": 3.0
  },
  "monitors": {},
  "genitals_split": true
})";

// Settings far from the defaults, with own profiles, in every part of the file.
Settings unusual() {
    Settings s;
    s.start_blocking = false;
    s.launch_at_startup = true;
    // The repeated part and the unsorted order are deliberate: both have to come back from the
    // file unchanged.
    s.profile.parts = {Part::Mouth, Part::Eyes, Part::Mouth};
    s.profile.style = canvas::Style::Ascii;
    s.profile.texts = {};
    // Covers quotes, a tab and a backslash, which need escapes, UTF-8 characters of two and four
    // bytes, and an empty text, which must not be dropped.
    s.profile.ring_texts = {"\"quoted\"\t\\", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x99\x88", ""};
    s.profile.text_scale = 0.2f;
    s.profile.threshold = 0.01f;
    // The nearest float below 2, since floats there are about 0.00000012 apart. Written with fewer
    // digits it would read back as 2.0.
    s.profile.pad = 1.9999999f;
    s.profile.hold_ms = 600000;
    s.profile.filters.swirl_twist = -359.875f;
    s.profile.filters.swirl_colors = {{{1, 2, 3}, {4, 5, 6}}};
    s.sound.moon_carrier = 599.99f;
    s.sound.moon_beat = 0.1f;
    Profile own;
    own.parts = {};
    own.shape = shape::Shape::Circle;
    own.reverse = true;
    own.ring_scale = 9.75f;
    own.ring_effect = canvas::RingEffect::Wave;
    own.filters.rainbow_pattern = settings::RainbowPattern::Whole;
    // The monitors are added out of key order, and their names hold backslashes and a control
    // character, so sorting and escaping of keys are both put to use.
    s.monitors["\\\\.\\DISPLAY2"] = {false, own};
    s.monitors["\\\\.\\DISPLAY1"] = {true, std::nullopt};
    // A custom profile equal to the defaults is not the same as having none, as DISPLAY1 has; the
    // file must keep the two apart.
    s.monitors["B \x01"] = {true, Profile::defaults()};
    return s;
}

TEST(WriteFile, DefaultsHaveTheExactLayout) {
    // Checked in both directions, so a mistake shared by writer and parser cannot cancel itself
    // out against the fixed text.
    EXPECT_EQ(settings::to_text(Settings::defaults()), default_text);
    const auto loaded = settings::parse(default_text);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_TRUE(*loaded == Settings::defaults());
}

TEST(WriteFile, EscapesKeysAndTextsAndKeepsUtf8) {
    Settings s = Settings::defaults();
    s.profile.texts = {};
    s.profile.ring_texts = {"a\"b\tc\x01 \xC3\xA9"};
    s.monitors["\\\\.\\DISPLAY1"] = {false, std::nullopt};
    const std::string text = settings::to_text(s);
    // An empty list stays on one line, unlike the filled one below.
    EXPECT_NE(text.find("  \"texts\": [],\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  \"ring_texts\": [\n    \"a\\\"b\\tc\\u0001 \xC3\xA9\"\n  ],\n"),
              std::string::npos)
        << text;
    // Each backslash in the key is doubled in JSON and doubled again in this literal, so eight
    // here stand for two in the name. A monitor without its own profile is written with an
    // explicit null.
    EXPECT_NE(text.find("  \"monitors\": {\n    \"\\\\\\\\.\\\\DISPLAY1\": {\n"
                        "      \"enabled\": false,\n      \"custom\": null\n    }\n  },\n"),
              std::string::npos)
        << text;
}

TEST(WriteFile, InvalidUtf8IsReplacedNotFatal) {
    Settings s = Settings::defaults();
    s.profile.texts = {"bad \xFF byte"};
    const std::string text = settings::to_text(s);
    // The single byte FF turns into the three bytes EF BF BD, the UTF-8 form of the replacement
    // character U+FFFD; the text around it is untouched.
    EXPECT_NE(text.find("bad \xEF\xBF\xBD byte"), std::string::npos) << text;
}

TEST(WriteFile, RoundTripsOwnProfilesAndShortestFloats) {
    TempDir dir;
    const Settings s = unusual();
    ASSERT_TRUE(settings::save(dir / "settings.json", s));
    // settings::read_file parses the file; the unqualified read_file further down returns its raw
    // bytes, which the checks on the number format need.
    const settings::Loaded loaded = settings::read_file(dir / "settings.json");
    ASSERT_FALSE(loaded.failure) << loaded.failure->text();
    EXPECT_TRUE(loaded.settings == s) << settings::to_text(loaded.settings);
    const std::string text = read_file(dir / "settings.json");
    EXPECT_NE(text.find("\"moon_carrier\": 599.99,"), std::string::npos);
    EXPECT_NE(text.find("\"swirl_twist\": -359.875,"), std::string::npos);
    EXPECT_NE(text.find("\"pad\": 1.9999999,"), std::string::npos);
    EXPECT_NE(text.find("\"ring_scale\": 9.75,"), std::string::npos);
    // Monitor keys in ascending byte order.
    const auto one = text.find("DISPLAY1");
    const auto two = text.find("DISPLAY2");
    const auto b = text.find("\"B \\u0001\"");
    // 'B' is 0x42 and the backslash is 0x5C, so "B \x01" comes before both display names although
    // it was added last.
    EXPECT_TRUE(b < one && one < two) << text;
    EXPECT_EQ(text.back(), '}');
}

TEST(WriteFile, NonFiniteValuesAreWrittenRepaired) {
    TempDir dir;
    Settings s = Settings::defaults();
    // JSON has no way to write NaN or infinity, so these values have to be replaced for the file
    // to load again.
    s.profile.threshold = std::numeric_limits<float>::quiet_NaN();
    s.sound.volume = std::numeric_limits<float>::infinity();
    s.monitors["A"].custom = Profile::defaults();
    s.monitors["A"].custom->ring_scale = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(settings::save(dir / "settings.json", s));
    const settings::Loaded loaded = settings::read_file(dir / "settings.json");
    ASSERT_FALSE(loaded.failure) << loaded.failure->text();
    Settings wanted = Settings::defaults();
    wanted.monitors["A"].custom = Profile::defaults();
    // The repaired values differ by place: the shared threshold and volume come back as the
    // defaults, 0.3778 and 0.3, while ring_scale in a monitor's own profile comes back as 1.0 and
    // not as its default of 2.0.
    wanted.monitors["A"].custom->ring_scale = 1.0f;
    EXPECT_TRUE(loaded.settings == wanted) << settings::to_text(loaded.settings);
}

TEST(Save, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
    TempDir dir;
    // Two levels are missing, so creating just the last folder would not be enough.
    const fs::path path = dir / "Pixelshroud" / "deeper" / "settings.json";
    ASSERT_TRUE(settings::save(path, Settings::defaults()));
    EXPECT_EQ(read_file(path), default_text);
    EXPECT_FALSE(fs::exists(dir / "Pixelshroud" / "deeper" / "settings.json.tmp"));
    EXPECT_FALSE(fs::exists(dir / "Pixelshroud" / "deeper" / "settings.json.bad"));
}

TEST(Save, FailedRenameKeepsTheOldFileAndTheNewText) {
    TempDir dir;
    // A folder where settings.json should be: the write succeeds, the rename cannot.
    fs::create_directory(dir / "settings.json");
    // With a file in it the folder cannot be replaced by a rename, and its contents show
    // afterwards that it was left alone.
    write_file(dir / "settings.json" / "inside", "kept");
    const auto saved = settings::save(dir / "settings.json", Settings::defaults());
    ASSERT_FALSE(saved);
    // The message names the step that failed, and the new text stays in the .tmp file, so the
    // settings are not lost.
    EXPECT_EQ(saved.error().message(), "replacing " + core::path_text(dir / "settings.json"));
    EXPECT_EQ(read_file(dir / "settings.json.tmp"), default_text);
    EXPECT_EQ(read_file(dir / "settings.json" / "inside"), "kept");
}

TEST(Save, FailedWriteNamesTheTemporaryFile) {
    TempDir dir;
    write_file(dir / "settings.json", "old");
    // A folder under the temporary name makes the very first write fail.
    fs::create_directory(dir / "settings.json.tmp");
    const auto saved = settings::save(dir / "settings.json", Settings::defaults());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "writing " + core::path_text(dir / "settings.json.tmp"));
    // "old" is not usable settings text, yet it is still in place: the new text is written out
    // before the old file is moved aside, so a failed write disturbs nothing.
    EXPECT_EQ(read_file(dir / "settings.json"), "old");
}

TEST(Save, FailedFolderCreationIsThePlainError) {
    TempDir dir;
    // A plain file stands where the parent folder should be, so the folder cannot be created.
    write_file(dir / "file", "");
    const auto saved = settings::save(dir / "file" / "settings.json", Settings::defaults());
    ASSERT_FALSE(saved);
    // The system's own error, with no context message above it.
    EXPECT_EQ(saved.error().text(), saved.error().root());
    EXPECT_TRUE(saved.error().os_code().has_value()) << saved.error().text();
}

TEST(Save, AnUnusableFileIsKeptBesideItBeforeTheFirstSave) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    // Well-formed JSON with a string where a boolean belongs. One wrong type makes the whole file
    // unusable, and the user's texts in it are what the copy saves.
    write_file(path, "{\"gpu\": \"yes\", \"texts\": [\"my own\"]}");
    ASSERT_TRUE(settings::read_file(path).failure);

    ASSERT_TRUE(settings::save(path, Settings::defaults()));
    EXPECT_EQ(read_file(dir / "settings.json.bad"), "{\"gpu\": \"yes\", \"texts\": [\"my own\"]}");
    EXPECT_EQ(read_file(path), default_text);

    // Only the first save keeps it: the file it replaces next is the program's own.
    Settings changed = Settings::defaults();
    changed.gpu = false;
    ASSERT_TRUE(settings::save(path, changed));
    EXPECT_EQ(read_file(dir / "settings.json.bad"), "{\"gpu\": \"yes\", \"texts\": [\"my own\"]}");
    // A second copy would take this name, so its absence shows that the second save made none.
    EXPECT_FALSE(fs::exists(dir / "settings.json.bad.2"));
}

TEST(Save, UnusableFilesInARowAreEachKeptAndOnlyTheOldestCopiesGo) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    // The first copy has no number: 1 gives "settings.json.bad" and 3 gives "settings.json.bad.3".
    const auto copy = [&](int n) {
        return dir / (n == 1 ? std::string("settings.json.bad") : "settings.json.bad." + std::to_string(n));
    };
    const auto text = [](int n) { return "[\"unusable " + std::to_string(n) + "\"]"; };
    // Two more than are kept, so the removal of old copies happens twice.
    const int files = static_cast<int>(settings::max_kept_copies) + 2;
    for (int n = 1; n <= files; ++n) {
        SCOPED_TRACE(n);
        write_file(path, text(n));
        // The load names the copy that the save then makes.
        const settings::Loaded loaded = settings::read_file(path);
        ASSERT_TRUE(loaded.failure);
        // Loading only announces the name; the file is moved by the save after it. Both must
        // therefore pick the same number.
        EXPECT_EQ(loaded.kept_as, std::optional<fs::path>(copy(n)));
        ASSERT_TRUE(settings::save(path, Settings::defaults()));
        EXPECT_EQ(read_file(path), default_text);
        for (int m = 1; m <= n; ++m) {
            // The newest max_kept_copies stay. With a limit of 5, for example, after file 7 copy 3
            // is still there (7 - 3 = 4) and copy 2 is gone (7 - 2 = 5).
            if (n - m < static_cast<int>(settings::max_kept_copies)) {
                EXPECT_EQ(read_file(copy(m)), text(m)) << m;
            } else {
                EXPECT_FALSE(fs::exists(copy(m))) << m;
            }
        }
    }
}

TEST(Save, AKeptCopyTakesTheNameAfterTheHighestAndLeavesOtherNamesAlone) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    // A folder at the first copy's name is passed over and, like names that are no copy's, never
    // removed, however many copies come after it.
    fs::create_directory(dir / "settings.json.bad");
    write_file(dir / "settings.json.bad" / "inside", "");
    // Near misses of a copy's name: leading zeros, the number 1, which the first copy goes
    // without, a letter, a negative number and a longer ending. Each file holds its own name, so
    // the last check can tell that it was not touched.
    const char* others[] = {"settings.json.bad.007", "settings.json.bad.1", "settings.json.bad.x",
                            "settings.json.bad.-4", "settings.json.bads"};
    for (const char* name : others) write_file(dir / name, name);
    // Names differing only in case are the same name on Windows.
    write_file(dir / "Settings.JSON.Bad.3", "third");
    write_file(path, "[\"mine\"]");
    // The next number follows the highest one found. The free number 2 is not filled, because the
    // numbers also tell which copies are the oldest.
    EXPECT_EQ(settings::read_file(path).kept_as, std::optional<fs::path>(dir / "settings.json.bad.4"));
    ASSERT_TRUE(settings::save(path, Settings::defaults()));
    EXPECT_EQ(read_file(dir / "settings.json.bad.4"), "[\"mine\"]");
    EXPECT_EQ(read_file(dir / "Settings.JSON.Bad.3"), "third");

    // Copy 4 is the highest now, so file n becomes copy n, up to 10.
    for (int n = 5; n <= 10; ++n) {
        write_file(path, "[" + std::to_string(n) + "]");
        ASSERT_TRUE(settings::save(path, Settings::defaults()));
    }
    // Copies 3 to 10 would be eight; the three oldest go, the one in mixed case included, and 6 is
    // the oldest left.
    for (const char* gone : {"Settings.JSON.Bad.3", "settings.json.bad.4", "settings.json.bad.5"}) {
        EXPECT_FALSE(fs::exists(dir / gone)) << gone;
    }
    EXPECT_EQ(read_file(dir / "settings.json.bad.6"), "[6]");
    EXPECT_TRUE(fs::is_directory(dir / "settings.json.bad"));
    for (const char* name : others) EXPECT_EQ(read_file(dir / name), name);
}

#ifdef _WIN32
TEST(Save, AnUnusableFileThatCannotBeKeptIsNotReplaced) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    write_file(path, "[\"mine\"]");
    ASSERT_TRUE(settings::read_file(path).failure);
    {
        // Open without delete sharing, as another program may hold it: it cannot be renamed.
        std::ifstream held(path);
        ASSERT_TRUE(held.is_open());
        const auto saved = settings::save(path, Settings::defaults());
        ASSERT_FALSE(saved);
        // The save stops at the step of keeping the file, and the message names the copy it could
        // not make.
        EXPECT_EQ(saved.error().message(), "keeping " + core::path_text(dir / "settings.json.bad"));
    }
    // Neither moved nor overwritten: when no copy can be made, the user's file takes precedence
    // over the new settings.
    EXPECT_EQ(read_file(path), "[\"mine\"]");

    // Once the way is clear the next save keeps it after all.
    ASSERT_TRUE(settings::save(path, Settings::defaults()));
    EXPECT_EQ(read_file(dir / "settings.json.bad"), "[\"mine\"]");
}
#endif

TEST(Save, AnInvalidDataFileIsKeptToo) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    // Fails earlier than a wrong type does, as the bytes are not even valid UTF-8. The copy must
    // hold them unrepaired.
    write_file(path, "{\"texts\": \"\xFF\"}");
    ASSERT_TRUE(settings::read_file(path).failure);
    ASSERT_TRUE(settings::save(path, Settings::defaults()));
    EXPECT_EQ(read_file(dir / "settings.json.bad"), "{\"texts\": \"\xFF\"}");
}

// The save has to judge the file on disk itself and may not rely on what an earlier load found.
TEST(Save, AnUnusableFileIsKeptEvenWhenItWasNeverLoaded) {
    const std::string cases[] = {"{\"gpu\": \"yes\"}", "{\"texts\": \"\xFF\"}", "not JSON"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // A new folder for each case, so the first copy's name is free every time.
        TempDir dir;
        const fs::path path = dir / "settings.json";
        write_file(path, text);
        ASSERT_TRUE(settings::save(path, Settings::defaults()));
        EXPECT_EQ(read_file(dir / "settings.json.bad"), text);
        EXPECT_EQ(read_file(path), default_text);
    }
}

TEST(Save, UsableOrMissingFilesAreNotKept) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    // An object without any keys is usable, so there is nothing of the user's to keep.
    write_file(path, "{}");
    ASSERT_FALSE(settings::read_file(path).failure);
    ASSERT_TRUE(settings::save(path, Settings::defaults()));
    EXPECT_FALSE(fs::exists(dir / "settings.json.bad"));

    const fs::path missing = dir / "other" / "settings.json";
    // A missing file is no failure either: the first start of the program looks like this.
    ASSERT_FALSE(settings::read_file(missing).failure);
    ASSERT_TRUE(settings::save(missing, Settings::defaults()));
    EXPECT_FALSE(fs::exists(dir / "other" / "settings.json.bad"));
}

TEST(Save, SavesFromTwoThreadsNeverTearTheFile) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    Settings small = Settings::defaults();
    Settings large = unusual();
    // The 200 extra monitors make the two texts very different in length, so a mixed or cut-off
    // file would match neither.
    for (int i = 0; i < 200; ++i) large.monitors["display " + std::to_string(i)] = {};
    const std::string small_text = settings::to_text(small);
    const std::string large_text = settings::to_text(large);
    // Puts a complete file in place before the threads start, so the first read already has
    // something to find.
    ASSERT_TRUE(settings::save(path, small));

    // Set before either thread exists. Counting up inside the threads could let the watching loop
    // see 0 and end too early.
    std::atomic<int> running{2};
    std::atomic<int> failures{0};
    const auto saver = [&](const Settings& s) {
        for (int i = 0; i < 40; ++i) {
            // Failures are counted here and checked after the joins, because a fatal check in a
            // thread would only leave the lambda.
            if (!settings::save(path, s)) ++failures;
        }
        --running;
    };
    // Passed by reference without a copy; both objects outlive the joins below.
    std::thread first(saver, std::cref(small));
    std::thread second(saver, std::cref(large));
    int torn = 0;
#ifndef _WIN32
    // Watch the file meanwhile. Windows refuses to rename over a file that is open, so there
    // the file is only looked at once both threads are done.
    int reads = 0;
    // The second condition makes sure of at least one read, even if both threads finish before the
    // loop begins.
    while (running > 0 || reads == 0) {
        const auto text = paths::read_user_file(path);
        ++reads;
        // Only a text that was read and matches neither version counts as torn; a failed read is
        // passed over.
        if (text && *text != small_text && *text != large_text) ++torn;
    }
#endif
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    // Either thread may have saved last, so both texts are right, but nothing in between.
    const std::string last = read_file(path);
    EXPECT_TRUE(last == small_text || last == large_text);
}

TEST(Load, LogsAnUnusableFileOnceAndAMissingOneNever) {
    TempDir dir;
    logs::set_dir(dir / "logs");
    fs::create_directory(dir / "logs");
    const fs::path error_log = dir / "logs" / "error.log";

    // load hands back plain settings without the failure, so the log is the only place where a
    // problem shows.
    EXPECT_TRUE(settings::load(dir / "missing.json") == Settings::defaults());
    EXPECT_FALSE(fs::exists(error_log));
    // Loading must not write the defaults out on its own.
    EXPECT_FALSE(fs::exists(dir / "missing.json"));

    // Valid JSON, but a list where the settings object should be.
    write_file(dir / "settings.json", "[]");
    EXPECT_TRUE(settings::load(dir / "settings.json") == Settings::defaults());
    // Loaded twice on purpose: both calls fall back to the defaults, yet the newline count below
    // allows just one log line.
    EXPECT_TRUE(settings::load(dir / "settings.json") == Settings::defaults());
    const std::string lines = read_file(error_log);
    EXPECT_NE(lines.find("Couldn't read the settings, so the defaults were used"),
              std::string::npos)
        << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST(Load, WithoutAPathReadsTheRoamingDataFolder) {
    TempDir dir;
    const std::optional<std::string> saved = core::get_env("APPDATA");
    core::set_env("APPDATA", core::path_text(dir.path()));
    fs::create_directory(dir / "Pixelshroud");
    // genitals_split has its default value here, so gpu is the one setting that differs and proves
    // that this file was read.
    write_file(dir / "Pixelshroud" / "settings.json",
               "{\"gpu\": false, \"genitals_split\": true}");
    const Settings loaded = settings::load();
    // Restored straight after the load and before any check. A variable that was not set is
    // removed again, not left empty.
    if (saved) {
        core::set_env("APPDATA", *saved);
    } else {
        core::set_env("APPDATA", std::nullopt);
    }
    Settings wanted = Settings::defaults();
    wanted.gpu = false;
    EXPECT_TRUE(loaded == wanted) << settings::to_text(loaded);
}

}  // namespace
