// The registry read of the channel, against the Wine prefix's own registry.
#include <gtest/gtest.h>

#include <string>

#include "core/win.hpp"
#include "update/offer/channel.hpp"

namespace update {
namespace {

// TearDown deletes the value but leaves the key itself in place, so the next test starts with no
// value; key_ stays open from SetUp until then.
class ChannelValue : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Pixelshroud", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegDeleteValueW(key_, L"UpdateChannel");
        RegCloseKey(key_);
    }
    void set(DWORD type, const std::wstring& text) {
        // The size is in bytes and counts the terminating zero: TESTERS gives (7 + 1) * 2 = 16.
        const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        ASSERT_EQ(RegSetValueExW(key_, L"UpdateChannel", 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
                  ERROR_SUCCESS);
    }
    static Channel read() {
        const auto value = read_channel_value();
        // The view borrows from value, so value must outlive the call.
        return channel_named(value ? std::optional<std::u16string_view>(*value) : std::nullopt);
    }

    HKEY key_ = nullptr;
};

TEST_F(ChannelValue, ReadsOnlyAShortStringValue) {
    EXPECT_EQ(read(), Channel::Default) << "no value";
    set(REG_SZ, L"TESTERS");
    EXPECT_EQ(read(), Channel::Testers);
    set(REG_SZ, L"  testers ");
    EXPECT_EQ(read(), Channel::Testers);
    set(REG_SZ, L"tester");
    EXPECT_EQ(read(), Channel::Default);
    set(REG_EXPAND_SZ, L"testers");
    // The text alone would match, so the refusal comes from the value's type.
    EXPECT_EQ(read(), Channel::Default);
    set(REG_SZ, L"testers" + std::wstring(33, L' '));  // 40 characters: longer than the buffer
    // Trimming would leave testers, so Default here shows that the length counts before blanks are
    // dropped.
    EXPECT_EQ(read(), Channel::Default);
}

}  // namespace
}  // namespace update
