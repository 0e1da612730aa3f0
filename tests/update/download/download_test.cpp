// One run of the installer download over a scripted transport: the outcome record, the
// partial and installer files, the ready installer, the flags and the result, for every way a
// run can end.
#include "update/download/download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bounded.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"
#include "updater/folder.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// A stand-in digest: FNV-1a, as 64 hexadecimal digits. The run only compares texts.
std::string digest_of(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    // Four groups of 16 digits give the 64 that a SHA-256 text has. The tests use this same
    // function for the offered hash and the computed one, so the two agree exactly when the bytes
    // do.
    return fmt::format("{:016x}{:016x}{:016x}{:016x}", h, h ^ 1, h ^ 2, h ^ 3);
}

// Collects all bytes and digests them only in finish(), so the result depends on their order and
// content but not on how the run cuts them into buffers.
class FakeHasher final : public update::Hasher {
  public:
    core::Status update(std::span<const std::uint8_t> bytes) override {
        seen_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    core::Result<std::string> finish() override { return digest_of(seen_); }

  private:
    std::string seen_;
};

// The script of one transfer, and what the run showed while it went on.
struct Script {
    std::string served;
    // With 7 bytes a read, the 34 bytes of the usual content arrive as 7, 7, 7, 7 and 6, and then
    // a read of 0 bytes marks the end.
    std::size_t piece = 7;
    std::optional<std::string> open_error;
    // Counts the reads that went through before it: 2 means two pieces arrive and the third read
    // fails.
    std::optional<std::size_t> fail_read;  // the read that fails, counting from 0
    std::chrono::seconds jump{0};          // the clock moves on by this after each read
    // The run's whole sense of time. It moves only by jump or when a test sets it, which is why
    // most records carry exactly 0 ms.
    std::chrono::seconds now{0};

    std::optional<std::size_t> fail_write;  // the write of the partial file that fails, from 0
    // Left empty, the free space is unknown, and the run goes ahead without a limit.
    std::optional<std::uint64_t> room;      // free space on the updates folder's volume
    std::vector<std::string> file_calls;    // what the run did to the partial file, in order

    int opens = 0;
    std::vector<update::Due> dues;  // what the transport was given: the answer's, the transfer's
    bool downloading_seen = false;
    bool sealed_seen = false;  // the installer file existed in its sealed folder at the first read
};

// The partial file on the system's calls, with its calls recorded and a write that can fail as
// one on a full disk does.
class RecordingSink final : public update::Sink {
  public:
    // Wraps a real partial file, so the bytes do reach the disk and the tests can read them back.
    // The installer path is only used to tell whether a flush came after the rename; it is empty
    // when the file is written under its final name.
    RecordingSink(std::unique_ptr<update::Sink> file, Script& script, fs::path installer)
        : file_(std::move(file)), script_(script), installer_(std::move(installer)) {}
    core::Status write(std::span<const std::uint8_t> bytes) override {
        script_.file_calls.push_back("write");
        // The count advances only while fail_write is set, because the condition stops at its
        // first half otherwise. A failing write never reaches the real file.
        if (script_.fail_write && writes_++ == *script_.fail_write) return core::fail(core::Error("the disk is full"));
        return file_->write(bytes);
    }
    core::Status flush() override {
        // An empty installer path does not exist, so a file written in place is recorded as a
        // plain flush. Where there is a rename, a flush that came too late is recorded under a
        // different text and fails the comparison.
        script_.file_calls.push_back(fs::exists(installer_) ? "flush after rename" : "flush");
        return file_->flush();
    }
    void close() override {
        script_.file_calls.push_back("close");
        file_->close();
    }

  private:
    std::unique_ptr<update::Sink> file_;
    Script& script_;
    fs::path installer_;
    std::size_t writes_ = 0;
};

// Serves the scripted bytes in pieces. The callback runs first in each read, including one that
// fails and the last one that returns nothing, so a test can look at the run's state while the
// transfer is under way.
class FakeSource final : public update::Source {
  public:
    FakeSource(Script& script, std::function<void()> during) : script_(script), during_(std::move(during)) {}
    core::Result<std::uint32_t> read(std::span<std::uint8_t> buffer) override {
        during_();
        // The clock moves before the failure is decided, so a read that fails has also used up its
        // time. The case of a read given up at the limit depends on this order.
        script_.now += script_.jump;
        if (script_.fail_read && reads_ == *script_.fail_read) return core::fail(core::Error("reset by peer"));
        ++reads_;
        // The smallest of the buffer, the piece and what is left. Once everything has been given
        // the result is 0, which the run takes as the end of the data.
        const std::size_t count = std::min({buffer.size(), script_.piece, script_.served.size() - given_});
        std::copy_n(script_.served.begin() + static_cast<std::ptrdiff_t>(given_), count, buffer.begin());
        given_ += count;
        return static_cast<std::uint32_t>(count);
    }

