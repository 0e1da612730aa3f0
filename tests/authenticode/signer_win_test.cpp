// The signer of each stand-in installer as Windows' own trust check sees it, with the test
// root (a ctest fixture) and a second root in the machine's trusted root store.
#include "authenticode/signer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/win.hpp"
#include "deployment/values.hpp"
#include "hash/sha256.hpp"
#include "support/certificate_property_win.hpp"
#include "support/temp_dir.hpp"
#include "support/root_store_win.hpp"

#include <wincrypt.h>
#include <wintrust.h>

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

const fs::path fixtures = PIXELSHROUD_TEST_INSTALLERS;
const fs::path pki = PIXELSHROUD_TEST_PKI;
constexpr const char* code_signing = "1.3.6.1.5.5.7.3.3";
// Windows' own calls, apart from the certificate property Wine lacks.
const authenticode::Calls calls{nullptr, &testing_support::sha256_property};
const std::string identity(deployment::signing_identity);

authenticode::Thumbprint sha256_of(const fs::path& path) {
    auto hash = hash::Sha256::create();
    EXPECT_TRUE(hash && hash->update(read_file(path)));
    auto digest = std::move(*hash).finish_bytes();
    EXPECT_TRUE(digest.has_value());
    return digest.value_or(authenticode::Thumbprint{});
}

class Signer : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The ctest fixture trusts the test root as well; adding it here keeps these tests whole.
        ASSERT_EQ(testing_support::trust_root(pki / "root.der"), "");
        ASSERT_EQ(testing_support::trust_root(fixtures / "other_root.der"), "");
    }
};

TEST_F(Signer, ReadsTheSignerOfEachSignedInstaller) {
    struct Case {
        const char* file;
        const char* name;
        std::vector<std::string> usages;
        fs::path root;
    };
    const Case cases[] = {
        {"signed.exe", "Pixelshroud Test Publisher", {code_signing, identity}, pki / "root.der"},
        {"other_publisher.exe", "Someone Else", {code_signing}, pki / "root.der"},
        {"no_usage.exe", "Pixelshroud Test Publisher", {}, pki / "root.der"},
        {"other_root.exe", "Pixelshroud Test Publisher", {code_signing, identity}, fixtures / "other_root.der"},
    };
    for (const auto& c : cases) {
        auto signer = authenticode::signer(fixtures / c.file, calls);
        ASSERT_TRUE(signer.has_value()) << c.file << ": " << signer.error().text();
        EXPECT_EQ(signer->name, c.name) << c.file;
        EXPECT_EQ(signer->usages, c.usages) << c.file;
        EXPECT_EQ(signer->root_thumbprint, sha256_of(c.root)) << c.file;
    }
    auto signer = authenticode::signer(fixtures / "signed.exe", calls);
    ASSERT_TRUE(signer.has_value());
    EXPECT_EQ(signer->thumbprint, sha256_of(pki / "signing.der"));
}

TEST_F(Signer, RefusesWhatWindowsDoesNotTrust) {
    testing_support::TempDir dir;
    // One byte of the program changed after signing: the signed digest no longer matches.
    std::string altered = read_file(fixtures / "signed.exe");
    altered[0x400] = static_cast<char>(altered[0x400] ^ 0x55);
    testing_support::write_file(dir / "altered.exe", altered);
    struct Case {
        fs::path file;
        const char* error;
    };
    const Case cases[] = {
        {fixtures / "unsigned.exe", "not validly signed (0x800B0100)"},        // no signature
        {dir / "altered.exe", "not validly signed (0x80096010)"},              // digest differs
    };
    for (const auto& c : cases) {
        auto signer = authenticode::signer(c.file, calls);
        ASSERT_FALSE(signer.has_value()) << c.file;
        EXPECT_EQ(signer.error().text(), c.error) << c.file;
    }
}

