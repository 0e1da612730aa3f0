#include "support/root_store_win.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "core/win.hpp"

#include <wincrypt.h>

namespace testing_support {

std::string trust_root(const std::filesystem::path& der) {
    std::ifstream file(der, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.empty()) return fmt::format("no certificate in {}", der.string());
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) return fmt::format("CertOpenStore failed ({})", GetLastError());
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                        reinterpret_cast<const BYTE*>(bytes.data()),
                                                        static_cast<DWORD>(bytes.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    return added ? std::string() : fmt::format("CertAddEncodedCertificateToStore failed ({})", error);
}

}  // namespace testing_support
