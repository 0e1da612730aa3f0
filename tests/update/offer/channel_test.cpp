// The channel a registry value's text names.
#include <gtest/gtest.h>

#include "update/offer/channel.hpp"

namespace update {
namespace {

TEST(ChannelNamed, TestersInAnyCaseWithBlanksAroundElseDefault) {
    const struct {
        // UTF-16 units rather than checked text, so a row can hold a lone surrogate such as
        // 0xD800; nullopt stands for an absent value. Trailing NULs are appended one by one
        // because a plain literal would end at the first.
        std::optional<std::u16string> units;
        Channel channel;
    } cases[] = {
        {u"testers", Channel::Testers},
        {u"TESTERS", Channel::Testers},
        {std::u16string(u" \x3000testers\t") + u'\0' + u'\0', Channel::Testers},
        {u"tester", Channel::Default},
        {u"testers!", Channel::Default},
        {u"te sters", Channel::Default},
        {std::u16string(u"testers") + char16_t(0xD800), Channel::Default},
        {u"", Channel::Default},
        {std::nullopt, Channel::Default},
    };
    for (const auto& c : cases) {
        // The view borrows from the row, which outlives the call.
        const auto view = c.units ? std::optional<std::u16string_view>(*c.units) : std::nullopt;
        EXPECT_EQ(channel_named(view), c.channel);
    }
}

}  // namespace
}  // namespace update