// Windows refuses a chain it cannot complete to a trusted root. Wine 8 accepts it with the
// signer alone as its chain, so there the signer is its own root; either way the chain never
// ends at our root, and the publisher test refuses it. The impostor root bears our root's
// name with another key.
TEST_F(Signer, AnIncompleteChainNeverEndsAtOurRoot) {
    for (const char* file : {"untrusted_root.exe", "impostor_root.exe"}) {
        auto signer = authenticode::signer(fixtures / file, calls);
        if (!signer) {
            EXPECT_TRUE(signer.error().text().starts_with("not validly signed (0x800B")) << signer.error().text();
            continue;
        }
        EXPECT_EQ(signer->root_thumbprint, signer->thumbprint) << file;
        EXPECT_NE(signer->root_thumbprint, sha256_of(pki / "root.der")) << file;
    }
}

// What the trust call saw: the state actions in order, and whether the close got the state
// that the verification made.
struct Seen {
    std::vector<DWORD> actions;
    bool closed_own_state = false;
    HANDLE state = nullptr;
};
Seen seen;

std::int32_t revoked(void* window, void* action, void* data) {
    auto* trust = static_cast<WINTRUST_DATA*>(data);
    seen.actions.push_back(trust->dwStateAction);
    if (trust->dwStateAction == WTD_STATEACTION_CLOSE) {
        seen.closed_own_state = seen.state != nullptr && trust->hWVTStateData == seen.state;
    }
    const LONG real = WinVerifyTrust(static_cast<HWND>(window), static_cast<GUID*>(action), data);
    if (trust->dwStateAction != WTD_STATEACTION_VERIFY) return real;
    seen.state = trust->hWVTStateData;
    return real == 0 ? static_cast<std::int32_t>(CRYPT_E_REVOKED) : real;
}

TEST_F(Signer, ARevokedChainIsRefusedAndTheStateStillReleased) {
    seen = {};
    auto signer = authenticode::signer(fixtures / "signed.exe", {&revoked, &testing_support::sha256_property});
    ASSERT_FALSE(signer.has_value());
    EXPECT_EQ(signer.error().text(), "not validly signed (0x80092010)");
    EXPECT_EQ(seen.actions, (std::vector<DWORD>{WTD_STATEACTION_VERIFY, WTD_STATEACTION_CLOSE}));
    EXPECT_TRUE(seen.closed_own_state) << seen.state;
}

class Thumbprint : public testing::Test {
  protected:
    void SetUp() override {
        der_ = read_file(pki / "root.der");
        certificate_ = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                    static_cast<DWORD>(der_.size()));
        ASSERT_NE(certificate_, nullptr);
    }
    void TearDown() override { CertFreeCertificateContext(certificate_); }

    std::string der_;
    PCCERT_CONTEXT certificate_ = nullptr;
};

TEST_F(Thumbprint, IsTheSha256OfTheEncodedCertificate) {
    auto thumbprint = authenticode::thumbprint(certificate_, &testing_support::sha256_property);
    ASSERT_TRUE(thumbprint.has_value()) << thumbprint.error().text();
    EXPECT_EQ(*thumbprint, sha256_of(pki / "root.der"));
}

int no_property(const void*, std::uint32_t, void*, std::uint32_t*) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return FALSE;
}
int short_property(const void*, std::uint32_t, void*, std::uint32_t* size) {
    *size = 20;
    return TRUE;
}

TEST_F(Thumbprint, AFailedOrShortPropertyIsAnError) {
    auto missing = authenticode::thumbprint(certificate_, &no_property);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "a certificate has no thumbprint");
    EXPECT_EQ(missing.error().os_code(), static_cast<std::uint32_t>(CRYPT_E_NOT_FOUND));
    auto short_one = authenticode::thumbprint(certificate_, &short_property);
    ASSERT_FALSE(short_one.has_value());
    EXPECT_EQ(short_one.error().text(), "a certificate's thumbprint is 20 bytes, expected 32");
}

}  // namespace
