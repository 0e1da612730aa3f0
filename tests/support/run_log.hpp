// The log folder of a test program, one for the whole run (the log's folder is set once a run,
// and each key is written once a run), so a line written by an earlier test of the same run is
// still there; and what its files hold.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "log/log.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

inline std::filesystem::path log_dir() {
    static TempDir dir;
    logs::set_dir(dir.path());
    return *logs::dir();
}

inline std::filesystem::path error_log() { return log_dir() / "error.log"; }

// Whether the log file (events.log or error.log) holds the sentence.
inline bool logged(std::string_view file, std::string_view sentence) {
    const auto path = log_dir() / file;
    return std::filesystem::exists(path) && read_file(path).find(sentence) != std::string::npos;
}

// Whether error.log holds the sentence.
inline bool logged(std::string_view sentence) { return logged("error.log", sentence); }

}  // namespace testing_support
