// The partial file on CreateFileW, so it can be shared for deleting while it is written.
#include "update/download/partial_file.hpp"

#include <algorithm>

#include "core/win.hpp"

namespace update {

struct PartialFile::Impl {
    HANDLE file = INVALID_HANDLE_VALUE;
};

core::Result<PartialFile> PartialFile::create(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return core::fail(core::Error::windows("CreateFileW", GetLastError()));
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    return PartialFile(std::move(impl));
}

PartialFile::PartialFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PartialFile::PartialFile(PartialFile&&) noexcept = default;
PartialFile& PartialFile::operator=(PartialFile&&) noexcept = default;
PartialFile::~PartialFile() { close(); }

core::Status PartialFile::write(std::span<const std::uint8_t> bytes) {
    if (!impl_ || impl_->file == INVALID_HANDLE_VALUE) return core::fail("the file is closed");
    while (!bytes.empty()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(impl_->file, bytes.data(), piece, &written, nullptr)) {
            return core::fail(core::Error::windows("WriteFile", GetLastError()));
        }
        if (written == 0) return core::fail(core::Error::windows("WriteFile", ERROR_WRITE_FAULT));
        bytes = bytes.subspan(written);
    }
    return {};
}

void PartialFile::close() {
    if (impl_ && impl_->file != INVALID_HANDLE_VALUE) {
        CloseHandle(impl_->file);
        impl_->file = INVALID_HANDLE_VALUE;
    }
}

}  // namespace update
