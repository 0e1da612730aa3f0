// Listing and removing folder entries without following links. An entry to remove is looked up
// in its folder's own listing, which tells a link from what it points to, then opened as itself
// and checked to be the entry listed before anything is read or removed through the handle.
// Each folder is held without delete sharing while its entries go, so it cannot be renamed or
// swapped for a link meanwhile.
#include "paths/files.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/handle.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "paths/folder_itself_win.hpp"

namespace paths {
namespace {

namespace fs = std::filesystem;

using detail::File;

core::Error last_error(const char* call) { return core::Error::windows(call, GetLastError()); }

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_folder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// An entry as its folder's listing gives it.
struct Listed {
    std::wstring name;
    DWORD attributes = 0;
    std::uint64_t id = 0;  // the file's number on its volume
};

// The entries of the folder open at `folder`, read through the handle.
core::Result<std::vector<Listed>> listed(HANDLE folder) {
    alignas(FILE_ID_BOTH_DIR_INFO) std::array<std::byte, 16384> buffer{};
    std::vector<Listed> entries;
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(folder, next, buffer.data(), static_cast<DWORD>(buffer.size()))) {
        next = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                entries.push_back({std::move(name), entry->FileAttributes, static_cast<std::uint64_t>(entry->FileId.QuadPart)});
            }
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    if (GetLastError() != ERROR_NO_MORE_FILES) return core::fail(last_error("GetFileInformationByHandleEx"));
    return entries;
}

// Removes the listed entry of the folder at `folder` (on the volume numbered `volume`): the
// entry itself, and with `whole` everything in it when it is a folder.
core::Status remove_listed(const fs::path& folder, DWORD volume, const Listed& entry, bool whole) {
    const fs::path path = folder / entry.name;
    const DWORD access = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE | (is_folder(entry.attributes) ? FILE_LIST_DIRECTORY : 0);
    const File file(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return core::fail(last_error("CreateFileW"));
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandle(file.get(), &info) ||
        !GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        return core::fail(last_error("GetFileInformationByHandleEx"));
    }
    // Under Wine a link opens as what it points to, whatever the open asks: the handle then
    // differs from the listing, and nothing is done through it.
    const std::uint64_t id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (id != entry.id || info.dwVolumeSerialNumber != volume || is_link(tag.FileAttributes) != is_link(entry.attributes) ||
        is_folder(tag.FileAttributes) != is_folder(entry.attributes)) {
        return core::fail(core::path_text(path) + " is not the entry listed, or a link that opens as its target; left alone");
    }
    const bool folder_itself = is_folder(tag.FileAttributes) && !is_link(tag.FileAttributes);
    if (!whole && !folder_itself) return core::fail(core::path_text(path) + " is no folder");
    core::Status status;
    if (whole && folder_itself) {
        auto entries = listed(file.get());
        if (!entries) return core::fail(std::move(entries.error()));
        for (const Listed& inner : *entries) {
            if (auto removed = remove_listed(path, volume, inner, true); !removed && status) status = std::move(removed);
        }
    }
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose) && status) {
        status = core::fail(last_error("SetFileInformationByHandle"));
    }
    return status;
}

// Finds the entry at `path` in its folder's listing and removes it.
core::Status remove_at(const fs::path& path, bool whole) {
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(L".");
    // The folder itself, never what a link in its place points to.
    auto opened = detail::open_folder_itself(parent, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!opened) {
        const auto code = opened.error().os_code();
        if (code == std::optional<std::uint32_t>(ERROR_FILE_NOT_FOUND) ||
            code == std::optional<std::uint32_t>(ERROR_PATH_NOT_FOUND)) {
            return {};
        }
        return core::fail(std::move(opened.error()));
    }
    const File folder = std::move(*opened);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder.get(), &info)) return core::fail(last_error("GetFileInformationByHandle"));
    auto entries = listed(folder.get());
    if (!entries) return core::fail(std::move(entries.error()));
    const std::wstring name = path.filename().native();
    for (const Listed& entry : *entries) {
        if (CompareStringOrdinal(entry.name.c_str(), static_cast<int>(entry.name.size()), name.c_str(),
                                 static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
            return remove_listed(parent, info.dwVolumeSerialNumber, entry, whole);
        }
    }
    return {};
}

EntryKind kind_of(DWORD attributes) {
    return is_link(attributes) ? EntryKind::link : is_folder(attributes) ? EntryKind::folder : EntryKind::file;
}

}  // namespace

namespace detail {

core::Result<FileId> id_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return core::fail(last_error("GetFileInformationByHandle"));
    return FileId{info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

core::Result<File> open_folder_itself(const fs::path& path, DWORD access, DWORD share) {
    File folder(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return core::fail(last_error("CreateFileW"));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        return core::fail(last_error("GetFileInformationByHandleEx"));
    }
    if (is_link(tag.FileAttributes)) return core::fail(core::path_text(path) + " is a link");
    if (!is_folder(tag.FileAttributes)) return core::fail(core::path_text(path) + " is no folder");
    // What its parent lists under its name must be this very folder, and no link.
    const fs::path absolute = fs::absolute(path).lexically_normal();
    const fs::path name = absolute.has_filename() ? absolute.filename() : absolute.parent_path().filename();
    if (name.empty()) return folder;  // a volume's root has no parent to list it
    const fs::path parent = absolute.has_filename() ? absolute.parent_path() : absolute.parent_path().parent_path();
    const File above(CreateFileW(parent.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!above) return core::fail(last_error("CreateFileW"));
    auto entries = listed(above.get());
    if (!entries) return core::fail(std::move(entries.error()));
    auto id = id_of(folder.get());
    if (!id) return core::fail(std::move(id.error()));
    for (const Listed& entry : *entries) {
        if (CompareStringOrdinal(entry.name.c_str(), static_cast<int>(entry.name.size()), name.c_str(),
                                 static_cast<int>(name.native().size()), TRUE) != CSTR_EQUAL) {
            continue;
        }
        if (is_link(entry.attributes)) return core::fail(core::path_text(path) + " is a link");
        if (entry.id != id->index) return core::fail(core::path_text(path) + " is not the folder its parent lists");
        return folder;
    }
    return core::fail(core::path_text(path) + " is not listed in its parent");
}

}  // namespace detail

core::Result<std::vector<Entry>> list_folder_itself(const fs::path& folder) {
    auto opened = detail::open_folder_itself(folder, FILE_LIST_DIRECTORY,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!opened) return core::fail(std::move(opened.error()));
    auto entries = listed(opened->get());
    if (!entries) return core::fail(std::move(entries.error()));
    std::vector<Entry> out;
    out.reserve(entries->size());
    for (const Listed& entry : *entries) out.push_back({core::narrow(entry.name), kind_of(entry.attributes)});
    return out;
}

core::Result<FileId> folder_identity(const fs::path& path) {
    auto opened = detail::open_folder_itself(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!opened) return core::fail(std::move(opened.error()));
    return detail::id_of(opened->get());
}

core::Result<std::vector<Entry>> list_entries(const fs::path& folder) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = (folder / L"*").native();
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return core::fail(last_error("FindFirstFileExW"));
    std::vector<Entry> entries;
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        const EntryKind kind = is_link(found.dwFileAttributes)     ? EntryKind::link
                               : is_folder(found.dwFileAttributes) ? EntryKind::folder
                                                                   : EntryKind::file;
        entries.push_back({core::narrow(name), kind});
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return entries;
}

core::Status remove_tree(const fs::path& path) { return remove_at(path, true); }

core::Status remove_empty_folder(const fs::path& folder) { return remove_at(folder, false); }

}  // namespace paths
