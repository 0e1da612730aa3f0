#include <string>

#include "core/win.hpp"
#include "paths/paths.hpp"

namespace paths {

core::Result<std::filesystem::path> exe_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return core::fail(core::Error::windows("GetModuleFileNameW", GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        // No path is longer than 32,767 units: a name still cut there will not fit in any buffer.
        if (buffer.size() >= 32768) {
            return core::fail(core::Error::windows("GetModuleFileNameW", ERROR_INSUFFICIENT_BUFFER));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace paths
