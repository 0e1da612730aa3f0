// updater::verify on the signed stand-in installers, through Windows' own trust check with the
// test roots trusted, and on copies changed in the ways an attacker or a broken download would.
#include "updater/verify/verify.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/win.hpp"
#include "hash/sha256.hpp"
#include "support/certificate_property_win.hpp"
#include "support/temp_dir.hpp"
#include "support/root_store_win.hpp"

#include <wincrypt.h>
#include <wintrust.h>

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

const fs::path fixtures = PIXELSHROUD_TEST_INSTALLERS;
const fs::path pki = PIXELSHROUD_TEST_PKI;
// Windows' own calls, apart from the certificate property Wine lacks.
const authenticode::Calls calls{nullptr, &testing_support::sha256_property};

std::string sha256_text(std::string_view bytes) {
    auto hash = hash::Sha256::create();
    EXPECT_TRUE(hash && hash->update(bytes));
    return std::move(*hash).finish().value_or("");
}

class Verify : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The ctest fixture trusts the test root as well; adding it here keeps these tests whole.
        ASSERT_EQ(testing_support::trust_root(pki / "root.der"), "");
        ASSERT_EQ(testing_support::trust_root(fixtures / "other_root.der"), "");
    }

    // The offer of a copy of one fixture, as the download would have made it.
    updater::Ready offered(const char* fixture, std::string version = "1.0.13") {
        const fs::path path = dir_ / "Pixelshroud-Setup-1.0.13.exe";
        const std::string bytes = read_file(fixtures / fixture);
        write_file(path, bytes);
        return {std::move(version), path, "https://downloads.example/Pixelshroud-Setup-1.0.13.exe",
                sha256_text(bytes), bytes.size()};
    }

    testing_support::TempDir dir_;
};

TEST_F(Verify, AcceptsThePublishersInstallerOfTheOfferedVersion) {
    for (const char* version : {"1.0.13", "1.0.13.0"}) {
        const auto ready = offered("signed.exe", version);
        const auto status = updater::verify(ready, calls);
        EXPECT_TRUE(status.has_value()) << version << ": " << status.error().text();
        // Stateless: a second look at the unchanged file gives the same answer.
        EXPECT_TRUE(updater::verify(ready, calls).has_value()) << version;
    }
}

TEST_F(Verify, RefusesEveryInstallerThatIsNotTheOffered) {
    struct Case {
        const char* name;
        const char* fixture;
        std::function<void(updater::Ready&)> change;
        std::vector<const char*> errors;  // how the refusal's text starts; two where Wine differs
    };
    const auto append_byte = [](updater::Ready& r) { write_file(r.path, read_file(r.path) + "x"); };
    const Case cases[] = {
        {"missing", "signed.exe", [](updater::Ready& r) { fs::remove(r.path); }, {"the installer is missing"}},
        {"one byte longer than offered", "signed.exe", [](updater::Ready& r) { r.bytes -= 1; },
         {"the installer changed size"}},
        {"grown on disk", "signed.exe", append_byte, {"the installer changed size"}},
        {"another SHA-256", "signed.exe", [](updater::Ready& r) { r.sha256[0] = r.sha256[0] == '0' ? '1' : '0'; },
         {"the installer does not match its SHA-256"}},
        {"upper-case SHA-256", "signed.exe",
         [](updater::Ready& r) { for (auto& c : r.sha256) c = static_cast<char>(std::toupper(c)); },
         {"the installer does not match its SHA-256"}},
        {"same size, one byte changed", "signed.exe",
         [](updater::Ready& r) {
             std::string bytes = read_file(r.path);
             bytes[0x400] = static_cast<char>(bytes[0x400] ^ 0x55);
             write_file(r.path, bytes);
         },
         {"the installer does not match its SHA-256"}},
        {"unsigned", "unsigned.exe", {}, {"not validly signed (0x800B0100)"}},
        {"another publisher under our root", "other_publisher.exe", {}, {"the installer is signed, but not by us"}},
        {"no key usage", "no_usage.exe", {}, {"the installer is signed, but not by us"}},
        {"our usage under another trusted root", "other_root.exe", {}, {"the installer is signed, but not by us"}},
        // Windows refuses a chain it cannot complete; Wine 8 accepts the signer alone as its
        // chain, and then the root is not ours.
        {"untrusted root", "untrusted_root.exe", {},
         {"not validly signed (0x800B", "the installer is signed, but not by us"}},
        {"root that bears our root's name", "impostor_root.exe", {},
         {"not validly signed (0x800B", "the installer is signed, but not by us"}},
        {"file version differs", "wrong_version.exe", {},
         {"the installer is version 1.0.13.1, not the one offered"}},
        {"newer version offered", "signed.exe", [](updater::Ready& r) { r.version = "1.0.14"; },
         {"the installer is version 1.0.13.0, not the one offered"}},
        {"version that does not parse", "signed.exe", [](updater::Ready& r) { r.version = "1.0.13-beta"; },
         {"the installer is version 1.0.13.0, not the one offered"}},
    };
    for (const auto& c : cases) {
        auto ready = offered(c.fixture);
        if (c.change) c.change(ready);
        const auto status = updater::verify(ready, calls);
        ASSERT_FALSE(status.has_value()) << c.name;
        EXPECT_NE(std::find_if(c.errors.begin(), c.errors.end(),
                               [&](const char* e) { return status.error().message().starts_with(e); }),
                  c.errors.end())
            << c.name << ": " << status.error().text();
    }
}

std::int32_t revoked(void* window, void* action, void* data) {
    const LONG real = WinVerifyTrust(static_cast<HWND>(window), static_cast<GUID*>(action), data);
    const bool verifying = static_cast<WINTRUST_DATA*>(data)->dwStateAction == WTD_STATEACTION_VERIFY;
    return verifying && real == 0 ? static_cast<std::int32_t>(CRYPT_E_REVOKED) : real;
}

// Wine 8 checks no revocation: a revoked chain is what Windows' trust call reports for it.
TEST_F(Verify, RefusesARevokedChain) {
    const auto status = updater::verify(offered("signed.exe"), {&revoked, &testing_support::sha256_property});
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().text(), "not validly signed (0x80092010)");
}

// The updater holds the installer shared for reading only: nobody can change, rename or
// delete it, and verification still reads it.
TEST_F(Verify, AHeldInstallerCannotBeChangedAndStillVerifies) {
    const auto ready = offered("signed.exe");
    HANDLE held = CreateFileW(ready.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HANDLE writer = CreateFileW(ready.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    const fs::path elsewhere = dir_ / "moved.exe";
    EXPECT_FALSE(MoveFileExW(ready.path.c_str(), elsewhere.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(ready.path.c_str()));
    const auto status = updater::verify(ready, calls);
    EXPECT_TRUE(status.has_value()) << status.error().text();
    CloseHandle(held);
}

}  // namespace
