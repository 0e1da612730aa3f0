// The partial file's calls on CreateFileW, so it can be shared for deleting while it is written.
#include "update/download/partial_file.hpp"

#include <algorithm>

#include "core/win.hpp"

namespace update::partial_system {

// Wraps Win32 file calls around a handle passed as void*. open creates the file, or empties an
// existing one, and the handle it returns must end in close. write_some may take only part of its
// bytes, so the caller repeats it with the rest.
core::Result<void*> open(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return core::fail(core::Error::windows("CreateFileW", GetLastError()));
    return static_cast<void*>(file);
}

core::Result<std::size_t> write_some(void* file, std::span<const std::uint8_t> bytes) {
    // WriteFile counts in a DWORD, so one call takes at most 1 GiB (1u << 30).
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) {
        return core::fail(core::Error::windows("WriteFile", GetLastError()));
    }
    // A success that wrote nothing would leave a repeating caller stuck, so it counts as a fault;
    // an empty span ends here too.
    if (written == 0) return core::fail(core::Error::windows("WriteFile", ERROR_WRITE_FAULT));
    return static_cast<std::size_t>(written);
}

core::Status flush(void* file) {
    if (!FlushFileBuffers(file)) return core::fail(core::Error::windows("FlushFileBuffers", GetLastError()));
    return {};
}

void close(void* file) { CloseHandle(file); }

}  // namespace update::partial_system
