// The partial file on the C library, for the native build's tests.
#include "update/download/partial_file.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace update {

struct PartialFile::Impl {
    std::FILE* file = nullptr;
};

namespace {
core::Error last_error() { return core::Error::from_code(std::error_code(errno, std::generic_category())); }
}  // namespace

core::Result<PartialFile> PartialFile::create(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return core::fail(last_error());
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    return PartialFile(std::move(impl));
}

PartialFile::PartialFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PartialFile::PartialFile(PartialFile&&) noexcept = default;
PartialFile& PartialFile::operator=(PartialFile&&) noexcept = default;
PartialFile::~PartialFile() { close(); }

core::Status PartialFile::write(std::span<const std::uint8_t> bytes) {
    if (!impl_ || impl_->file == nullptr) return core::fail("the file is closed");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), impl_->file) != bytes.size()) {
        return core::fail(last_error());
    }
    return {};
}

void PartialFile::close() {
    if (impl_ && impl_->file != nullptr) {
        std::fclose(impl_->file);
        impl_->file = nullptr;
    }
}

}  // namespace update
