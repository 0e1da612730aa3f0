// File primitives over the standard library, for the native build. POSIX files are always
// shared, so the sharing modes of the Windows build need nothing here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <utility>
#include <fstream>
#include <system_error>

#include "core/strings.hpp"
#include "paths/files.hpp"

namespace paths {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must run straight after the failed call, before another call such as close
// can overwrite it.
core::Error errno_error(const char* call) {
    return core::Error::from_code(std::error_code(errno, std::generic_category())).context(call);
}

// One write may take only part of the bytes: if 4 of 10 are accepted, the loop goes round again
// with the remaining 6. A call interrupted by a signal before writing anything is simply repeated.
core::Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return core::fail(errno_error("write"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The mode 0644 matters only when the flags create the file, and the umask can still narrow it; an
// existing file keeps its own mode.
core::Status write_with_flags(const fs::path& path, std::string_view bytes, int flags, bool sync) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return core::fail(errno_error("open"));
    auto status = write_all(fd, bytes);
    // Flushed only after a complete write, so a write error is the one returned and is not
    // replaced by a later one.
    if (status && sync && ::fsync(fd) != 0) status = core::fail(errno_error("fsync"));
    ::close(fd);
    return status;
}

}  // namespace

// A file longer than the limit is cut there without an error. With max_bytes 70000, a full first
// read takes 65536 bytes and the next asks for at most 4464.
core::Result<std::string> read_shared(const fs::path& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return core::fail(errno_error("open"));
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < max_bytes) {
        const std::size_t want = std::min(sizeof buffer, max_bytes - bytes.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Built before the close, which may change errno.
            const core::Error error = errno_error("read");
            ::close(fd);
            return core::fail(error);
        }
        // Zero bytes means the end of the file, which is how a file shorter than the limit
        // finishes.
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

core::Status write_file(const fs::path& path, std::string_view bytes) {
    return write_with_flags(path, bytes, O_WRONLY | O_CREAT | O_TRUNC, true);
}

// O_APPEND makes the system move to the current end of the file at each write, so earlier content
// is not overwritten. Nothing is flushed to the disk here.
core::Status append_shared(const fs::path& path, std::string_view bytes) {
    return write_with_flags(path, bytes, O_WRONLY | O_CREAT | O_APPEND, false);
}

// The rename swaps the name in one step, so whoever opens `to` gets either the old file or the new
// one. Both paths must be on the same file system.
core::Status replace_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return core::fail(errno_error("rename"));
    return {};
}

core::Status rename_new(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE leaves the existence check to the kernel as part of the rename, so no entry
    // can appear between a check and the move.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return core::fail(errno_error("renameat2"));
    }
    return {};
}

core::Status copy_file(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) return core::fail(core::Error::from_code(error));
    return {};
}

core::Status remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return core::fail(errno_error("unlink"));
    return {};
}

core::Result<FileTime> modified_time(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return core::fail(errno_error("stat"));
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005 ticks.
    return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL +
                    info.st_mtim.tv_nsec};
}

core::Status set_modified_time(const fs::path& path, FileTime time) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time untouched
    times[1].tv_sec = static_cast<time_t>(time.ticks / 1000000000LL);
    times[1].tv_nsec = static_cast<long>(time.ticks % 1000000000LL);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return core::fail(errno_error("utimensat"));
    }
    return {};
}

std::int64_t unix_seconds(FileTime time) {
    std::int64_t seconds = time.ticks / 1000000000LL;
    // Division rounds toward zero, so a time before 1970 with a fraction needs one second less:
    // -1500000000 ticks divide to -1 and become -2, while -2000000000 stays -2.
    if (time.ticks % 1000000000LL < 0) --seconds;
    return seconds;
}

core::Result<std::uint64_t> file_size(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return core::fail(errno_error("stat"));
    return static_cast<std::uint64_t>(info.st_size);
}

// Clearing the source's handle leaves one owner, so the descriptor is closed once.
OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)), id_(other.id_) {}

OwnFolder& OwnFolder::operator=(OwnFolder&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it goes on
    // holding.
    if (this != &other) {
        if (handle_ != nullptr) ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle_)) - 1);
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

// The descriptor is kept plus one, so that descriptor 0 is no null handle.
OwnFolder::~OwnFolder() {
    if (handle_ != nullptr) ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle_)) - 1);
}

// The parent is opened first and the folder is made and opened relative to that descriptor, so
// both steps act in the same parent even if its path is renamed meanwhile. O_NOFOLLOW refuses a
// link as the last part of the parent path.
core::Result<OwnFolder> create_private_folder(const fs::path& folder) {
    const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    const int above = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (above < 0) return core::fail(errno_error("open"));
    const std::string name = folder.filename().string();
    // The mode is set after the creation too, so the process's umask cannot widen it.
    int fd = -1;
    // mkdirat fails when the name is already taken, even by a link, so an existing folder is never
    // adopted.
    if (::mkdirat(above, name.c_str(), 0700) == 0) fd = ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const core::Error error = errno_error(fd < 0 ? "mkdirat" : "fchmod");
    ::close(above);
    if (fd < 0) return core::fail(error);
    struct stat info {};
    if (::fchmod(fd, 0700) != 0 || ::fstat(fd, &info) != 0) {
        const core::Error failed = errno_error("fchmod");
        ::close(fd);
        return core::fail(failed);
    }
    // The identity comes from the open descriptor, not from a second look at the path. Descriptor
    // 7 is stored as 8.
    return OwnFolder(folder, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1),
                     FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
}

core::Status seal_folder(const OwnFolder& folder) {
    if (!folder) return core::fail("the folder is not held");
    return {};
}

// Taking the folder by value hands over ownership: the descriptor is closed when the parameter is
// destroyed, after a failure as well.
core::Status remove_own_folder(OwnFolder folder) {
    if (!folder) return core::fail("the folder is not held");
    const auto id = folder_identity(folder.path());
    // The path may name another folder by now, so its identity must match the one recorded at
    // creation before anything is removed.
    if (!id || *id != folder.id()) return core::fail(core::path_text(folder.path()) + " is not the folder made");
    // rmdir refuses a folder that still has entries, and that failure goes back to the caller.
    if (::rmdir(folder.path().c_str()) != 0) return core::fail(errno_error("rmdir"));
    return {};
}

}  // namespace paths
