// The updater thread: confirms the ready installer with the update worker, holds the file so
// nobody can change it, checks where it is and verifies it once more, writes the notes that
// carry the attempt across the restart and starts the installer silently, only while its path
// still opens the held file and nothing lies beside it in its folder. From before that last
// check until the installer ends, the installer's folder is locked against every process of the
// user and it and the updates folder above it are held so neither can be renamed. Every failure
// after the confirmation forgets the ready installer and opens the download page instead.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "engine/shared.hpp"
#include "paths/folder_lock.hpp"
#include "updater/records/ready.hpp"

namespace updater {

// The installer file, opened for reading and shared for reading only, so no other process can
// write, rename or delete it. After a launch it stays held until the process ends; a later hold
// closes and replaces it.
struct Held {
    std::mutex mutex;
    std::optional<void*> handle;  // a Windows file handle
};
inline Held HELD;

// True while the updater thread waits for the installer process.
inline std::atomic<bool> SETUP_RUNNING{false};

// ShellExecuteExW's shape: a SHELLEXECUTEINFOW in, TRUE when the installer started.
using ShellCall = int (*)(void* info);

// The parts of the run that reach beyond the installer file, replaceable by tests.
struct Hooks {
    // Verification of the held file; updater::verify when empty.
    std::function<core::Status(const Ready&)> verify;
    // True on the testers channel; update::channel() when empty.
    std::function<bool()> testers;
    // Opens an address in the user's browser, with the text to show when that fails. The shell
    // helper that does this for the program is passed in by the update button; when empty the
    // page is not opened.
    std::function<void(std::string_view address, std::string_view fallback)> open_page;
    // The folder of the note files; %LOCALAPPDATA%\Pixelshroud when empty.
    std::filesystem::path notes_dir;
    // The launch; ShellExecuteExW when empty. A launch that fails shows Windows' own message
    // first, so tests of that path put a call here that fails as Windows does.
    ShellCall shell_execute = nullptr;
    // The lock of the installer's folder, given the folder's handle; paths::lock_folder when
    // empty. Under Wine a lock keeps no one out and cannot fail, so tests of what follows a
    // refused lock put one here.
    std::function<core::Result<paths::FolderAccess>(void* folder)> lock_folder;
    // How long the worker may take to confirm the offer.
    std::chrono::milliseconds confirm_limit = std::chrono::seconds(240);
};

// The thread body, started by the update button with the ready installer; returns nothing and
// throws nothing (an unexpected failure takes the error exit).
void start(Ready ready, engine::Shared& shared, std::function<std::string()> download_page, const Hooks& hooks = {});

// Starts the checked installer with "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART", hands the held
// handle to HELD and waits for the installer. When the installer refuses (exit code 1 or 2)
// the notes of this attempt are removed. Fails with "the installer did not start" (the Windows
// error as cause) after removing the notes and closing the held handle.
core::Status install_noting_refusal(const std::filesystem::path& checked, void* held,
                                    const std::filesystem::path& notes_dir, ShellCall shell_execute = nullptr);

}  // namespace updater
