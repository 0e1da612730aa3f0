// Daily trimming of the log folder. A file is read and its new content written aside without
// the write lock, so that logging never stalls behind a whole-file rewrite; the lock is taken
// only to add what was appended meanwhile and swap the new file in.
#include "log/trim.hpp"

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "core/strings.hpp"
#include "paths/files.hpp"

namespace logs {
namespace {

constexpr std::int64_t day_seconds = 86400;
constexpr std::size_t whole_file = std::numeric_limits<std::size_t>::max();

std::vector<std::string_view> split_lines(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

// Puts the new content in place of `file` under the write lock. `read` is what the file held
// when the content was computed; lines appended since then follow the new content. A file
// that no longer starts with what was read (it shrank, was rotated away or deleted) is left
// for the next pass.
void swap_in(Log& log, const std::filesystem::path& file, const std::filesystem::path& temp,
             std::string_view read, const std::optional<paths::FileTime>& read_time,
             std::string_view content) {
    WriteLock::Hold hold(log.write_lock());
    const auto give_up = [&] { (void)paths::remove_file(temp); };

    const auto now_bytes = paths::read_shared(file, whole_file);
    if (!now_bytes || !now_bytes->starts_with(read)) return give_up();
    const std::string_view tail = std::string_view(*now_bytes).substr(read.size());
    // A last line without its line feed may have been read half-written: its rest would land
    // on a line of its own.
    if (!tail.empty() && !read.ends_with('\n')) return give_up();

    if (content.empty() && tail.empty()) {
        (void)paths::remove_file(file);
        return;
    }
    // With new lines the file's time is theirs; without, the time it had when it was read.
    std::optional<paths::FileTime> restore = read_time;
    if (!tail.empty()) {
        restore.reset();
        if (auto time = paths::modified_time(file)) restore = *time;
    }
    if (content.empty()) {
        if (!paths::write_file(temp, tail)) return give_up();
    } else if (!tail.empty()) {
        if (!paths::append_shared(temp, tail)) return give_up();
    }
    if (!paths::replace_file(temp, file)) return give_up();
    if (restore) (void)paths::set_modified_time(file, *restore);
}

void trim_file(Log& log, const std::filesystem::path& folder, const std::string& name,
               const Cutoffs& cut, const BeforeSwap& before_swap) {
    const auto file = folder / core::path_from(name);
    const auto read = paths::read_shared(file, whole_file);
    if (!read) return;
    std::optional<paths::FileTime> read_time;
    if (auto time = paths::modified_time(file)) read_time = *time;

    const std::string file_time = line_time(read_time ? paths::unix_seconds(*read_time) : 0);
    const auto content = trimmed(core::lossy_utf8(*read), file_time, cut);
    if (!content) return;

    const auto temp = folder / core::path_from(name + ".tmp");
    if (!content->empty() && !paths::write_file(temp, *content)) {
        (void)paths::remove_file(temp);
        return;
    }
    if (before_swap) before_swap(file);
    swap_in(log, file, temp, *read, read_time, *content);
}

}  // namespace

Cutoffs cutoffs(std::uint64_t now, std::uint64_t run_start) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::int64_t limit = static_cast<std::int64_t>(std::min(now, most)) - keep_seconds;
    std::int64_t ordinary = limit;
    if (run_start > 0 && run_start < most && static_cast<std::int64_t>(run_start) < limit) {
        ordinary = static_cast<std::int64_t>(run_start);
    }
    return {line_time(ordinary), line_time(limit)};
}

bool older_format(std::string_view line) {
    for (auto brace = line.find('{'); brace != std::string_view::npos;
         brace = line.find('{', brace + 1)) {
        // Strict parsing: one whole value, then nothing but white space to the end.
        const Json value = Json::parse(line.data() + brace, line.data() + line.size(), nullptr,
                                       /*allow_exceptions=*/false);
        if (!value.is_discarded() && value.is_object() && value.contains("time")) return true;
    }
    return false;
}

std::optional<std::string> trimmed(std::string_view content, std::string_view file_time,
                                   const Cutoffs& cut) {
    const auto lines = split_lines(content);
    std::vector<bool> keep(lines.size(), true);
    bool dropped = false;

    // From the bottom up: a line without a stamp goes with the nearest stamped line below it.
    std::string time(file_time);
    bool summary = false;
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (auto stamp = text::split_line(lines[i])) {
            time = std::move(stamp->first);
            summary = stamp->second.starts_with("Daily summary");
        } else if (older_format(lines[i])) {
            keep[i] = false;
            dropped = true;
            continue;
        }
        keep[i] = time >= (summary ? cut.summary : cut.ordinary);
        dropped = dropped || !keep[i];
    }
    if (!dropped) return std::nullopt;

    std::string out;
    out.reserve(content.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!keep[i]) continue;
        out += lines[i];
        out += '\n';
    }
    return out;
}

void trim_pass(Log& log, std::uint64_t now, std::uint64_t run_start,
               const BeforeSwap& before_swap) {
    const auto folder = log.dir();
    if (!folder) return;
    const Cutoffs cut = cutoffs(now, run_start);
    const auto names = paths::list_names(*folder);
    if (!names) return;
    for (const auto& name : *names) {
        if (name.ends_with(".log.tmp")) {
            (void)paths::remove_file(*folder / core::path_from(name));
        } else if (name.ends_with(".log")) {
            trim_file(log, *folder, name, cut, before_swap);
        }
    }
}

bool pass_due(std::uint64_t last, std::uint64_t reading) {
    return reading < last || reading - last >= static_cast<std::uint64_t>(day_seconds);
}

void keep_recent() {
    Log& log = Log::process();
    if (!log.dir()) return;
    for (;;) {
        const std::uint64_t now = core::unix_seconds_now();
        trim_pass(log, now, RUN_START.load());
        do {
            std::this_thread::sleep_for(std::chrono::hours(1));
        } while (!pass_due(now, core::unix_seconds_now()));
    }
}

}  // namespace logs
