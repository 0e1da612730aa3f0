// Times updater::verify (SHA-256, signature and version checks) of a signed 100 MiB installer:
//   verify_installer_bench <installer> <test root, DER> <sha256> <runs> <JSON out>
// Writes Google Benchmark's JSON shape with the median as "verify_installer/ours".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/certificate_property_win.hpp"
#include "support/root_store_win.hpp"
#include "updater/verify/verify.hpp"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: verify_installer_bench <installer> <root.der> <sha256> <runs> <out.json>\n");
        return 2;
    }
    const std::filesystem::path path = argv[1];
    if (const std::string trusted = testing_support::trust_root(argv[2]); !trusted.empty()) {
        std::fprintf(stderr, "%s\n", trusted.c_str());
        return 1;
    }
    const updater::Ready ready{"1.0.13", path, "https://localhost/Pixelshroud-Setup-1.0.13.exe", argv[3],
                               static_cast<std::uint64_t>(std::filesystem::file_size(path))};
    const int runs = std::max(1, std::atoi(argv[4]));
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Wine 8 lacks the certificate's SHA-256 property; the call computes it instead.
        const auto status = updater::verify(ready, {nullptr, &testing_support::sha256_property});
        const auto end = std::chrono::steady_clock::now();
        if (!status) {
            std::fprintf(stderr, "verify refused the installer: %s\n", status.error().text().c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::ofstream out(argv[5]);
    out << "{\"benchmarks\": [{\"name\": \"verify_installer/ours\", \"run_type\": \"iteration\", \"iterations\": "
        << runs << ", \"real_time\": " << median << ", \"time_unit\": \"ms\"}]}\n";
    std::printf("verify_installer/ours: median %.1f ms over %d runs\n", median, runs);
    return 0;
}