  private:
    Script& script_;
    std::function<void()> during_;
    std::size_t reads_ = 0;
    std::size_t given_ = 0;
};

const std::string content = "the installer's bytes, all of them";

class Download : public testing::Test {
  protected:
    // The shared offer names the same version, address, hash and size as task(), so by default a
    // finished download still matches the offer and is published. Tests that want a mismatch
    // change one of the two.
    Download() {
        shared_ = std::make_shared<engine::Shared>(settings::Settings{}, dir_ / "models");
        shared_->on_change.set([this] { ++changes_; });
        shared_->offer.set(update::Available{"1.0.13", "notes", "https://example.test/download",
                                              update::Installer{url_, digest_of(content), content.size()}});
        script_.served = content;
    }

    update::DownloadTask task() const {
        return {"1.0.13", {url_, digest_of(content), content.size()}, shared_, last_};
    }

    // The functions hold this fixture and read script_ when called, so a test may change the
    // script after taking the parts. The folder is copied at once: a test that changes folder_
    // must do so before this call.
    update::DownloadParts parts() {
        update::DownloadParts parts;
        parts.folder = folder_;
        parts.transport.now = [this] { return update::Instant{} + script_.now; };
        parts.transport.hasher = []() -> core::Result<std::unique_ptr<update::Hasher>> {
            return std::unique_ptr<update::Hasher>(std::make_unique<FakeHasher>());
        };
        parts.transport.open = [this](std::string_view url, const update::Due& answer,
                                      const update::Due& transfer) -> core::Result<std::unique_ptr<update::Source>> {
            ++script_.opens;
            // Noted before a scripted error is returned, so opens and dues also tell of
            // connections that failed.
            script_.dues = {answer, transfer};
            EXPECT_EQ(url, url_);
            if (script_.open_error) return core::fail(*script_.open_error);
            return std::unique_ptr<update::Source>(std::make_unique<FakeSource>(script_, [this] {
                // Looks at the shared flags and the disk from inside the transfer. It runs at each
                // read, and the values of the last read are the ones a test sees.
                script_.downloading_seen = shared_->downloading && shared_->download_active;
                const auto folders = update_folders();
                script_.sealed_seen = folders.size() == 1 && fs::exists(folders[0] / "Pixelshroud-Setup-1.0.13.exe") &&
                                      updater::is_sealed(folders[0]);
            }));
        };
        parts.transport.create = [this](const fs::path& path) -> core::Result<std::unique_ptr<update::Sink>> {
            auto file = update::create_partial_file(path);
            if (!file) return file;
            // A rename to the installer's name, where the file is not written in place.
            const fs::path renamed = path.extension() == ".part" ? fs::path(path).replace_extension(".exe") : fs::path();
            return std::unique_ptr<update::Sink>(std::make_unique<RecordingSink>(std::move(*file), script_, renamed));
        };
        parts.transport.free_space = [this](const fs::path&) { return script_.room; };
        // Records each installer it is asked about, refused ones too, so a test can tell how often
        // the check ran. The scripted results are used up from the front, and an empty list means
        // that the installer passes.
        parts.verify = [this](const updater::Ready& record) -> core::Status {
            verified_.push_back(record);
            const bool pass = verify_results_.empty() || verify_results_.front();
            if (!verify_results_.empty()) verify_results_.erase(verify_results_.begin());
            if (!pass) return core::fail("the installer is not signed");
            return {};
        };
        return parts;
    }

    std::optional<update::Instant> run() {
        // The flag is raised before the run, as the worker does before it starts a download.
        // Without this, expect_flags_cleared() could not show that the run itself lowers it.
        shared_->download_active = true;
        return update::download(task(), parts());
    }

