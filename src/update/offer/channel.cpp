// The channel's text rules and its once-per-process cell.
#include "update/offer/channel.hpp"

#include "core/strings.hpp"
#include "update/offer/version.hpp"

namespace update {
namespace {

// Turns the registry's UTF-16 text into a channel. channel() reads the value through
// read_channel_value and passes it to channel_named, which converts it with from_utf16 before
// trimming and comparing. Any text that does not match ends as Default, so a bad value is never an
// error.
std::string from_utf16(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra ++i then skips the low half, which would otherwise be read again
            // as unpaired.
            core::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            core::append_utf8(out, 0xFFFD);
        } else {
            core::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

Channel channel_named(std::optional<std::u16string_view> units) {
    if (!units) return Channel::Default;
    std::u16string_view value = *units;
    while (!value.empty() && value.back() == u'\0') value.remove_suffix(1);
    const std::string text = from_utf16(value);
    const std::string_view trimmed = trim_white(text);
    constexpr std::string_view testers = "testers";
    // Equal lengths keep trimmed[i] in range below and refuse a longer text such as "testers2".
    if (trimmed.size() != testers.size()) return Channel::Default;
    for (std::size_t i = 0; i < testers.size(); ++i) {
        char c = trimmed[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != testers[i]) return Channel::Default;
    }
    return Channel::Testers;
}

Channel channel() {
    // A function-local static is filled exactly once; callers arriving meanwhile wait for it.
    static const Channel CHANNEL = [] {
        // `value` owns the units that the view passed on points into, so it must live until
        // channel_named returns.
        const std::optional<std::u16string> value = read_channel_value();
        return channel_named(value ? std::optional<std::u16string_view>(*value) : std::nullopt);
    }();
    return CHANNEL;
}

}  // namespace update
