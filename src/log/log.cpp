// The log's writer: the once-per-run gate, the stamped line, the write lock that lets its own
// holder through, and the process's one log behind the free functions.
#include "log/log.hpp"

#include <limits>
#include <utility>

#include "core/strings.hpp"
#include "paths/files.hpp"

namespace logs {
namespace {

// The holds the current thread has taken, innermost first.
thread_local const WriteLock::Hold* innermost_hold = nullptr;

// Only the key is compared, so these two pass the gate under whatever kind they come.
bool counts_every_time(std::string_view key) {
    return key == "worker.stats" || key == "app.summary";
}

}  // namespace

// Only a thread's outermost hold of a lock takes the mutex; a nested one just joins the thread's
// list, since locking a std::mutex twice on one thread is undefined.
WriteLock::Hold::Hold(WriteLock& lock) : lock_(&lock), below_(innermost_hold) {
    if (!lock.held_here()) {
        lock.mutex_.lock();
        locked_ = true;
    }
    // Joined only after the mutex is taken, so a lock that throws leaves the list as it was.
    innermost_hold = this;
}

// Holds must end on their own thread in the reverse of the order they began, as scoped locals do;
// otherwise the list would point at a dead hold.
WriteLock::Hold::~Hold() {
    innermost_hold = below_;
    if (locked_) lock_->mutex_.unlock();
}

// The list belongs to the calling thread, so walking it needs no lock. Each entry's lock is
// compared because a thread may hold the locks of several logs.
bool WriteLock::held_here() const {
    for (const Hold* hold = innermost_hold; hold != nullptr; hold = hold->below_) {
        if (hold->lock_ == this) return true;
    }
    return false;
}

Log::Log(std::uint64_t full_size) : full_size_(full_size) {}

Log::Log(std::filesystem::path dir, std::uint64_t full_size) : full_size_(full_size) {
    set_dir(std::move(dir));
}

Log::~Log() { delete dir_.load(std::memory_order_acquire); }

Log& Log::process() {
    static Log* const log = new Log();
    return *log;
}

void Log::set_dir(std::filesystem::path dir) {
    auto* fresh = new std::filesystem::path(std::move(dir));
    const std::filesystem::path* unset = nullptr;
    // The first folder wins and a later caller frees its own copy. The published path is not
    // replaced or freed before the destructor, so readers use the pointer without a lock.
    if (!dir_.compare_exchange_strong(unset, fresh, std::memory_order_acq_rel)) delete fresh;
}

std::optional<std::filesystem::path> Log::dir() const {
    if (const auto* dir = dir_.load(std::memory_order_acquire)) return *dir;
    return std::nullopt;
}

// The kind is part of the record: "event:x" and "error:x" each pass once. The mutex lets just one
// of several racing threads get true for a pair.
bool Log::first_time(std::string_view kind, std::string_view key) {
    if (counts_every_time(key)) return true;
    std::lock_guard lock(written_mutex_);
    // Once the record is broken, repeated lines are accepted rather than new ones lost.
    if (written_broken_) return true;
    try {
        return written_.insert(fmt::format("{}:{}", kind, key)).second;
    } catch (...) {
        // The record may be half-updated; from now on it cannot tell what was written.
        written_broken_ = true;
        return true;
    }
}

// Neither call may fail its caller: a line that cannot be built is lost like one that cannot
// be written.
void Log::event(std::string_view key, Json fields) {
    try {
        // The key is spent here, before the line is built: if building fails or no folder is set,
        // later calls with it still write nothing.
        if (!first_time("event", key)) return;
        const std::string text = text::event_line(key, clean(std::move(fields)));
        write("events.log", text);
    } catch (...) {
    }
}

void Log::error(std::string_view scope, std::string_view debug_text, std::optional<Json> fields) {
    try {
        // The gate looks at the scope alone, so a second error in the same scope is dropped even
        // when its text differs.
        if (!first_time("error", scope)) return;
        const std::string text = text::error_line(scope, debug_text, fields);
        write("error.log", text);
    } catch (...) {
    }
}

void Log::write(std::string_view file, std::string_view text) {
    const auto* folder = dir_.load(std::memory_order_acquire);
    if (folder == nullptr) return;
    const std::uint64_t now = core::unix_seconds_now();
    // Clamped because a larger count would turn negative in the signed type.
    const auto seconds = static_cast<std::int64_t>(
        std::min<std::uint64_t>(now, std::numeric_limits<std::int64_t>::max()));
    const std::string line = stamped_line(seconds, text);

    // Taken after the line is built and held over both rotation and append, so no other thread's
    // line or rotation comes between them.
    WriteLock::Hold hold(write_lock_);
    const auto path = *folder / core::path_from(file);
    rotate_if_full(path, full_size_);
    (void)paths::append_shared(path, line);
}

std::string stamped_line(std::int64_t unix_seconds, std::string_view text) {
    std::string valid;
    if (!core::valid_utf8(text)) {
        valid = core::lossy_utf8(text);
        // The view now points into `valid`, which is declared outside the block to outlive the
        // loop.
        text = valid;
    }
    std::string line = line_time(unix_seconds);
    line += " UTC  ";
    line.reserve(line.size() + text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed, and UTF-8 bytes from 0x80 up would then be negative and pass
        // for control characters.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            line += ' ';
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the second block of control characters.
            line += ' ';
            // Skips the second byte, so C2 85 becomes one space and no stray continuation byte is
            // left.
            ++i;
        } else {
            line += text[i];
        }
    }
    line += '\n';
    return line;
}

std::string line_time(std::int64_t seconds) { return core::utc_text(seconds); }

void set_dir(std::filesystem::path dir) { Log::process().set_dir(std::move(dir)); }

std::optional<std::filesystem::path> dir() { return Log::process().dir(); }

void event(std::string_view key, Json fields) { Log::process().event(key, std::move(fields)); }

void error(std::string_view scope, const core::Error& err, std::optional<Json> fields) {
    std::string debug_text;
    try {
        debug_text = err.debug();
    } catch (...) {
        // Returns before the gate, so the scope can still be logged later.
        return;
    }
    Log::process().error(scope, debug_text, std::move(fields));
}

void error(std::string_view scope, std::string_view debug_text, std::optional<Json> fields) {
    Log::process().error(scope, debug_text, std::move(fields));
}

// Asking uses the pair up: after first_time("event", key) returns true, event(key) writes nothing,
// except for the two keys that always pass.
bool first_time(std::string_view kind, std::string_view key) {
    return Log::process().first_time(kind, key);
}

void write(std::string_view file, std::string_view text) { Log::process().write(file, text); }

}  // namespace logs