    updater::Ready expected_record() const {
        // The path comes from installer(), so this record fits only while there is exactly one
        // update folder. With none or several it names a path that does not exist, and the
        // comparison fails.
        return {"1.0.13", installer(), url_, digest_of(content), content.size()};
    }

    // The update folders in the updates folder, and the installer in the only one (a path that
    // does not exist when there is not exactly one).
    std::vector<fs::path> update_folders() const {
        std::vector<fs::path> found;
        std::error_code error;
        // The form with an error code gives an empty list for a missing updates folder, which is
        // the state before the first run.
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            if (entry.is_directory() && updater::is_update_folder(entry.path().filename().string())) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
    fs::path installer() const {
        const auto folders = update_folders();
        return (folders.size() == 1 ? folders[0] : folder_ / "none") / "Pixelshroud-Setup-1.0.13.exe";
    }
    // An installer in a folder named like an update folder that another process made (an
    // earlier run of the program, or anything else).
    fs::path place(std::string_view bytes) const {
        // The name has the form of an update folder, so the run will look at it. It was not made
        // by the run, which is the only thing that tells it apart.
        const fs::path path = folder_ / "00112233445566778899aabbccddeeff" / "Pixelshroud-Setup-1.0.13.exe";
        fs::create_directories(path.parent_path());
        write_file(path, bytes);
        return path;
    }

    void expect_flags_cleared() const {
        EXPECT_FALSE(shared_->downloading);
        EXPECT_FALSE(shared_->download_active);
    }

    // The update folders the runs made stay held; let them go, so the test's folder can go.
    void TearDown() override {
        std::error_code error;
        // Tries all entries, whether or not they are update folders. It has to happen here,
        // because the members, and with them the temporary folder, are destroyed only after
        // TearDown().
        for (const auto& entry : fs::directory_iterator(folder_, error)) updater::release_update_folder(entry.path());
    }
    TempDir dir_;
    fs::path folder_ = dir_ / "updates";
    fs::path installer_ = folder_ / "Pixelshroud-Setup-1.0.13.exe";  // where the transfer alone keeps its file
    std::string url_ = "https://example.test/Pixelshroud-Setup-1.0.13.exe";
    std::shared_ptr<engine::Shared> shared_;
    std::shared_ptr<update::LastDownload> last_ = std::make_shared<update::LastDownload>();
    std::atomic<int> changes_{0};
    Script script_;
    // One answer for each call of verify, in order; once they are used up, installers pass.
    std::vector<bool> verify_results_;
    std::vector<updater::Ready> verified_;
};

TEST_F(Download, AFinishedInstallerIsKeptUnderItsNameVerifiedAndPublished) {
    auto result = run();
    EXPECT_FALSE(result.has_value());
    // The clock stands still, so the time is 0 ms, and 34 bytes come to 0 whole megabytes.
    EXPECT_EQ(last_->get().value(), (nlohmann::json{{"outcome", "ready"}, {"ms", 0}, {"mb", 0}}));
    EXPECT_EQ(read_file(installer()), content);
    EXPECT_TRUE(script_.sealed_seen) << "nothing can be added beside the installer file before a byte arrives";
    EXPECT_TRUE(script_.downloading_seen);
    ASSERT_EQ(verified_.size(), 1u);
    EXPECT_EQ(verified_[0], expected_record());
    EXPECT_EQ(shared_->ready.get(), expected_record());
    expect_flags_cleared();
    EXPECT_GE(changes_, 3);  // downloading set, ready published, flags cleared
}

TEST_F(Download, TheLimitsCountFromBeforeTheConnection) {
    // Starting at 100 s rather than 0 shows that the limits are counted from the start of the run:
    // 100 + 60 = 160 for the answer and 100 + 7200 = 7300 for the transfer. Both count from the
    // same moment, so a slow answer uses up transfer time.
    script_.now = std::chrono::seconds(100);
    (void)run();
    ASSERT_EQ(script_.dues.size(), 2u);
    EXPECT_EQ(script_.dues[0].at, update::Instant{} + std::chrono::seconds(160));
    EXPECT_EQ(script_.dues[0].late, "the server took longer than 60 seconds to answer");
    EXPECT_EQ(script_.dues[1].at, update::Instant{} + std::chrono::seconds(7300));
    EXPECT_EQ(script_.dues[1].late, "the download took longer than 120 minutes");
}

TEST_F(Download, TheFileIsFlushedToTheDiskBeforeItIsKept) {
    EXPECT_FALSE(run().has_value());
    // The five small pieces are gathered in one buffer, hence a single write. Flush has to come
    // before close, as afterwards there is no open file left to flush.
    EXPECT_EQ(script_.file_calls, (std::vector<std::string>{"write", "flush", "close"}));
    EXPECT_EQ(read_file(installer()), content);
}

TEST_F(Download, AWriteThatFindsTheDiskFullFailsAndLeavesNoPartialFile) {
    // The very first write fails, after the folder and the file have been made, so both must be
    // cleaned up again.
    script_.fail_write = 0;
    auto result = run();
    ASSERT_TRUE(result.has_value()) << "a failure time for the back-off";
    EXPECT_EQ(last_->get().value(),
              (nlohmann::json{{"outcome", "failed"}, {"ms", 0}, {"error", "could not write the download: the disk is full"}}));
    EXPECT_TRUE(update_folders().empty()) << "neither the partial file nor its folder stays";
    expect_flags_cleared();
}

TEST_F(Download, StartsOnlyWithRoomForTheFileAndSixtyFourMebibytesMore) {
    // 64 MiB are 67108864 bytes, and with the 34 of the content the run needs 67108898. One byte
    // less is refused, and exactly that much is enough.
    const std::uint64_t needed = content.size() + (64ull << 20);
    script_.room = needed - 1;
    auto result = run();
    ASSERT_TRUE(result.has_value()) << "a failure time for the back-off";
    // The space is checked before anything else is spent: no connection is opened and no file is
    // written.
    EXPECT_EQ(script_.opens, 0);
    EXPECT_TRUE(script_.file_calls.empty());
    EXPECT_EQ(last_->get().value(),
              (nlohmann::json{{"outcome", "failed"}, {"ms", 0}, {"error", "not enough disk space: 67108897 bytes free where 67108898 are needed"}}));
    expect_flags_cleared();

    script_.room = needed;
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(last_->get().value()["outcome"], "ready");
}

TEST_F(Download, AFileOfManyBuffersArrivesWholeInUnevenPieces) {
    // Pieces that fill the buffer unevenly, several whole buffers and a short tail.
    std::string big;
    // The pattern repeats after 251 bytes, which does not line up with a power of two, so a buffer
    // that was lost, doubled or swapped would change the content. The length is three full buffers
    // and a tail of 1001 bytes.
    for (std::size_t i = 0; i < 3 * update::transfer_buffer_size + 1001; ++i) big += static_cast<char>(i % 251);
    script_.served = big;
    script_.piece = 5000;
    // fetch() is called directly here, so the test makes the folder that a whole run would make
    // for itself.
    fs::create_directories(folder_);
    const auto fetched = update::fetch(url_, digest_of(big), big.size(), folder_ / "Pixelshroud-Setup-1.0.13.part",
                                       installer_, parts().transport);
    ASSERT_TRUE(fetched) << fetched.error().text();
    // Compares inside EXPECT_TRUE, so a failure does not print both contents in full.
    EXPECT_TRUE(read_file(installer_) == big);
}

TEST_F(Download, ABufferIsHashedAndWrittenWhileTheNextOneIsRead) {
    // The hash of the first buffer waits for the read of the second: were they one after the
    // other, it would wait in vain.
    std::string two;
    for (std::size_t i = 0; i < 2 * update::transfer_buffer_size; ++i) two += static_cast<char>(i % 251);
    script_.served = two;
    // A piece as large as the buffer makes one read fill one buffer, so the number of reads equals
    // the number of the buffer being filled.
    script_.piece = update::transfer_buffer_size;
    std::atomic<int> reads{0};
    std::atomic<bool> overlapped{false};
    class WaitingHasher final : public update::Hasher {
      public:
        WaitingHasher(std::atomic<int>& reads, std::atomic<bool>& overlapped) : reads_(reads), overlapped_(overlapped) {}
        core::Status update(std::span<const std::uint8_t> bytes) override {
            // Only the first buffer waits, since seen_ is still empty then. The wait is bounded: a
            // transfer that read and hashed in turn would leave overlapped false and fail the
            // test, not hang it.
            if (seen_.empty()) overlapped_ = testing_support::eventually([&] { return reads_ >= 2; });
            seen_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return {};
        }
        core::Result<std::string> finish() override { return digest_of(seen_); }

      private:
        std::atomic<int>& reads_;
        std::atomic<bool>& overlapped_;
        std::string seen_;
    };
    auto transport = parts().transport;
    transport.hasher = [&]() -> core::Result<std::unique_ptr<update::Hasher>> {
        return std::unique_ptr<update::Hasher>(std::make_unique<WaitingHasher>(reads, overlapped));
    };
    transport.open = [&](std::string_view, const update::Due&, const update::Due&)
        -> core::Result<std::unique_ptr<update::Source>> {
        // Counts a read when it begins and not when it returns, so the hasher is let go as soon as
        // the second read is under way.
        return std::unique_ptr<update::Source>(std::make_unique<FakeSource>(script_, [&] { ++reads; }));
    };
    fs::create_directories(folder_);
    const auto fetched = update::fetch(url_, digest_of(two), two.size(), folder_ / "Pixelshroud-Setup-1.0.13.part",
                                       installer_, transport);
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_TRUE(overlapped) << "the first buffer was hashed before the next read began";
    EXPECT_TRUE(read_file(installer_) == two);
}

TEST_F(Download, AHashFailureOnALaterBufferEndsTheTransferAndRemovesThePartialFile) {
    // Three buffers put the failure in the middle: one has already been hashed, and another is
    // still to come when the second call fails.
    script_.served = std::string(3 * update::transfer_buffer_size, 'x');
    script_.piece = update::transfer_buffer_size;
    class FailingHasher final : public update::Hasher {
      public:
        core::Status update(std::span<const std::uint8_t>) override {
            if (++calls_ == 2) return core::fail("the hash broke");
            return {};
        }
        // Returns the very text that the test passes as the expected hash. The final comparison
        // would therefore succeed, and only the failed update can end the transfer.
        core::Result<std::string> finish() override { return std::string(64, '0'); }

      private:
        int calls_ = 0;
    };
    auto transport = parts().transport;
    transport.hasher = []() -> core::Result<std::unique_ptr<update::Hasher>> {
        return std::unique_ptr<update::Hasher>(std::make_unique<FailingHasher>());
    };
    fs::create_directories(folder_);
    const fs::path partial = folder_ / "Pixelshroud-Setup-1.0.13.part";
    const auto fetched = update::fetch(url_, std::string(64, '0'), script_.served.size(), partial, installer_, transport);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().text(), "the hash broke");
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(installer_));
}

