// The Windows side of the updater thread: the hold, the path checks, the launch and the wait.
#include "updater/install/install.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "log/log.hpp"
#include "paths/folder_lock.hpp"
#include "update/offer/channel.hpp"
#include "update/records/command.hpp"
#include "updater/folder.hpp"
#include "updater/install/held_path.hpp"
#include "updater/notes.hpp"
#include "updater/verify/verify.hpp"

#include <objbase.h>
#include <shellapi.h>

namespace updater {
namespace {

constexpr const char* unreadable_place = "could not read where the installer is";

std::u16string units(std::wstring_view text) { return {text.begin(), text.end()}; }
std::wstring wide(std::u16string_view text) { return {text.begin(), text.end()}; }

// The held file's final path, checked so that the path used to start it opens the same file.
core::Result<std::filesystem::path> checked_path(HANDLE held) {
    std::vector<wchar_t> buffer(1024, L'\0');
    DWORD length = GetFinalPathNameByHandleW(held, buffer.data(), 1024, 0);
    if (length > 1024) {
        buffer.assign(length, L'\0');
        const DWORD size = length;
        length = GetFinalPathNameByHandleW(held, buffer.data(), size, 0);
        if (length >= size) length = 0;
    }
    if (length == 0 || length >= buffer.size()) return core::fail(unreadable_place);
    auto path = checked_final_path(units(std::wstring_view(buffer.data(), length)));
    if (!path) return core::fail(std::move(path.error()));

    const std::wstring text = wide(*path);
    std::vector<wchar_t> full(1024, L'\0');
    const DWORD full_length = GetFullPathNameW(text.c_str(), 1024, full.data(), nullptr);
    if (full_length == 0 || full_length >= 1024) return core::fail(unreadable_place);
    const std::wstring_view full_text(full.data(), full_length);
    if (!well_formed(units(full_text))) {
        return core::fail(core::Error("the path is not well-formed UTF-16").context(unreadable_place));
    }
    if (full_text != text) return core::fail("the installer's path would not open the held file");
    return std::filesystem::path(text);
}

// Whether the path opens the very file that is held: same volume, same file index. Between the
// checks and the launch, a folder above the held file could be renamed away and another file
// put in its place; the installer started must be the one that was checked.
bool opens_held_file(const std::filesystem::path& path, HANDLE held) {
    HANDLE other = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool read = GetFileInformationByHandle(held, &a) && GetFileInformationByHandle(other, &b);
    CloseHandle(other);
    return read && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// The number of the open file on its volume.
std::optional<std::uint64_t> file_index(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// A folder on the checked installer's path, held open without delete sharing so that it cannot
// be renamed or removed from before the last check until the installer ends.
struct HeldFolder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HeldFolder(const std::filesystem::path& folder, DWORD access)
        : handle(CreateFileW(folder.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder() {
        if (held()) CloseHandle(handle);
    }
    bool held() const { return handle != INVALID_HANDLE_VALUE; }
};

// Whether the held folder holds the held installer (that very file, by its number) and nothing
// else. Whatever lies beside an
// installer, a DLL above all, may be loaded by it once it runs elevated; the folder is the
// download's own, so anything else in it was put there by someone else. Read through the held
// handle, so the listing is of the very folder that is held.
bool holds_only(HANDLE folder, std::wstring_view installer, std::uint64_t installer_id) {
    alignas(FILE_ID_BOTH_DIR_INFO) std::array<std::byte, 16384> buffer{};
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    bool seen = false;
    while (GetFileInformationByHandleEx(folder, next, buffer.data(), static_cast<DWORD>(buffer.size()))) {
        next = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name == installer && static_cast<std::uint64_t>(entry->FileId.QuadPart) == installer_id) {
                seen = true;
            } else if (name != L"." && name != L"..") {
                return false;
            }
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    return GetLastError() == ERROR_NO_MORE_FILES && seen;
}

// The installer's folder locked for as long as this lives, then given its access list back.
class FolderLocked {
  public:
    FolderLocked(HANDLE folder, paths::FolderAccess before) : folder_(folder), before_(std::move(before)) {}
    FolderLocked(const FolderLocked&) = delete;
    FolderLocked& operator=(const FolderLocked&) = delete;
    ~FolderLocked() { (void)paths::unlock_folder(folder_, before_); }

  private:
    HANDLE folder_;
    paths::FolderAccess before_;
};

void remove_notes(const std::filesystem::path& notes_dir) {
    DeleteFileW((notes_dir / std::string(through_file)).c_str());
    DeleteFileW((notes_dir / std::string(attempt_file)).c_str());
}

}  // namespace

core::Status install_noting_refusal(const std::filesystem::path& checked, void* held,
                                    const std::filesystem::path& notes_dir, ShellCall shell_execute) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = checked.wstring();
    static_assert(sizeof(SHELLEXECUTEINFOW) == 112);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = L"/VERYSILENT /SUPPRESSMSGBOXES /NORESTART";
    info.nShow = SW_SHOWNORMAL;
    const BOOL started = shell_execute != nullptr ? shell_execute(&info) : ShellExecuteExW(&info);
    const DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!started) {
        CloseHandle(static_cast<HANDLE>(held));
        remove_notes(notes_dir);
        return core::fail(core::Error::windows("ShellExecuteExW", error).context("the installer did not start"));
    }
    {
        std::lock_guard lock(HELD.mutex);
        if (HELD.handle) CloseHandle(static_cast<HANDLE>(*HELD.handle));
        HELD.handle = held;
    }
    HANDLE process = info.hProcess;
    if (process != nullptr && process != INVALID_HANDLE_VALUE) {
        SETUP_RUNNING.store(true);
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        const bool read = GetExitCodeProcess(process, &code) != 0;
        CloseHandle(process);
        SETUP_RUNNING.store(false);
        // Exit codes 1 and 2 are the installer's ways of saying nothing was installed.
        if (read && (code == 1 || code == 2)) remove_notes(notes_dir);
    }
    return {};
}

void start(Ready ready, engine::Shared& shared, std::function<std::string()> download_page, const Hooks& hooks) {
    const auto open_download_page = [&] {
        if (!hooks.open_page) return;
        const std::string address = download_page ? download_page() : std::string();
        hooks.open_page(address,
                        fmt::format("{} couldn't open your browser. Open this address in it yourself:\n\n{}",
                                    "Pixelshroud", address));
    };
    // Forgets the ready installer when it is still the one this run started with, and offers
    // the download page instead.
    const auto error_exit = [&] {
        {
            auto slot = shared.ready.lock();
            if (*slot && **slot == ready) slot->reset();
        }
        open_download_page();
        shared.changed();
    };

    try {
        auto [reply, replies] = core::channel<update::Offer>();
        shared.worker_command(update::Confirm{ready.version, ready.sha256, std::move(reply)});
        update::Offer answer = update::Offer::Unconfirmed;
        const core::RecvStatus got = replies.recv_for(answer, hooks.confirm_limit);
        if (got == core::RecvStatus::received && answer == update::Offer::Withdrawn) {
            shared.changed();
            return;
        }
        if (got != core::RecvStatus::received || answer != update::Offer::Confirmed) {
            open_download_page();
            shared.changed();
            return;
        }

        const std::filesystem::path notes = hooks.notes_dir.empty() ? notes_dir() : hooks.notes_dir;
        const std::filesystem::path failure_note = notes / std::string(failure_file);

        HANDLE held = CreateFileW(ready.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) {
            note_failure(failure_note, ready.version, "not_held");
            return error_exit();
        }
        auto place = checked_path(held);
        if (!place) {
            note_failure(failure_note, ready.version, "path_refused");
            CloseHandle(held);
            return error_exit();
        }
        Ready checked = ready;
        checked.path = *place;
        // The installer's folder is the download's own, and the updates folder holds it. Both
        // stay held until the installer ends, so neither can be renamed away and another put in
        // its place under the same name.
        const std::filesystem::path own = checked.path.parent_path();
        if (!is_update_folder(core::path_text(own.filename()))) {
            note_failure(failure_note, ready.version, "path_refused");
            CloseHandle(held);
            return error_exit();
        }
        // Only from a folder this run made and still holds, compared by identity: any other
        // folder, whatever its name, may hold what its maker put there, and the installer is
        // fetched again into a fresh one.
        const auto made = held_update_folder(own);
        const HeldFolder updates(own.parent_path(), FILE_LIST_DIRECTORY);
        if (!made) {
            note_failure(failure_note, ready.version, "path_refused");
            CloseHandle(held);
            return error_exit();
        }
        HANDLE folder = static_cast<HANDLE>(made->handle());
        if (!updates.held()) {
            note_failure(failure_note, ready.version, "not_held");
            CloseHandle(held);
            return error_exit();
        }
        // Locked again before the last check, through the handle held since the folder was made:
        // no process of the user can add, replace or rename anything in it until the installer
        // has ended.
        auto before = hooks.lock_folder ? hooks.lock_folder(folder) : paths::lock_folder(folder);
        if (!before) {
            note_failure(failure_note, ready.version, "not_held");
            CloseHandle(held);
            return error_exit();
        }
        const FolderLocked locked(folder, std::move(*before));
        const core::Status verified = hooks.verify ? hooks.verify(checked) : verify(checked);
        if (!verified) {
            note_failure(failure_note, ready.version, "check_failed");
            CloseHandle(held);
            return error_exit();
        }

        const bool testers = hooks.testers ? hooks.testers() : update::channel() == update::Channel::Testers;
        if (testers) {
            if (auto written = write_through(notes / std::string(through_file), {ready.version, ready.sha256});
                !written) {
                logs::error("update.marker", written.error());
            }
        }
        write_attempt(notes / std::string(attempt_file), {ready.version, false});

        const auto installer_id = file_index(held);
        const auto folder_now = paths::folder_identity(own);
        if (!installer_id || !folder_now || *folder_now != made->id() || !opens_held_file(checked.path, held) ||
            !holds_only(folder, checked.path.filename().native(), *installer_id)) {
            remove_notes(notes);
            CloseHandle(held);
            note_failure(failure_note, ready.version, "path_refused");
            return error_exit();
        }
        if (!install_noting_refusal(checked.path, held, notes, hooks.shell_execute)) {
            note_failure(failure_note, ready.version, "setup_did_not_start");
            return error_exit();
        }
        shared.changed();
    } catch (...) {
        error_exit();
    }
}

}  // namespace updater
