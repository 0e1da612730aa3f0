// Where the program's files live, and how a small file of the user's is read. Nothing here
// creates a folder or writes anything.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace paths {

// The largest file `read_user_file` accepts.
inline constexpr std::size_t user_file_limit = 1048576;
// The program's own folder name under the data folders.
inline constexpr std::string_view product_folder = "Pixelshroud";

// The running program's own file, as the system names it; fails with the system's error.
core::Result<std::filesystem::path> exe_path();

// The folder of the running program; "." when its path cannot be had or has no parent.
std::filesystem::path exe_dir();

// The folder named by the environment variable (the program's folder when the variable is
// unset or empty) with "Pixelshroud" appended. Never fails.
std::filesystem::path env_dir(std::string_view name);

// Reads a whole file as UTF-8 text, sharing it for reading, writing and deleting so that a
// file another program holds open still reads. Fails with the open or read error unchanged,
// or with kind invalid_data: "stream did not contain valid UTF-8" or "larger than 1048576
// bytes".
core::Result<std::string> read_user_file(const std::filesystem::path& path);

}  // namespace paths
