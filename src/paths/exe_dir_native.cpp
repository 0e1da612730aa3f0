/*
 * Finds the running program's folder through the /proc/self/exe link, falling back to ".".
 */
#include "paths/paths.hpp"

namespace paths {

std::filesystem::path exe_dir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !exe.has_parent_path()) return ".";
    return exe.parent_path();
}

}  // namespace paths
