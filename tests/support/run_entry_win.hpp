// The user's start-with-Windows entry for the program (the Run value), as tests read it and
// clear it (Windows only).
#pragma once

#include <optional>
#include <string>

#include "core/win.hpp"

namespace testing_support {

inline constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The entry's text, if there is one.
inline std::optional<std::wstring> run_value() {
    std::wstring data(4096, L'\0');
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud", RRF_RT_REG_SZ, nullptr, data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return data;
}

// The Wine prefix is shared by every run: no entry from an earlier one while this lives, and
// none left after it.
struct NoRunValue {
    NoRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud"); }
    ~NoRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud"); }
    NoRunValue(const NoRunValue&) = delete;
    NoRunValue& operator=(const NoRunValue&) = delete;
};

}  // namespace testing_support
