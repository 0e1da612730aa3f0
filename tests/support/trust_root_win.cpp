// Test set-up: makes the Wine prefix trust the test root, so WinHTTP and the signature checks
// validate the test certificates with their own rules instead of having any check relaxed.
//   trust_root.exe <root certificate, DER>
// Roots of earlier test builds (same subject) are removed first, so only the current one
// stays trusted.
#include "core/win.hpp"

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr wchar_t subject[] = L"Pixelshroud Test Root";

int fail(const char* what) {
    std::fprintf(stderr, "trust_root: %s failed (os error %lu)\n", what, GetLastError());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_root <root.der>\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<unsigned char> der{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (der.empty()) {
        std::fprintf(stderr, "trust_root: cannot read %s\n", argv[1]);
        return 1;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) return fail("CertOpenStore");
    for (;;) {
        PCCERT_CONTEXT old = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR, subject, nullptr);
        if (old == nullptr) break;
        if (!CertDeleteCertificateFromStore(old)) return fail("CertDeleteCertificateFromStore");
    }
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        return fail("CertAddEncodedCertificateToStore");
    }
    CertCloseStore(store, 0);
    return 0;
}
