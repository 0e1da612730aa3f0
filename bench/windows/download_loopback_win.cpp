// Times the installer download's transfer (WinHTTP GET, SHA-256, partial file, rename) of one
// blob from the local update service; scripts/bench_download.sh runs it under Wine beside
// curl fetching the same blob from the same service, and beside the transfer's floor: the same
// GET read through WinHTTP alone ("read": no hash, no file) and CNG's SHA-256 of the same bytes
// in memory ("hash").
//   download_loopback.exe <address> <bytes> <sha256> <folder> <repetitions> [fetch|read|hash]
// Prints one line per repetition: the wall-clock milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <vector>

#include "hash/sha256.hpp"
#include "update/download/download.hpp"
#include "update/download/transport_win.hpp"

namespace {

// The GET read to its end through the download's own request, the bytes dropped.
core::Status read_only(const std::string& address) {
    const update::DownloadLimits limits;
    const auto start = std::chrono::steady_clock::now();
    auto source = update::open_download(address, {start + limits.answer, "no answer in time"},
                                        {start + limits.transfer, "the download took too long"});
    if (!source) return core::fail(std::move(source.error()));
    std::vector<std::uint8_t> buffer(update::transfer_buffer_size);
    for (;;) {
        auto count = (*source)->read(buffer);
        if (!count) return core::fail(std::move(count.error()));
        if (*count == 0) return {};
    }
}

// CNG's SHA-256 of the bytes, fed in the download's buffer size.
core::Status hash_only(const std::vector<std::uint8_t>& bytes, const std::string& sha256) {
    auto sha = hash::Sha256::create();
    if (!sha) return core::fail(std::move(sha.error()));
    for (std::size_t at = 0; at < bytes.size(); at += update::transfer_buffer_size) {
        const std::size_t piece = std::min(update::transfer_buffer_size, bytes.size() - at);
        if (auto fed = sha->update(std::span(bytes.data() + at, piece)); !fed) return core::fail(std::move(fed.error()));
    }
    auto digest = std::move(*sha).finish();
    if (!digest) return core::fail(std::move(digest.error()));
    if (*digest != sha256) return core::fail("the bytes in memory do not match the blob's SHA-256");
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: download_loopback <address> <bytes> <sha256> <folder> <repetitions> [fetch|read|hash]\n");
        return 2;
    }
    const std::string mode = argc == 7 ? argv[6] : "fetch";
    const std::string address = argv[1];
    const std::uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
    const std::string sha256 = argv[3];
    const std::filesystem::path folder = argv[4];
    const int repetitions = std::atoi(argv[5]);
    const auto installer = folder / "Pixelshroud-Setup-0.0.0.exe";
    const auto transport = update::windows_transport();
    std::vector<std::uint8_t> blob;
    if (mode == "hash") {  // the service's blob: byte i is i % 251
        blob.resize(bytes);
        for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i % 251);
    }
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto fetched = mode == "read"   ? read_only(address)
                       : mode == "hash" ? hash_only(blob, sha256)
                                        : update::fetch(address, sha256, bytes, update::partial_path(installer), installer, transport);
        const auto end = std::chrono::steady_clock::now();
        if (!fetched) {
            std::fprintf(stderr, "download_loopback: %s\n", fetched.error().text().c_str());
            return 1;
        }
        std::printf("%.3f\n", std::chrono::duration<double, std::milli>(end - start).count());
        std::fflush(stdout);
    }
    std::filesystem::remove(installer);
    return 0;
}
