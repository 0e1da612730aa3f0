// The user's start-with-Windows entry for the program (the Run value), as tests read it and
// set it aside (Windows only).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/win.hpp"
#include "support/undo.hpp"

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

// Sets the entry's text, as the program does when start with Windows is turned on.
inline void set_run_value(const std::wstring& text) {
    RegSetKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud", REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// No entry while this lives, and the entry as it was before (or none) put back after it: when
// the test ends however it ends (passed, failed, skipped), and also when the test program ends
// at once (support/undo.hpp). A test copy of the program left registered would start with
// every later boot of the prefix, beside the program that is run there.
class NoRunValue {
  public:
    NoRunValue() {
        DWORD type = 0;
        DWORD size = 0;
        std::vector<BYTE> earlier;
        bool had = RegGetValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                                &size) == ERROR_SUCCESS;
        if (had) {
            earlier.resize(size);
            had = RegGetValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud", RRF_RT_ANY | RRF_NOEXPAND, &type,
                               earlier.data(), &size) == ERROR_SUCCESS;
            earlier.resize(size);
        }
        undo_later(this, [had, type, earlier = std::move(earlier)] {
            if (had) {
                RegSetKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud", type, earlier.data(),
                                static_cast<DWORD>(earlier.size()));
            } else {
                RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud");
            }
        });
        RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud");
    }
    ~NoRunValue() { undo_now(this); }
    NoRunValue(const NoRunValue&) = delete;
    NoRunValue& operator=(const NoRunValue&) = delete;
};

}  // namespace testing_support
