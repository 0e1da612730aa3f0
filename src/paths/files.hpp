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
// The same of a folder that is itself a folder, never a link or reparse point: a folder at
// `path` that is one fails (as folder_identity tells), and nothing it points to is listed.
core::Result<std::vector<Entry>> list_folder_itself(const std::filesystem::path& folder);

// Removes the entry at `path` as it stands: a file, a link itself, or a folder with everything
// in it; a link is never followed, at `path` or anywhere below it, so nothing outside the
// folder is touched; nor is one whose folder is itself a link. An entry that is not the one the listing showed when it is opened (a link
// put in a folder's place meanwhile, or a link the system can only open through to what it
// points to) is left alone, and so is every folder above it. A missing entry is no failure;
// otherwise fails with the first failure, having removed what it could.
core::Status remove_tree(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
core::Status create_folders(const std::filesystem::path& folder);

// A file's identity: its volume and its number on that volume.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// A folder this process created, held open for as long as this lives. On Windows it is held
// without delete sharing, so that nobody can rename or remove it meanwhile, through a handle
// that may change its access list, which no later open by the user can get.
class OwnFolder {
  public:
    OwnFolder() = default;
    OwnFolder(const std::filesystem::path& path, void* handle, FileId id) : path_(path), handle_(handle), id_(id) {}
    OwnFolder(OwnFolder&& other) noexcept;
    OwnFolder& operator=(OwnFolder&& other) noexcept;
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    ~OwnFolder();

    const std::filesystem::path& path() const { return path_; }
    // The system's handle (Windows) or descriptor (elsewhere) of the held folder.
    void* handle() const { return handle_; }
    const FileId& id() const { return id_; }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    std::filesystem::path path_;
    void* handle_ = nullptr;
    FileId id_;
};

// Creates one folder, which must not exist yet, whose access list is its own and inherits
// nothing from the folder above, and holds it. On Windows: full access for the system and the
// administrators (who run an elevated installer); for the user and for the folder's owner
// listing, reading, running and deleting, adding files, and nothing else, never a change of
// the access list or the owner; what is made inside gets the same without adding files. The
// parent must be a folder itself, not a link. Fails with the system's error, also when the
// folder already exists.
core::Result<OwnFolder> create_private_folder(const std::filesystem::path& folder);

// Takes adding files and folders away from everyone but the system and the administrators,
// through the held folder's handle: from then on nothing can be added to it, its creator
// included. Elsewhere than on Windows the folder's owner-only mode stays as it is.
core::Status seal_folder(const OwnFolder& folder);

// Removes a held folder that is empty through its own handle and lets it go.
core::Status remove_own_folder(OwnFolder folder);

// The identity of the folder at `path`, opened as it stands. Fails when it is no folder, or a
// link or any other reparse point (also one the system opens as what it points to, which its
// parent's listing tells).
core::Result<FileId> folder_identity(const std::filesystem::path& path);

// Removes an empty folder, never what a link in its place points to; fails when it is not
// empty or is a link.
core::Status remove_empty_folder(const std::filesystem::path& folder);

}  // namespace paths
