/*
 * Finds the running program's folder, doubling the buffer until the module's path fits, and falls
 * back to ".".
 */
#include <string>

#include "core/win.hpp"
#include "paths/paths.hpp"

namespace paths {

std::filesystem::path exe_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return ".";
        // A cut-off name returns the full buffer size, so only a smaller length proves the path
        // whole.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        if (buffer.size() >= 32768) return ".";
        buffer.resize(buffer.size() * 2);
    }
    const std::filesystem::path parent = std::filesystem::path(buffer).parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace paths
