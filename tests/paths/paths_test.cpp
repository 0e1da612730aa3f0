/*
 * Checks where the program looks for its folders and how it reads a file the user may have edited.
 * The folder tests change a real environment variable of the process, so each puts an EnvGuard in
 * place before its first change. The reading tests go through read_user_file, whose errors must
 * tell a missing file from one with unusable contents, since both come back as a failed result.
 */
#include "paths/paths.hpp"

#include <gtest/gtest.h>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// Restores an environment variable when the test ends.
class EnvGuard {
  public:
    explicit EnvGuard(std::string name) : name_(std::move(name)), saved_(core::get_env(name_)) {}
    ~EnvGuard() {
        // Unset and empty are different states: a variable that did not exist is removed again,
        // not left behind as an empty one.
        if (saved_) core::set_env(name_, *saved_);
        else core::set_env(name_, std::nullopt);
    }

  private:
    // Must stay declared before saved_: members are initialised in this order, and saved_ is read
    // using name_.
    std::string name_;
    std::optional<std::string> saved_;
};

TEST(EnvDir, AppendsTheProductFolderToTheVariable) {
    EnvGuard guard("PIXELSHROUD_TEST_DATA");
    TempDir dir;
    core::set_env("PIXELSHROUD_TEST_DATA", core::path_text(dir.path()));
    EXPECT_EQ(paths::env_dir("PIXELSHROUD_TEST_DATA"), dir.path() / "Pixelshroud");
}

TEST(EnvDir, UnsetOrEmptyVariableFallsBackToTheProgramFolder) {
    EnvGuard guard("PIXELSHROUD_TEST_DATA");
    core::set_env("PIXELSHROUD_TEST_DATA", std::nullopt);
    EXPECT_EQ(paths::env_dir("PIXELSHROUD_TEST_DATA"), paths::exe_dir() / "Pixelshroud");
    // Empty counts as unset. Joined as it stands, an empty value would give the relative path
    // "Pixelshroud", which depends on the current folder.
    core::set_env("PIXELSHROUD_TEST_DATA", "");
    EXPECT_EQ(paths::env_dir("PIXELSHROUD_TEST_DATA"), paths::exe_dir() / "Pixelshroud");
}

TEST(ExeDir, IsTheFolderHoldingTheTestProgram) {
    const fs::path dir = paths::exe_dir();
    EXPECT_TRUE(dir.is_absolute()) << core::path_text(dir);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(dir.filename(), "paths");  // tests/paths/test_paths
}

// File contents and the outcome of reading them; message is null where ok is true and is not
// looked at then.
struct ReadCase {
    const char* name;
    std::string bytes;
    bool ok;
    const char* message;  // when it fails as invalid data
};

TEST(ReadUserFile, LimitAndEncodingChecks) {
    // One byte per character, so the string length is the file size: 1048576 bytes here, one more
    // in over_limit.
    std::string at_limit(paths::user_file_limit, 'a');
    std::string over_limit(paths::user_file_limit + 1, 'a');
    // An oversized file whose cut falls inside a two-byte character fails as bad UTF-8.
    std::string cut_char(paths::user_file_limit, 'a');
    // The character takes bytes 1048577 and 1048578, so a read that stops one byte past the limit
    // ends with half of it. The file is too large as well, and the encoding message is the one
    // that must come out.
    cut_char += "\xC3\xA9";
    const ReadCase cases[] = {
        {"empty", "", true, nullptr},
        {"text", "{\"gpu\": true}", true, nullptr},
        {"exactly the limit", at_limit, true, nullptr},
        {"one byte more", over_limit, false, "larger than 1048576 bytes"},
        {"invalid UTF-8", "{\xFF}", false, "stream did not contain valid UTF-8"},
        {"over the limit, cut inside a character", cut_char, false,
         "stream did not contain valid UTF-8"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_file(dir / "f.json", c.bytes);
        auto text = paths::read_user_file(dir / "f.json");
        // Fatal, because the branches below use the value or the error according to c.ok.
        ASSERT_EQ(text.has_value(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(*text, c.bytes) << c.name;
        } else {
            EXPECT_EQ(text.error().kind(), core::ErrorKind::invalid_data) << c.name;
            EXPECT_EQ(text.error().text(), c.message) << c.name;
        }
    }
}

TEST(ReadUserFile, MissingFileIsNotInvalidData) {
    TempDir dir;
    auto text = paths::read_user_file(dir / "missing.json");
    ASSERT_FALSE(text.has_value());
    // The kind lets a caller treat an absent file differently from a damaged one.
    EXPECT_EQ(text.error().kind(), core::ErrorKind::not_found) << text.error().text();
}

}  // namespace
