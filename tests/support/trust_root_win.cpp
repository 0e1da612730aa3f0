// Test set-up: makes the Wine prefix trust the test root, so WinHTTP and the signature checks
// validate the test certificates with their own rules instead of having any check relaxed.
//   trust_root.exe <root certificate, DER>
#include <cstdio>

#include "support/root_store_win.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_root <root.der>\n");
        return 2;
    }
    const std::string failure = testing_support::trust_root(argv[1]);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "trust_root: %s\n", failure.c_str());
    return 1;
}
