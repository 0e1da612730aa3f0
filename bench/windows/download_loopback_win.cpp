// Times the installer download's transfer (WinHTTP GET, SHA-256, partial file, rename) of one
// blob from the local update service; scripts/bench_download.sh runs it under Wine beside
// curl fetching the same blob from the same service.
//   download_loopback.exe <address> <bytes> <sha256> <folder> <repetitions>
// Prints one line per repetition: the wall-clock milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "update/download/download.hpp"
#include "update/download/transport_win.hpp"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: download_loopback <address> <bytes> <sha256> <folder> <repetitions>\n");
        return 2;
    }
    const std::string address = argv[1];
    const std::uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
    const std::string sha256 = argv[3];
    const std::filesystem::path folder = argv[4];
    const int repetitions = std::atoi(argv[5]);
    const auto installer = folder / "Pixelshroud-Setup-0.0.0.exe";
    const auto transport = update::windows_transport();
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto fetched = update::fetch(address, sha256, bytes, update::partial_path(installer), installer, transport);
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
