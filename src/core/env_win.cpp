#include "core/env.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"

namespace core {

std::optional<std::string> get_env(std::string_view name) {
    const std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(0);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) return std::nullopt;  // unset, or set to nothing
        if (length < value.size()) {
            value.resize(length);
            return narrow(value);
        }
        value.resize(length);
    }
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
