// The installer download thread: fetches an offered installer into a fresh folder of its own
// inside the updates folder (updater::create_update_folder), writing the installer file itself
// in a folder to which nothing can be added once that file exists, proves it is the offered
// file, has it verified and publishes it as the ready installer, leaving one outcome record for
// the daily summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "engine/guarded.hpp"
#include "engine/shared.hpp"
#include "update/download/partial_file.hpp"
#include "update/records/available.hpp"
#include "updater/records/ready.hpp"

namespace update {

using Instant = std::chrono::steady_clock::time_point;

// The worker's slot for the last download's outcome record (empty before the first).
using LastDownload = engine::Guarded<std::optional<nlohmann::json>>;

// What the worker hands the thread: the offered version and installer, the shared state and
// the worker's outcome slot.
struct DownloadTask {
    std::string version;
    Installer installer;
    std::shared_ptr<engine::Shared> shared;
    std::shared_ptr<LastDownload> last_download;
};

// An opened GET whose answer has status 200; dropping it closes its handles.
class Source {
  public:
    virtual ~Source() = default;
    // One read of at most the buffer's size; 0 when the answer has ended. Fails with the
    // read's own error.
    virtual core::Result<std::uint32_t> read(std::span<std::uint8_t> buffer) = 0;
};

// SHA-256 fed piece by piece.
class Hasher {
  public:
    virtual ~Hasher() = default;
    virtual core::Status update(std::span<const std::uint8_t> bytes) = 0;
    // 64 lower-case hexadecimal digits.
    virtual core::Result<std::string> finish() = 0;
};

// The partial file on the system's own calls, created or truncated.
core::Result<std::unique_ptr<Sink>> create_partial_file(const std::filesystem::path& path);
// The bytes the current user may still write on the folder's volume; nothing when unknown.
std::optional<std::uint64_t> space_available(const std::filesystem::path& folder);

// How long a download may take, both counted from its start: its connection, TLS handshake
// and answer headers, and the whole transfer. A server that sends a byte now and then stays
// inside every time-out of the system's, so only these end it.
struct DownloadLimits {
    std::chrono::seconds answer{60};
    std::chrono::seconds transfer{7200};
};

// When a step of the download must have ended, and the message of its failure when it has not.
struct Due {
    Instant at;
    std::string late;
};

// What the transfer needs of the system; the Windows build's come from windows_transport().
struct DownloadTransport {
    // Cracks the address and runs the exchange up to a 200 status, giving up at `answer`; the
    // source's reads give up at `transfer`. Fails with the step's error, or the Due's message.
    std::function<core::Result<std::unique_ptr<Source>>(std::string_view url, const Due& answer, const Due& transfer)> open;
    std::function<core::Result<std::unique_ptr<Hasher>>()> hasher;
    std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<core::Result<std::unique_ptr<Sink>>(const std::filesystem::path&)> create = create_partial_file;
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space = space_available;
    DownloadLimits limits;
};

// A download starts only while its volume has room for the file and this much besides.
inline constexpr std::uint64_t spare_space = 64ull << 20;

// Everything one run uses besides its task.
struct DownloadParts {
    DownloadTransport transport;
    std::filesystem::path folder;  // the updates folder
    // updater::verify on a finished or already present installer.
    std::function<core::Status(const updater::Ready&)> verify;
};

inline constexpr std::size_t transfer_buffer_size = 65536;

// "Pixelshroud-Setup-{version}.exe" in the folder, and the partial file it downloads through
// (".exe" replaced by ".part").
std::filesystem::path installer_path(const std::filesystem::path& folder, std::string_view version);
std::filesystem::path partial_path(const std::filesystem::path& installer);

// Steps of the transfer alone: creates `partial`, runs `made` (when given) once it exists and
// before the transfer starts, streams the url into it, checks size and SHA-256 and renames it
// to `installer` (unless both are the same file, written in place). On any failure the file
// is gone and the error returned.
core::Status fetch(std::string_view url, std::string_view sha256, std::uint64_t bytes,
                   const std::filesystem::path& partial, const std::filesystem::path& installer,
                   const DownloadTransport& transport, const std::function<core::Status()>& made = {});

// Sets "error" of an object record to the error's whole chain ("message: cause: ..."),
// replacing an earlier one; anything else, or no error, comes back unchanged.
nlohmann::json with_error(nlohmann::json record, const std::optional<core::Error>& error);

// One run of the download thread, which the update worker starts after setting
// download_active. Returns the time it ended when it ended with an error (rejected, failed,
// or no updates folder), nothing otherwise. A failed or refused download leaves no folder
// behind. Clears both download flags.
std::optional<Instant> download(const DownloadTask& task, const DownloadParts& parts);

}  // namespace update
