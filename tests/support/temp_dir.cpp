/*
 * Gives each TempDir a folder named after the running test and registers its removal as soon as it
 * exists, so the destructor merely triggers that undo.
 */
#include "support/temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "core/strings.hpp"
#include "support/undo.hpp"

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    fs::path base;
    // An empty variable counts as unset.
    if (const char* root = std::getenv("PIXELSHROUD_TEST_TMP"); root != nullptr && *root != 0) {
        base = core::path_from(root);
    } else {
        base = fs::temp_directory_path() / "pixelshroud-tests";
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::ostringstream name;
    if (info != nullptr) name << info->test_suite_name() << "." << info->name() << ".";
    // The counter separates folders made within one clock tick; outside a test, these two numbers
    // are the whole name.
    name << std::chrono::steady_clock::now().time_since_epoch().count() << "." << counter++;
    std::string text = name.str();
    // Parameterised test names contain slashes, which would nest folders: Suite/0.Name.1 becomes
    // Suite_0.Name.1.
    for (char& c : text) {
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    path_ = base / text;
    fs::create_directories(path_);
    undo_later(this, [path = path_] {
        // With an error code, a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    });
}

TempDir::~TempDir() { undo_now(this); }

fs::path TempDir::operator/(std::string_view name) const { return path_ / core::path_from(name); }

std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support
