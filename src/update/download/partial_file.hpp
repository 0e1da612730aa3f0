// The file a download is written into while it runs: created or truncated, shared for reading,
// writing and deleting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "core/error.hpp"

namespace update {

class PartialFile {
  public:
    // Fails with the system's error.
    static core::Result<PartialFile> create(const std::filesystem::path& path);
    PartialFile(PartialFile&&) noexcept;
    PartialFile& operator=(PartialFile&&) noexcept;
    ~PartialFile();

    // Writes all the bytes; fails with the system's error.
    core::Status write(std::span<const std::uint8_t> bytes);
    // Closes the file; later calls do nothing.
    void close();

  private:
    struct Impl;
    explicit PartialFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace update
