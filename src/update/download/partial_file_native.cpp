// The partial file's calls on the C library, for the native build's tests.
#include "update/download/partial_file.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <unistd.h>

namespace update::partial_system {
namespace {
// Must run straight after the failing call, before another library call can overwrite errno.
core::Error last_error() { return core::Error::from_code(std::error_code(errno, std::generic_category())); }
}  // namespace

core::Result<void*> open(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return core::fail(last_error());
    return static_cast<void*>(file);
}

core::Result<std::size_t> write_some(void* file, std::span<const std::uint8_t> bytes) {
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), static_cast<std::FILE*>(file));
    // A short count is passed on as success, since PartialFile::write loops over the rest; it
    // never passes an empty span, for which fwrite would also return 0.
    if (written == 0) return core::fail(last_error());
    return written;
}

core::Status flush(void* file) {
    auto* stream = static_cast<std::FILE*>(file);
    // The order matters: fflush hands the stream's buffer to the system, and fsync can only put on
    // disk what has arrived there.
    if (std::fflush(stream) != 0 || fsync(fileno(stream)) != 0) return core::fail(last_error());
    return {};
}

void close(void* file) { std::fclose(static_cast<std::FILE*>(file)); }

}  // namespace update::partial_system
