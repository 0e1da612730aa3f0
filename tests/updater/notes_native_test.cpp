// A reader that opened a note before it was rewritten still reads the whole old note: the new
// note arrives by rename, never by truncating and refilling the file in place.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "updater/notes.hpp"

namespace updater {
namespace {

TEST(Notes, ReplaceTheFileInsteadOfRewritingItInPlace) {
    testing_support::TempDir dir;
    const auto path = dir / "update-failure.json";
    note_failure(path, "1.0.13", "not_held");
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    note_failure(path, "1.0.14", "check_failed");
    char buffer[128] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), R"({"version":"1.0.13","why":"not_held"})");
    EXPECT_EQ(read_failure(path), (Failure{"1.0.14", "check_failed"}));
}

}  // namespace
}  // namespace updater
