// The partial file over the build's own file calls.
#include "update/download/partial_file.hpp"

#include <utility>

namespace update {

core::Result<PartialFile> PartialFile::create(const std::filesystem::path& path) {
    auto file = partial_system::open(path);
    if (!file) return core::fail(std::move(file.error()));
    return PartialFile(*file);
}

// The source is left null, so its destructor closes nothing and the file keeps a single owner.
PartialFile::PartialFile(PartialFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
    if (this != &other) {
        // Releases the file held so far, which would otherwise leak once the pointer is
        // overwritten.
        close();
        file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
}

PartialFile::~PartialFile() { close(); }

core::Status PartialFile::write(std::span<const std::uint8_t> bytes) {
    if (file_ == nullptr) return core::fail("the file is closed");
    while (!bytes.empty()) {
        auto written = partial_system::write_some(file_, bytes);
        if (!written) return core::fail(std::move(written.error()));
        // A short write leaves the rest for the next round: 40000 of 65536 bytes written leaves
        // 25536.
        bytes = bytes.subspan(*written);
    }
    return {};
}

core::Status PartialFile::flush() {
    if (file_ == nullptr) return core::fail("the file is closed");
    return partial_system::flush(file_);
}

void PartialFile::close() {
    // The member is null before the call, so the destructor after an explicit close does not close
    // twice.
    if (file_ != nullptr) partial_system::close(std::exchange(file_, nullptr));
}

}  // namespace update
