// Data folders and the capped reader of user files.
#include "paths/paths.hpp"

#include "core/env.hpp"
#include "core/strings.hpp"
#include "paths/files.hpp"

namespace paths {

std::filesystem::path exe_dir() {
    const auto exe = exe_path();
    if (!exe || !exe->has_parent_path()) return ".";
    return exe->parent_path();
}

std::filesystem::path env_dir(std::string_view name) {
    std::filesystem::path base;
    if (auto value = core::get_env(name)) {
        base = core::path_from(*value);
    } else {
        base = exe_dir();
    }
    return base / core::path_from(product_folder);
}

core::Result<std::string> read_user_file(const std::filesystem::path& path) {
    // One byte past the limit tells an oversized file from one exactly at it.
    auto bytes = read_shared(path, user_file_limit + 1);
    if (!bytes) return bytes;
    // UTF-8 first, so an oversized file cut inside a character fails this way.
    if (!core::valid_utf8(*bytes)) {
        return core::fail("stream did not contain valid UTF-8", core::ErrorKind::invalid_data);
    }
    if (bytes->size() > user_file_limit) {
        return core::fail(fmt::format("larger than {} bytes", user_file_limit),
                          core::ErrorKind::invalid_data);
    }
    return bytes;
}

}  // namespace paths
