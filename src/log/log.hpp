// The diagnostic log: events.log and error.log in the log folder, written from any thread
// through `event` and `error`. Neither call fails, and each key is written at most once a run
// (except "worker.stats" and "app.summary"). Every line is stamped in UTC, scrubbed of
// personal data and rendered into a fixed sentence; raw error texts never reach a file.
//
// The specification's `log` namespace is `logs` here: `log` would clash with the C library's
// log function.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "log_text/text.hpp"

namespace logs {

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

}  // namespace logs
