// The file primitives that the standard library serves alike on every build.
#include "paths/files.hpp"

namespace paths {

core::Status create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return core::fail(core::Error::from_code(error));
    return {};
}

core::Result<std::vector<std::string>> list_names(const std::filesystem::path& folder) {
    auto entries = list_entries(folder);
    if (!entries) return core::fail(std::move(entries.error()));
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (Entry& entry : *entries) names.push_back(std::move(entry.name));
    return names;
}

}  // namespace paths
