// The diagnostic log: events.log and error.log in the log folder, written from any thread
// through `event` and `error`. Neither call fails, and each key is written at most once a run
// (except "worker.stats" and "app.summary"). Every line is stamped in UTC, scrubbed of
// personal data and rendered into a fixed sentence; raw error texts never reach a file.
//
// The namespace is `logs` rather than `log`, which would clash with the C library's log
// function.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "log_text/text.hpp"

namespace logs {

// A file at or past this size is rotated before the next line goes into it.
inline constexpr std::uint64_t full_size = 5242880;
// How many numbered files of each log rotation keeps.
inline constexpr std::size_t kept_rotations = 3;

// The lock that serialises appends, rotations and a trim's final step. A thread that already
// holds it passes straight through, so a failure reported from inside a write or a trim (the
// crash reporter) appends its line instead of waiting on itself forever.
class WriteLock {
  public:
    class Hold {
      public:
        explicit Hold(WriteLock& lock);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        friend class WriteLock;
        WriteLock* lock_;
        const Hold* below_;  // the hold this thread took before this one
        bool locked_ = false;
    };

    // True when the calling thread holds the lock.
    bool held_here() const;

  private:
    std::mutex mutex_;
};

// One log folder with its own once-per-run record. The process has one (`Log::process`),
// which the free functions below use; tests make their own over temporary folders.
class Log {
  public:
    explicit Log(std::uint64_t full_size = logs::full_size);
    explicit Log(std::filesystem::path dir, std::uint64_t full_size = logs::full_size);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // The process's log, never destroyed, so threads still running at exit may write.
    static Log& process();

    void set_dir(std::filesystem::path dir);
    std::optional<std::filesystem::path> dir() const;

    void event(std::string_view key, Json fields = Json::object());
    void error(std::string_view scope, std::string_view debug_text, std::optional<Json> fields);
    bool first_time(std::string_view kind, std::string_view key);
    void write(std::string_view file, std::string_view text);

    WriteLock& write_lock() { return write_lock_; }

  private:
    std::atomic<const std::filesystem::path*> dir_{nullptr};
    std::uint64_t full_size_;
    WriteLock write_lock_;
    std::mutex written_mutex_;
    std::set<std::string, std::less<>> written_;
    bool written_broken_ = false;  // the record failed mid-update: every key goes through
};

// The run's start in whole seconds since 1970; 0 until the start-up code records it.
inline std::atomic<std::uint64_t> RUN_START{0};

// Sets the log folder once; later calls change nothing. Until it is set, nothing is written.
void set_dir(std::filesystem::path dir);
// The log folder, when set.
std::optional<std::filesystem::path> dir();

// Writes one event line to events.log: the key's sentence from the cleaned fields.
void event(std::string_view key, Json fields = Json::object());
// Writes one error line to error.log: the scope's message and the codes of the error.
void error(std::string_view scope, const core::Error& err, std::optional<Json> fields = {});
// The same for a failure known only by its debug text (an unexpected internal failure).
void error(std::string_view scope, std::string_view debug_text, std::optional<Json> fields = {});

// The once-per-run gate: true the first time a (kind, key) pair is seen this run, and always
// for "worker.stats" and "app.summary".
bool first_time(std::string_view kind, std::string_view key);

// Appends one stamped line to the named file of the log folder, rotating the file first when
// it has reached 5 MiB.
void write(std::string_view file, std::string_view text);

// The line as it goes into a file: the stamp, two spaces, the text with every control
// character turned into a space, and a line feed.
std::string stamped_line(std::int64_t unix_seconds, std::string_view text);

// Renames a full log file to "{stem}.{n}.log" and deletes all but the newest three numbered
// files of that log. The caller holds the write lock.
void rotate_if_full(const std::filesystem::path& file, std::uint64_t full_size = logs::full_size);
// The number of a rotated file of the log with this stem ("events.17.log" -> 17), or nothing
// when the name is not one.
std::optional<core::u128> rotation_number(std::string_view name, std::string_view stem);
// A 128-bit count in decimal.
std::string decimal(core::u128 value);

// The trimming thread's body: trims the log folder now and then once a day. Returns only when
// the log folder is not set when it starts.
void keep_recent();
// "YYYY-MM-DD HH:MM:SS" of that many seconds since 1970, the form of a line's stamp.
std::string line_time(std::int64_t seconds);

}  // namespace logs