// A buffer is written while the next is read, so two faults can turn up at nearly the same time.
// The one that belongs to the earlier bytes must be reported, so that the message does not depend
// on which thread was faster.
TEST_F(Download, AFailureOfABufferInHandIsToldBeforeWhatTheReadsFoundAfterIt) {
    // The first whole buffer's write fails while the reads go on to a fault of their own.
    const struct {
        const char* name;
        std::size_t served;                 // bytes served, in whole buffers
        std::uint64_t offered;              // the size the offer names
        // In the first row the read with index 1 breaks while buffer 0 is being written. In the
        // second row both reads work, but two buffers arrive where the offer names one.
        std::optional<std::size_t> fail_read;
    } cases[] = {
        {"then_the_connection_breaks", 2, 2, 1},
        {"then_more_than_offered_arrives", 2, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new script clears the recorded calls and settings of the row before, and the folder is
        // emptied below for the same reason.
        script_ = Script{};
        script_.served = std::string(c.served * update::transfer_buffer_size, 'z');
        script_.piece = update::transfer_buffer_size;
        script_.fail_read = c.fail_read;
        script_.fail_write = 0;
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const auto fetched = update::fetch(url_, digest_of(script_.served), c.offered * update::transfer_buffer_size,
                                           folder_ / "Pixelshroud-Setup-1.0.13.part", installer_, parts().transport);
        ASSERT_FALSE(fetched) << c.name;
        EXPECT_EQ(fetched.error().text(), "could not write the download: the disk is full") << c.name;
    }
}

TEST_F(Download, WhatTheHashThrowsReachesTheDownloadThreadsGuard) {
    script_.served = std::string(update::transfer_buffer_size, 'z');
    script_.piece = update::transfer_buffer_size;
    class ThrowingHasher final : public update::Hasher {
      public:
        // Hashing overlaps with reading, so the exception may arise away from the calling thread.
        // fetch() has to carry it back to its caller, where a guard can catch it; left to escape
        // from a thread of its own, it would end the program.
        core::Status update(std::span<const std::uint8_t>) override { throw std::runtime_error("out of memory"); }
        core::Result<std::string> finish() override { return std::string(64, '0'); }
    };
    auto transport = parts().transport;
    transport.hasher = []() -> core::Result<std::unique_ptr<update::Hasher>> {
        return std::unique_ptr<update::Hasher>(std::make_unique<ThrowingHasher>());
    };
    fs::create_directories(folder_);
    const fs::path partial = folder_ / "Pixelshroud-Setup-1.0.13.part";
    EXPECT_THROW((void)update::fetch(url_, std::string(64, '0'), script_.served.size(), partial, installer_, transport),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(installer_));
}

TEST_F(Download, AnInstallerAlreadyThereThatPassesIsPublishedWithoutARequest) {
    ASSERT_FALSE(run().has_value());
    const fs::path present = shared_->ready.get()->path;
    // Cleared so that the second run has to publish the installer again; otherwise the record of
    // the first run would satisfy the checks below.
    shared_->ready.set(std::nullopt);
    EXPECT_FALSE(run().has_value());
    // Still the one connection of the first run. The record of the second has neither a time nor a
    // size, as nothing was transferred.
    EXPECT_EQ(script_.opens, 1);
    EXPECT_EQ(last_->get().value(), (nlohmann::json{{"outcome", "already_here"}}));
    EXPECT_EQ(shared_->ready.get()->path, present);
    EXPECT_EQ(shared_->ready.get(), expected_record());
    expect_flags_cleared();
}

TEST_F(Download, AnInstallerAlreadyThereThatFailsIsDownloadedAgainAndReplaced) {
    ASSERT_FALSE(run().has_value());
    const fs::path present = shared_->ready.get()->path;
    write_file(present, "an older, broken copy");
    shared_->ready.set(std::nullopt);
    // The first result is for the broken copy already there, the second for the fresh download.
    // The overwritten bytes alone would not make this verify fail, as it never reads the file.
    verify_results_ = {false, true};
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(script_.opens, 2);
    EXPECT_FALSE(fs::exists(present.parent_path())) << "the broken copy goes with its folder";
    EXPECT_EQ(read_file(installer()), content);
    EXPECT_EQ(last_->get().value()["outcome"], "ready");
}

TEST_F(Download, AnInstallerInAFolderOfAnothersMakingOrBesideSomethingElseIsNotTaken) {
    // A folder named like the download's own that another process made, holding the very
    // installer offered: its maker may have kept a way to put something beside it later.
    const fs::path foreign = place(content);
    ASSERT_FALSE(run().has_value());
    EXPECT_EQ(script_.opens, 1);
    EXPECT_FALSE(fs::exists(foreign.parent_path()));
    // The download's own folder, with something put beside its installer.
    const fs::path own = shared_->ready.get()->path;
    // The installer itself stays as it was. The extra file beside it is enough to give up the
    // folder, since a program may load a library that lies next to it.
    write_file(own.parent_path() / "version.dll", "MZ");
    shared_->ready.set(std::nullopt);
    verified_.clear();

    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(script_.opens, 2);
    EXPECT_EQ(last_->get().value()["outcome"], "ready");
    EXPECT_FALSE(fs::exists(own.parent_path()));
    // The list was cleared before the second run, so a single entry means the installer in the
    // spoiled folder was passed over without even being verified.
    ASSERT_EQ(verified_.size(), 1u) << "only the fresh download is checked";
    EXPECT_EQ(read_file(installer()), content);
}

TEST_F(Download, ALinkNamedLikeAnUpdateFolderIsNeitherTakenNorFollowed) {
    // Whatever a link leads to is not the download's own folder, even when it holds the very
    // installer offered.
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    write_file(elsewhere / "Pixelshroud-Setup-1.0.13.exe", content);
    fs::create_directories(folder_);
    // Making links can need rights that the test account does not have, and then there is nothing
    // to test.
    if (!testing_support::make_link(folder_ / "00112233445566778899aabbccddeeff", elsewhere)) {
        GTEST_SKIP() << "this system makes no link";
    }
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(script_.opens, 1);
    EXPECT_EQ(last_->get().value()["outcome"], "ready");
    ASSERT_TRUE(shared_->ready.get());
    EXPECT_NE(shared_->ready.get()->path.parent_path().filename(), "00112233445566778899aabbccddeeff");
    // The target still holds its file, so any clearing up of the link did not reach through it.
    EXPECT_EQ(read_file(elsewhere / "Pixelshroud-Setup-1.0.13.exe"), content);
}

TEST_F(Download, EachDownloadGoesIntoAFreshFolderOfItsOwn) {
    // An installer lying loose in the updates folder, where anything could lie beside it, is
    // not taken as already here.
    fs::create_directories(folder_);
    // The file has the right name and bytes but lies outside an update folder, so the run must
    // still open a connection.
    write_file(folder_ / "Pixelshroud-Setup-1.0.13.exe", content);
    ASSERT_FALSE(run().has_value());
    EXPECT_EQ(script_.opens, 1);
    ASSERT_EQ(update_folders().size(), 1u);
    const fs::path first = update_folders()[0];
    EXPECT_EQ(shared_->ready.get()->path, first / "Pixelshroud-Setup-1.0.13.exe");
    std::vector<std::string> inside;
    for (const auto& entry : fs::directory_iterator(first)) inside.push_back(entry.path().filename().string());
    EXPECT_EQ(inside, std::vector<std::string>{"Pixelshroud-Setup-1.0.13.exe"});

    // A second download of the same version gets a folder of its own, never the first one.
    fs::remove(first / "Pixelshroud-Setup-1.0.13.exe");
    ASSERT_FALSE(run().has_value());
    EXPECT_EQ(script_.opens, 2);
    ASSERT_EQ(update_folders().size(), 2u);
    // Taken from the published record, because installer() gives no usable path while there are
    // two update folders.
    const fs::path second = shared_->ready.get()->path.parent_path();
    EXPECT_NE(second, first);
    EXPECT_TRUE(updater::is_update_folder(second.filename().string())) << second;
}

TEST_F(Download, ARefusedInstallerIsRemovedAndItsRefusalKept) {
    // The transfer itself succeeds and only the verification refuses. The record therefore says
    // rejected and not failed, but the run still returns a time, so the back-off applies to
    // refused installers as well.
    verify_results_ = {false};
    auto result = run();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(update_folders().empty()) << "the refused file goes with its folder";
    EXPECT_EQ(last_->get().value(), (nlohmann::json{{"outcome", "rejected"}, {"ms", 0}, {"error", "the installer is not signed"}}));
    EXPECT_FALSE(shared_->ready.get().has_value());
    expect_flags_cleared();
}

TEST_F(Download, AnOfferThatChangedMeanwhileLeavesTheFileUnpublished) {
    auto offer = shared_->offer.get();
    // Changes only the offer; the task made in run() still has the old hash. This is the state
    // after a check brought another installer while the download was going on.
    offer->installer->sha256 = std::string(64, 'a');
    shared_->offer.set(offer);
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(last_->get().value(), (nlohmann::json{{"outcome", "superseded"}, {"ms", 0}, {"mb", 0}}));
    // The download did its work, so there is no failure time and the file is kept. It is just not
    // published, as ready must match the offer shown now.
    EXPECT_TRUE(fs::exists(installer()));
    EXPECT_FALSE(shared_->ready.get().has_value());
}

TEST_F(Download, NoUpdatesFolderLeavesOnlyTheError) {
    // A regular file stands where a parent folder is needed, so creating the updates folder fails
    // on any system and for any account.
    write_file(dir_ / "blocker", "a file where the folder's parent should be");
    folder_ = dir_ / "blocker" / "updates";
    auto result = run();
    ASSERT_TRUE(result.has_value());
    const nlohmann::json record = last_->get().value();
    // The run ended before a transfer began, so the record has the error alone, without an outcome
    // or a time.
    ASSERT_EQ(record.size(), 1u) << record.dump();
    EXPECT_TRUE(record["error"].get<std::string>().starts_with("could not create the updates folder: ")) << record.dump();
    expect_flags_cleared();
}

struct FailCase {
    const char* name;
    std::string served;
    std::optional<std::string> open_error;
    std::optional<std::size_t> fail_read;
    std::chrono::seconds jump;
    bool wrong_sha;
    // The time on the record, which follows from jump and the number of reads made before the run
    // gave up.
    std::uint64_t ms;
    const char* error;  // the start of the record's error
};

// Uses the whole fixture again and adds a FailCase, so the cases differ only in the script and the
// offered hash.
class Fails : public Download, public testing::WithParamInterface<FailCase> {};

TEST_P(Fails, LeaveNoPartialFileNothingPublishedAndATime) {
    const FailCase& c = GetParam();
    script_.served = c.served;
    script_.open_error = c.open_error;
    script_.fail_read = c.fail_read;
    script_.jump = c.jump;
    update::DownloadTask offered = task();
    // Changes the task and not the served bytes, so the transfer runs to its end and fails only at
    // the comparison of the hashes.
    if (c.wrong_sha) offered.installer.sha256 = std::string(64, '0');
    shared_->download_active = true;
    auto result = update::download(offered, parts());
    ASSERT_TRUE(result.has_value());
    // The failure time is the clock at the end of the run and not at its start, so the back-off
    // counts from when the download gave up.
    EXPECT_EQ(*result, update::Instant{} + script_.now);
    const nlohmann::json record = last_->get().value();
    EXPECT_EQ(record["outcome"], "failed");
    EXPECT_EQ(record["ms"], c.ms);
    EXPECT_TRUE(record["error"].get<std::string>().starts_with(c.error)) << record.dump();
    EXPECT_EQ(record.size(), 3u);
    EXPECT_TRUE(update_folders().empty()) << "neither the partial file nor its folder stays";
    EXPECT_FALSE(shared_->ready.get().has_value());
    // A transfer that failed must not get as far as verification, which is meant for complete
    // files.
    EXPECT_TRUE(verified_.empty());
    expect_flags_cleared();
}

// The time cases follow from the 7200 s limit. With 3601 s a read, the first ends at 3601 and the
// second at 7202, over the limit, hence 7202000 ms. With 3600 s, the second read fails at exactly
// 7200, which already counts as the limit. In broke_off the clock stands still, so the same kind
// of read error is reported as a break.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fails,
    testing::Values(
        FailCase{"one_byte_more", content + "!", {}, {}, {}, false, 0, "the download is larger than expected"},
        FailCase{"ended_early", content.substr(0, 5), {}, {}, {}, false, 0,
                 "the download is 5 bytes, not the 34 expected"},
        FailCase{"wrong_sha256", content, {}, {}, {}, true, 0, "the download does not match its SHA-256"},
        FailCase{"status", content, "the download server answered 302", {}, {}, false, 0,
                 "the download server answered 302"},
        FailCase{"broke_off", content, {}, 2, {}, false, 0, "the download broke off: reset by peer"},
        FailCase{"took_too_long", content, {}, {}, std::chrono::seconds(3601), false, 7'202'000,
                 "the download took longer than 120 minutes"},
        // The transport's read gave up at the limit: the limit is the failure, not a break.
        FailCase{"read_given_up_at_the_limit", content, {}, 1, std::chrono::seconds(3600), false, 7'200'000,
                 "the download took longer than 120 minutes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WithError, SetsTheWholeChainOnObjectsOnly) {
    core::Error error("timed out");
    // A context goes in front of the text it is added to, so the chain reads from the outermost
    // step to the cause.
    error.context("the download broke off");
    EXPECT_EQ(update::with_error({{"outcome", "failed"}, {"error", "old"}}, error),
              (nlohmann::json{{"outcome", "failed"}, {"error", "the download broke off: timed out"}}));
    // An array has no place for an error key and comes back unchanged. Without an error, an object
    // is left as it is too, and no empty key is added.
    EXPECT_EQ(update::with_error(nlohmann::json::array({1}), error), nlohmann::json::array({1}));
    EXPECT_EQ(update::with_error({{"outcome", "ready"}}, std::nullopt), (nlohmann::json{{"outcome", "ready"}}));
}

}  // namespace
