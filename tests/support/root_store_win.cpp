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
    PCCERT_CONTEXT root = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(bytes.data()),
                                                       static_cast<DWORD>(bytes.size()));
    if (root == nullptr) return fmt::format("{} is no certificate ({})", der.string(), GetLastError());
    // The machine's registry store itself, not the system store that collects it with others:
    // under Wine a certificate deleted through the collection keeps the collection open after it
    // is closed, so the registry never heard of the change, and another build's root of the same
    // name stayed trusted while this one was never added. Chains under this root then failed.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) {
        CertFreeCertificateContext(root);
        return fmt::format("CertOpenStore failed ({})", GetLastError());
    }
    std::string failure;
    // Roots of earlier test builds carry the same name with other keys: only this one may stay.
    for (;;) {
        PCCERT_CONTEXT old = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                                        &root->pCertInfo->Subject, nullptr);
        if (old == nullptr) break;
        if (!CertDeleteCertificateFromStore(old)) {  // frees `old` either way
            failure = fmt::format("CertDeleteCertificateFromStore failed ({})", GetLastError());
            break;
        }
    }
    if (failure.empty() && !CertAddCertificateContextToStore(store, root, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        failure = fmt::format("CertAddCertificateContextToStore failed ({})", GetLastError());
    }
    CertCloseStore(store, 0);
    CertFreeCertificateContext(root);
    return failure;
}

}  // namespace testing_support
