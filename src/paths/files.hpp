// The file primitives every writer of the program shares: shared reads and appends, a
// flushed write, replacing a file by renaming over it, modification times and listings.
// Failures are the system's errors, with the kinds not_found and permission_denied set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace paths {

// Opens an existing file shared for reading, writing and deleting and reads at most
// `max_bytes` of it.
core::Result<std::string> read_shared(const std::filesystem::path& path, std::size_t max_bytes);

// Creates or truncates the file, writes all the bytes and flushes them to the disk.
core::Status write_file(const std::filesystem::path& path, std::string_view bytes);

// Appends the bytes to the file, creating it when missing, sharing it for reading, writing
// and deleting while it is open.
core::Status append_shared(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, replacing an existing file.
core::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`, which must not exist yet: an entry already there is never replaced
// and the call fails with the kind already_exists.
core::Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies `from` to `to`, replacing an existing file.
core::Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file; a missing file is not an error.
core::Status remove_file(const std::filesystem::path& path);

// A file's last-write time in the system's own precision.
struct FileTime {
    std::int64_t ticks = 0;  // 100 ns since 1601 on Windows; nanoseconds since 1970 elsewhere
    friend bool operator==(const FileTime&, const FileTime&) = default;
};
core::Result<FileTime> modified_time(const std::filesystem::path& path);
core::Status set_modified_time(const std::filesystem::path& path, FileTime time);
// Whole seconds since 1970 (negative before 1970).
std::int64_t unix_seconds(FileTime time);

// The size of a file in bytes.
core::Result<std::uint64_t> file_size(const std::filesystem::path& path);

// The names of a folder's entries (files and folders), as UTF-8 with invalid UTF-16
// replaced. Fails when the folder cannot be listed.
core::Result<std::vector<std::string>> list_names(const std::filesystem::path& folder);

// What an entry of a folder is as it stands: a link (a symbolic link, a junction or any other
// reparse point) is never taken for what it points to.
enum class EntryKind { file, folder, link };
struct Entry {
    std::string name;  // UTF-8, invalid UTF-16 replaced
    EntryKind kind;
    friend bool operator==(const Entry&, const Entry&) = default;
};
// A folder's entries with their kinds, as the folder's own listing tells them. Fails when the
// folder cannot be listed.
core::Result<std::vector<Entry>> list_entries(const std::filesystem::path& folder);

// Removes the entry at `path` as it stands: a file, a link itself, or a folder with everything
// in it; a link is never followed, at `path` or anywhere below it, so nothing outside the
// folder is touched. An entry that is not the one the listing showed when it is opened (a link
// put in a folder's place meanwhile, or a link the system can only open through to what it
// points to) is left alone, and so is every folder above it. A missing entry is no failure;
// otherwise fails with the first failure, having removed what it could.
core::Status remove_tree(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
core::Status create_folders(const std::filesystem::path& folder);

// Creates one folder, which must not exist yet, whose access list is its own and inherits
// nothing from the folder above: full access for its owner, the system and administrators
// (who run an elevated installer), none for anyone else. Fails with the system's error, also
// when the folder already exists.
core::Status create_private_folder(const std::filesystem::path& folder);

// Removes an empty folder, never what a link in its place points to; fails when it is not
// empty or is a link.
core::Status remove_empty_folder(const std::filesystem::path& folder);

}  // namespace paths
