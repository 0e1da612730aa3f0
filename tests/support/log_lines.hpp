// Reading log files back in tests: the texts of their lines once each line's stamp has been
// checked, and file times given in seconds since 1970.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paths/files.hpp"
#include "support/temp_dir.hpp"

namespace log_lines {

// True for "YYYY-MM-DD HH:MM:SS UTC  " at the start of the line.
inline bool stamped(const std::string& line) {
    static constexpr char shape[] = "0000-00-00 00:00:00 UTC  ";
    if (line.size() < sizeof shape - 1) return false;
    for (std::size_t i = 0; i + 1 < sizeof shape; ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

// The texts of the file's lines, each after its stamp. Every line must be stamped and end
// with a line feed; an unreadable file has no lines.
inline std::vector<std::string> texts(const std::filesystem::path& file) {
    const std::string bytes = testing_support::read_file(file);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated last line in " << file;
            break;
        }
        const std::string line = bytes.substr(start, end - start);
        if (stamped(line)) {
            out.push_back(line.substr(25));
        } else {
            ADD_FAILURE() << "line without a stamp: " << line;
        }
        start = end + 1;
    }
    return out;
}

inline paths::FileTime file_time(std::int64_t unix_seconds) {
#ifdef _WIN32
    return {(unix_seconds + 11644473600LL) * 10000000LL};  // 100 ns since 1601
#else
    return {unix_seconds * 1000000000LL};
#endif
}

}  // namespace log_lines
