/*
 * Resolves the /proc/self/exe link to the running program's path, returning a failed read as an
 * error.
 */
#include "paths/paths.hpp"

namespace paths {

core::Result<std::filesystem::path> exe_path() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return core::fail(core::Error::from_code(error));
    return exe;
}

}  // namespace paths
