// The file a download is written into while it runs: created or truncated, shared for reading,
// writing and deleting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error.hpp"

namespace update {

// Where a download's bytes go.
class Sink {
  public:
    virtual ~Sink() = default;
    // Writes all the bytes; fails with the system's error.
    virtual core::Status write(std::span<const std::uint8_t> bytes) = 0;
    // Puts what was written on the disk, so a rename that follows never keeps a file whose
    // bytes are still only in the system's cache.
    virtual core::Status flush() = 0;
    // Closes the file; later calls do nothing.
    virtual void close() = 0;
};

class PartialFile final : public Sink {
  public:
    // Fails with the system's error.
    static core::Result<PartialFile> create(const std::filesystem::path& path);
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&& other) noexcept;
    ~PartialFile() override;

    core::Status write(std::span<const std::uint8_t> bytes) override;
    core::Status flush() override;
    void close() override;

  private:
    explicit PartialFile(void* file) : file_(file) {}
    void* file_ = nullptr;  // the system's open file; null once closed
};

// The system's side, one source file per build: open (never giving null), one write of some of
// the bytes (how many; 0 only with an error), flush to the disk, and close.
namespace partial_system {
core::Result<void*> open(const std::filesystem::path& path);
core::Result<std::size_t> write_some(void* file, std::span<const std::uint8_t> bytes);
core::Status flush(void* file);
void close(void* file);
}  // namespace partial_system

}  // namespace update
