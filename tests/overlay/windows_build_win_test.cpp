// The build number read from the registry: the value's own rules, and one read per process.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "overlay/windows_build.hpp"
#include "overlay/windows_build_win.hpp"
#include "support/undo.hpp"

namespace {

// The key sits under HKEY_CURRENT_USER so that the test may create it. The Undo below deletes the
// folder above this key, so the two spellings have to stay in step.
constexpr wchar_t test_key[] = L"Software\\Pixelshroud tests\\overlay build";
constexpr wchar_t system_key[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A value to store byte for byte under the test key, and what read_build has to make of it;
// nullopt means the value is refused.
struct Stored {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
    std::optional<std::uint32_t> build;
};

// Copies every unit of the view, so nulls written inside a literal are stored too. L"19041\0"sv
// has 6 units and gives 12 bytes; a plain wide string pointer would lose the last one.
std::vector<BYTE> units(std::wstring_view text) {
    const auto* p = reinterpret_cast<const BYTE*>(text.data());
    return {p, p + text.size() * sizeof(wchar_t)};
}

using namespace std::string_view_literals;

TEST(WindowsBuild, ReadsOnlyShortStringValues) {
    // The length cases sit on either side of a limit: fifteen digits still parse, leading zeros
    // included, and sixteen do not. The REG_DWORD bytes are 0x4A61 in little-endian order, which
    // is 19041, so that case is refused for its type and not for its number.
    const std::vector<Stored> cases{
        {L"plain", REG_SZ, units(L"19041\0"sv), 19041},
        {L"padded", REG_SZ, units(L" 22631 \0\0\0"sv), 22631},
        {L"fifteen units", REG_SZ, units(L"000000000019045\0"sv), 19045},
        {L"sixteen units", REG_SZ, units(L"0000000000019045\0"sv), std::nullopt},
        {L"unterminated", REG_SZ, units(L"19041"sv), 19041},
        {L"words", REG_SZ, units(L"twenty\0"sv), std::nullopt},
        {L"number value", REG_DWORD, {0x61, 0x4A, 0, 0}, std::nullopt},
    };
    // The test's key goes however the test ends.
    const testing_support::Undo removed([] { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Pixelshroud tests"); });
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, test_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    for (const Stored& c : cases) {
        // The size comes from the bytes and not from a terminator, so "unterminated" is stored as
        // exactly 10 bytes with no null after them.
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    }
    for (const Stored& c : cases) {
        SCOPED_TRACE(core::narrow(c.name));
        EXPECT_EQ(overlay::read_build(HKEY_CURRENT_USER, test_key, c.name), c.build);
    }
    EXPECT_EQ(overlay::read_build(HKEY_CURRENT_USER, test_key, L"missing"), std::nullopt);
    RegCloseKey(key);
}

TEST(WindowsBuild, ReadOnceAndKept) {
    const auto direct = overlay::read_build(HKEY_LOCAL_MACHINE, system_key, L"CurrentBuildNumber");
    ASSERT_TRUE(direct) << "this system reports a build number";
    const auto first = overlay::windows_build();
    EXPECT_EQ(first, direct);

    // A changed value is not seen again; the prefix's own value is put back afterwards.
    wchar_t saved[64] = {};
    // Goes in as the room in bytes and comes back as the bytes stored, terminator included, which
    // is the size the restoring write needs.
    DWORD size = sizeof saved;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, system_key, L"CurrentBuildNumber", RRF_RT_REG_SZ,
                           nullptr, saved, &size),
              ERROR_SUCCESS);
    const std::vector<BYTE> changed = units(L"12345\0"sv);
    const LSTATUS written =
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, system_key, L"CurrentBuildNumber", REG_SZ,
                        changed.data(), static_cast<DWORD>(changed.size()));
    // A refused write has changed nothing, so skipping here leaves nothing to put back.
    if (written == ERROR_ACCESS_DENIED) GTEST_SKIP() << "the system's key cannot be changed here";
    ASSERT_EQ(written, ERROR_SUCCESS);
    // Shows that the new value really is in the registry, so the next check can only pass on a
    // kept result. Both are EXPECTs because a fatal failure would return before the old value is
    // restored.
    EXPECT_EQ(overlay::read_build(HKEY_LOCAL_MACHINE, system_key, L"CurrentBuildNumber"), 12345u);
    EXPECT_EQ(overlay::windows_build(), first);
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, system_key, L"CurrentBuildNumber", REG_SZ,
                              saved, size),
              ERROR_SUCCESS);
}

}  // namespace
