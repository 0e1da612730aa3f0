// Reading the build number from the registry, once per process.
#include <string_view>

#include "core/win.hpp"
#include "overlay/windows_build.hpp"
#include "overlay/windows_build_win.hpp"

namespace overlay {

std::optional<std::uint32_t> read_build(HKEY root, const wchar_t* path, const wchar_t* name) {
    // Room for 16 units: a build number is a handful of digits, and a longer value is not one.
    char16_t units[16] = {};
    DWORD size = sizeof units;
    const LSTATUS status =
        RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, units, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return parse_build(std::u16string_view(units, size / sizeof(char16_t)));
}

std::optional<std::uint32_t> windows_build() {
    static const std::optional<std::uint32_t> build =
        read_build(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                   L"CurrentBuildNumber");
    return build;
}

}  // namespace overlay
