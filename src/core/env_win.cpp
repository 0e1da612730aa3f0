/*
 * Reads and changes the process environment through the wide Windows calls, converting names and
 * values at the border. Both readers fetch the UTF-16 text with wide_env; get_env_unicode also
 * checks its surrogates before narrowing, since a repaired text would no longer show the damage.
 */
#include "core/env.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"

namespace core {

namespace {

std::optional<std::wstring> wide_env(std::string_view name) {
    const std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(0);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) return std::nullopt;  // unset, or set to nothing
        // On success the length leaves out the terminator, but for a short buffer it is the size
        // needed with it. A value of 300 characters returns 301 first, then 300 from the larger
        // buffer. The loop also covers a value that grows between calls.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

bool valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A high surrogate must be followed by a low one, and the pair is skipped together; a low
        // one met alone is invalid.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> get_env(std::string_view name) {
    auto value = wide_env(name);
    if (!value) return std::nullopt;
    return narrow(*value);
}

std::optional<std::string> get_env_unicode(std::string_view name) {
    auto value = wide_env(name);
    if (!value || !valid_utf16(*value)) return std::nullopt;
    return narrow(*value);
}

void set_env(std::string_view name, std::optional<std::string_view> value) {
    const std::wstring wide_name = widen(name);
    if (value) {
        SetEnvironmentVariableW(wide_name.c_str(), widen(*value).c_str());
    } else {
        SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    }
}

}  // namespace core
