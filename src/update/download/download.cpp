// One run of the installer download.
#include "update/download/download.hpp"

#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "paths/files.hpp"
#include "update/download/hash_and_write.hpp"
#include "update/download/partial_file.hpp"
#include "updater/folder.hpp"

namespace update {
namespace {

core::Error because(core::Error cause, std::string message) { return std::move(cause).context(std::move(message)); }

std::uint64_t elapsed_ms(Instant start, Instant end) {
    const auto span = end - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

// "120 minutes" for a whole number of minutes from two on, else "{} seconds".
std::string span_text(std::chrono::seconds span) {
    const auto count = span.count();
    if (count >= 120 && count % 60 == 0) return fmt::format("{} minutes", count / 60);
    return fmt::format("{} seconds", count);
}

// Steps of the stream: every piece is counted and checked against the offered size and the
// time limit as it arrives, and a read that gives up at the time limit ends it with the limit's
// message. Pieces are gathered in a buffer that is hashed and written when it
// is full or the answer has ended: a secure connection hands over far less than the buffer per
// read, and hashing and writing each small piece on its own costs more than the transfer. The
// buffers take turns, so earlier ones are hashed and written while the next fills. Returns the
// count received.
core::Result<std::uint64_t> stream(Source& source, std::uint64_t bytes, Hasher& hasher, Sink& file,
                                   const DownloadTransport& transport, const Due& deadline) {
    std::vector<std::vector<std::uint8_t>> buffers(HashAndWrite::in_hand_limit + 1,
                                                   std::vector<std::uint8_t>(transfer_buffer_size, 0));
    std::size_t filling = 0;
    std::size_t held = 0;
    HashAndWrite consumer(hasher, file);
    // A failure of a buffer already handed over came first, so it is the one told.
    const auto fail = [&consumer](core::Error error) -> core::Result<std::uint64_t> {
        if (auto done = consumer.finish(); !done) return core::fail(std::move(done.error()));
        return core::fail(std::move(error));
    };
    const auto hand_over = [&]() -> core::Status {
        const std::span<const std::uint8_t> full(buffers[filling].data(), held);
        filling = (filling + 1) % buffers.size();
        held = 0;
        return consumer.hand(full);
    };
    std::uint64_t total = 0;
    for (;;) {
        std::vector<std::uint8_t>& buffer = buffers[filling];
        const std::span<std::uint8_t> space(buffer.data() + held, buffer.size() - held);
        auto count = source.read(space);
        const bool late = transport.now() >= deadline.at;
        if (!count) return fail(late ? core::Error(deadline.late) : because(std::move(count.error()), "the download broke off"));
        if (*count == 0) {
            if (held > 0) {
                if (auto handed = hand_over(); !handed) return core::fail(std::move(handed.error()));
            }
            if (auto done = consumer.finish(); !done) return core::fail(std::move(done.error()));
            return total;
        }
        const std::size_t piece = std::min<std::size_t>(*count, space.size());
        total = piece > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                          : total + piece;
        if (total > bytes) return fail(core::Error("the download is larger than expected"));
        if (late) return fail(core::Error(deadline.late));
        held += piece;
        if (held == buffer.size()) {
            if (auto handed = hand_over(); !handed) return core::fail(std::move(handed.error()));
        }
    }
}

core::Status fetch_into(Sink& file, std::string_view url, std::string_view sha256, std::uint64_t bytes,
                        const std::filesystem::path& partial, const std::filesystem::path& installer,
                        const DownloadTransport& transport) {
    auto hasher = transport.hasher();
    if (!hasher) return core::fail(std::move(hasher.error()));
    // Both limits count from here, before the connection: a server that holds the handshake or
    // the headers is bounded too.
    const Instant start = transport.now();
    const Due answer{start + transport.limits.answer,
                     fmt::format("the server took longer than {} to answer", span_text(transport.limits.answer))};
    const Due transfer{start + transport.limits.transfer,
                       fmt::format("the download took longer than {}", span_text(transport.limits.transfer))};
    std::uint64_t total = 0;
    {
        auto source = transport.open(url, answer, transfer);
        if (!source) return core::fail(std::move(source.error()));
        auto streamed = stream(**source, bytes, **hasher, file, transport, transfer);
        if (!streamed) return core::fail(std::move(streamed.error()));
        total = *streamed;
    }  // the request, connection and session close here, before the file is judged
    if (auto flushed = file.flush(); !flushed) {
        return core::fail(because(std::move(flushed.error()), "could not write the download"));
    }
    file.close();
    if (total != bytes) return core::fail(fmt::format("the download is {} bytes, not the {} expected", total, bytes));
    auto digest = (*hasher)->finish();
    if (!digest) return core::fail(std::move(digest.error()));
    if (*digest != sha256) return core::fail("the download does not match its SHA-256");
    if (partial == installer) return {};  // written in place
    if (auto kept = paths::replace_file(partial, installer); !kept) {
        return core::fail(because(std::move(kept.error()), "could not keep the download"));
    }
    return {};
}

// Whether the installer is the only entry of its folder.
bool holds_only(const std::filesystem::path& installer) {
    const auto entries = paths::list_folder_itself(installer.parent_path());
    return entries && entries->size() == 1 && entries->front().kind == paths::EntryKind::file &&
           entries->front().name == core::path_text(installer.filename());
}

// Whether the offer still names this installer (url and size are not compared).
bool still_wanted(engine::Shared& shared, const updater::Ready& record) {
    auto offer = shared.offer.lock();
    return offer->has_value() && (*offer)->version == record.version && (*offer)->installer.has_value() &&
           (*offer)->installer->sha256 == record.sha256;
}

}  // namespace

std::filesystem::path installer_path(const std::filesystem::path& folder, std::string_view version) {
    return folder / core::path_from(fmt::format("Pixelshroud-Setup-{}.exe", version));
}

std::filesystem::path partial_path(const std::filesystem::path& installer) {
    return std::filesystem::path(installer).replace_extension(".part");
}

core::Status fetch(std::string_view url, std::string_view sha256, std::uint64_t bytes,
                   const std::filesystem::path& partial, const std::filesystem::path& installer,
                   const DownloadTransport& transport, const std::function<core::Status()>& made) {
    auto file = transport.create(partial);
    if (!file) return core::fail(because(std::move(file.error()), "could not create the download file"));
    core::Status fetched = made ? made() : core::Status();
    if (fetched) fetched = fetch_into(**file, url, sha256, bytes, partial, installer, transport);
    if (!fetched) {
        (*file)->close();
        (void)paths::remove_file(partial);
    }
    return fetched;
}

core::Result<std::unique_ptr<Sink>> create_partial_file(const std::filesystem::path& path) {
    auto file = PartialFile::create(path);
    if (!file) return core::fail(std::move(file.error()));
    return std::unique_ptr<Sink>(std::make_unique<PartialFile>(std::move(*file)));
}

std::optional<std::uint64_t> space_available(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (error) return std::nullopt;
    return space.available;
}

nlohmann::json with_error(nlohmann::json record, const std::optional<core::Error>& error) {
    if (error && record.is_object()) record["error"] = error->text();
    return record;
}

std::optional<Instant> download(const DownloadTask& task, const DownloadParts& parts) {
    const DownloadTransport& transport = parts.transport;
    const Instant start = transport.now();
    updater::Ready record{task.version, {}, task.installer.url, task.installer.sha256, task.installer.bytes};
    engine::Shared& shared = *task.shared;

    nlohmann::json outcome = nlohmann::json::object();
    std::optional<core::Error> error;
    bool publish = false;

    // Already here: this version's installer alone in a folder this process made for it and
    // still holds. A copy in any other folder, whatever its name, beside anything else, or
    // failing its check, goes with its folder; the download replaces it.
    for (const std::filesystem::path& present : updater::installers_of(parts.folder, task.version)) {
        record.path = present;
        if (updater::made_here(present.parent_path()) && holds_only(present) && parts.verify(record)) {
            publish = true;
            break;
        }
        updater::release_update_folder(present.parent_path());
        (void)paths::remove_tree(present.parent_path());
    }

    if (publish) {
        outcome["outcome"] = "already_here";
    } else if (auto folder = paths::create_folders(parts.folder); !folder) {
        error = because(std::move(folder.error()), "could not create the updates folder");
    } else if (auto room = transport.free_space(parts.folder);
               room && *room < task.installer.bytes + spare_space) {
        // Checked before the transfer, so a full disk is not filled again after every back-off.
        outcome = {{"outcome", "failed"}, {"ms", elapsed_ms(start, transport.now())}};
        error = core::Error(fmt::format("{} bytes free where {} are needed", *room,
                                        task.installer.bytes + spare_space))
                    .context("not enough disk space");
    } else if (auto own = updater::create_update_folder(parts.folder); !own) {
        // Each download gets a fresh folder that nothing else can know or write into.
        error = because(std::move(own.error()), "could not create the updates folder");
    } else {
        record.path = installer_path(*own, task.version);
        shared.downloading = true;
        shared.changed();
        // The download is written into the installer file itself: once it exists, adding files
        // and folders is taken away from its folder before a byte arrives, so nothing can be put
        // beside it, and no rename into the folder could be made either.
        const auto seal = [&]() -> core::Status {
            if (auto sealed = updater::seal_update_folder(*own); !sealed) {
                return core::fail(because(std::move(sealed.error()), "could not lock the download's folder"));
            }
            return {};
        };
        if (auto fetched = fetch(task.installer.url, task.installer.sha256, task.installer.bytes, record.path,
                                 record.path, transport, seal);
            !fetched) {
            (void)updater::remove_update_folder(*own);
            outcome = {{"outcome", "failed"}, {"ms", elapsed_ms(start, transport.now())}};
            error = std::move(fetched.error());
        } else if (auto verified = parts.verify(record); !verified) {
            (void)paths::remove_file(record.path);
            (void)updater::remove_update_folder(*own);
            outcome = {{"outcome", "rejected"}, {"ms", elapsed_ms(start, transport.now())}};
            error = std::move(verified.error());
        } else {
            outcome = {{"outcome", "ready"}, {"ms", elapsed_ms(start, transport.now())}, {"mb", task.installer.bytes / 1'000'000}};
            publish = true;
        }
    }

    if (publish) {
        if (still_wanted(shared, record)) {
            shared.ready.set(record);
            shared.changed();
        } else if (outcome["outcome"] == "ready") {
            outcome["outcome"] = "superseded";
        }
    }

    task.last_download->set(with_error(std::move(outcome), error));

    std::optional<Instant> result;
    if (error) result = transport.now();
    shared.downloading = false;
    shared.download_active = false;
    shared.changed();
    return result;
}

}  // namespace update
