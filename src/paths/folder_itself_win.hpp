// Opening a folder as itself, never through a link: shared by the listing, the removal and
// the creation of private folders. Windows only; internal to the paths module.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/handle.hpp"
#include "core/win.hpp"
#include "paths/files.hpp"

namespace paths::detail {

inline HANDLE no_file() { return INVALID_HANDLE_VALUE; }
using File = core::Unique<HANDLE, &CloseHandle, &no_file>;

// The running user's SID as text.
core::Result<std::wstring> user_sid_text();

// The identity of the open file or folder.
core::Result<FileId> id_of(HANDLE file);

// Opens the folder at `path` with `access` (FILE_READ_ATTRIBUTES and SYNCHRONIZE are added)
// and `share`, as itself: fails when it is a link or another reparse point, when it is no
// folder, or when what opened is not the entry its parent lists under that name (Wine opens
// a Unix link as what it points to, whatever the open asks, but lists it as a reparse point).
core::Result<File> open_folder_itself(const std::filesystem::path& path, DWORD access, DWORD share);

}  // namespace paths::detail
