// The file primitives that the standard library serves alike on every build.
#include "paths/files.hpp"

namespace paths {

core::Status create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return core::fail(core::Error::from_code(error));
    return {};
}

}  // namespace paths
