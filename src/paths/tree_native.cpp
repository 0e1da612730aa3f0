// Listing and removing folder entries without following links, over the POSIX calls that name
// an entry relative to its open folder: a folder is opened without following a link and
// checked to be the entry looked at, and its entries are removed through it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/strings.hpp"
#include "paths/files.hpp"

namespace paths {
namespace {

namespace fs = std::filesystem;

// Reads errno when called, so it has to run before any other call that may overwrite it, close
// included.
core::Error errno_error(const char* call) {
    return core::Error::from_code(std::error_code(errno, std::generic_category())).context(call);
}

// The names in the open folder `fd`.
core::Result<std::vector<std::string>> names_in(int fd) {
    // closedir closes the descriptor that fdopendir took over, so a copy is handed over and `fd`
    // stays open for the caller's fstatat and unlinkat calls. The copy shares its read position
    // with `fd`, which is why callers list a freshly opened folder, and only once.
    const int copy = ::dup(fd);
    if (copy < 0) return core::fail(errno_error("dup"));
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const core::Error error = errno_error("fdopendir");
        ::close(copy);
        return core::fail(error);
    }
    // The names are gathered in full before anything acts on them, so remove_child never deletes
    // from a folder while it is still being read.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes the entry `name` of the open folder `parent`, with everything in it.
core::Status remove_child(int parent, const std::string& name) {
    // Looked at without following links, so a link to a folder counts as a link and is unlinked
    // below, its target untouched. An entry that is already gone counts as removed.
    struct stat seen {};
    if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return core::fail(errno_error("fstatat"));
    }
    if (!S_ISDIR(seen.st_mode)) {  // a file, or a link itself
        if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return core::fail(errno_error("unlinkat"));
        return {};
    }
    // Another process may swap the entry after fstatat. O_NOFOLLOW refuses a link put in its
    // place, and comparing device and inode numbers below catches a different folder.
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return core::fail(errno_error("openat"));
    struct stat opened {};
    core::Status status;
    if (::fstat(fd, &opened) != 0) {
        status = core::fail(errno_error("fstat"));
    } else if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        status = core::fail(name + " is not the entry looked at; left alone");
    } else if (auto names = names_in(fd); !names) {
        status = core::fail(std::move(names.error()));
    } else {
        // A failure doesn't stop the loop, and the first error is kept: if b and c fail among a, b
        // and c, a is still removed and b's error is returned.
        for (const std::string& inner : *names) {
            if (auto removed = remove_child(fd, inner); !removed && status) status = std::move(removed);
        }
    }
    ::close(fd);
    // Returning here reports the cause itself, not the "not empty" error that removing the folder
    // would then give.
    if (!status) return status;
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return core::fail(errno_error("unlinkat"));
    return {};
}

}  // namespace

// Unlike list_folder_itself, this follows a link given as `folder` and lists what it points to.
core::Result<std::vector<Entry>> list_entries(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return core::fail(core::Error::from_code(error));
    std::vector<Entry> entries;
    for (const auto& entry : it) {
        // The link test comes first and the status is the entry's own, so a link to a folder is
        // listed as a link.
        const fs::file_status status = entry.symlink_status(error);
        const EntryKind kind = fs::is_symlink(status)     ? EntryKind::link
                               : fs::is_directory(status) ? EntryKind::folder
                                                          : EntryKind::file;
        entries.push_back({core::path_text(entry.path().filename()), kind});
    }
    return entries;
}

core::Result<std::vector<Entry>> list_folder_itself(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return core::fail(errno_error("open"));
    auto names = names_in(fd);
    std::vector<Entry> entries;
    if (names) {
        for (const std::string& name : *names) {
            struct stat seen {};
            // Stays `file` when fstatat fails, for example because the entry has just vanished;
            // the name is listed all the same.
            EntryKind kind = EntryKind::file;
            if (::fstatat(fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) {
                kind = S_ISLNK(seen.st_mode) ? EntryKind::link : S_ISDIR(seen.st_mode) ? EntryKind::folder : EntryKind::file;
            }
            entries.push_back({name, kind});
        }
    }
    ::close(fd);
    if (!names) return core::fail(std::move(names.error()));
    return entries;
}

core::Result<FileId> folder_identity(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return core::fail(errno_error("open"));
    struct stat info {};
    const bool read = ::fstat(fd, &info) == 0;
    // Taken before close can change errno; it means something only when fstat failed.
    const core::Error error = errno_error("fstat");
    ::close(fd);
    if (!read) return core::fail(error);
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Opens the parent and leaves the rest to remove_child, which works relative to that descriptor. A
// missing parent means there is nothing to remove, so it succeeds.
core::Status remove_tree(const fs::path& path) {
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The folder itself, never what a link in its place points to.
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return core::fail(errno_error("open"));
    }
    core::Status status = remove_child(fd, path.filename().string());
    ::close(fd);
    return status;
}

// Fails on a folder that still holds something and, unlike remove_tree, on one that doesn't exist.
core::Status remove_empty_folder(const fs::path& folder) {
    // rmdir never follows a link: on one it fails.
    if (::rmdir(folder.c_str()) != 0) return core::fail(errno_error("rmdir"));
    return {};
}

}  // namespace paths
