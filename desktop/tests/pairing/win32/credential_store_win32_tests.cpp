// The Credential Manager adapter against the real Credential Manager (of the Wine prefix in
// tests), with the entry read back through the Win32 API itself.

#include "app/device_token_store.h"
#include "credential_store_contract.h"

#include <windows.h>

#include <cstring>

// wincred.h needs the types windows.h declares.
#include <wincred.h>

namespace playtally {
namespace {

std::unique_ptr<CredentialStore> makeSystemStore() {
    return makeCredentialStore();
}

INSTANTIATE_TEST_SUITE_P(CredentialManager, CredentialStoreContract,
                         testing::Values(StoreUnderTest{"CredentialManager", makeSystemStore}),
                         storeName);

TEST(CredentialManagerEntry, is_a_generic_roaming_credential_with_a_utf16_secret) {
    constexpr std::string_view base = "https://entry.playtally.test";
    const std::string token = "dt_\xC3\xA9\xF0\x9F\x8E\xAE"; // é and a character beyond the BMP
    const auto store = makeCredentialStore();
    ASSERT_TRUE(storeDeviceToken(*store, base, token));

    CREDENTIALW* credential = nullptr;
    ASSERT_TRUE(CredReadW(L"device-token@https://entry.playtally.test.Playtally Desktop",
                          CRED_TYPE_GENERIC, 0, &credential));
    EXPECT_EQ(credential->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_STREQ(credential->UserName, L"device-token@https://entry.playtally.test");
    const char16_t expected[] = u"dt_\u00E9\U0001F3AE"; // 6 UTF-16 units, no terminator stored
    ASSERT_EQ(credential->CredentialBlobSize, 6 * sizeof(char16_t));
    EXPECT_EQ(std::memcmp(credential->CredentialBlob, expected, 6 * sizeof(char16_t)), 0);
    CredFree(credential);

    EXPECT_EQ(loadDeviceToken(*store, base), token);
    deleteDeviceToken(*store, base);
    EXPECT_EQ(loadDeviceToken(*store, base), std::nullopt);
}

// A secret written by something else that isn't UTF-16 text is not a token.
TEST(CredentialManagerEntry, secret_that_is_not_utf16_reads_as_none) {
    const CredentialName name{"Playtally Desktop Tests", "device-token@https://odd.test"};
    std::wstring target = L"device-token@https://odd.test.Playtally Desktop Tests";
    std::wstring user = L"device-token@https://odd.test";
    const unsigned char odd[] = {'a', 0, 'b'};         // odd byte count
    const unsigned char lone[] = {0x3D, 0xD8, 'a', 0}; // unpaired high surrogate
    for (const auto& [bytes, size] : {std::pair{odd, sizeof odd}, std::pair{lone, sizeof lone}}) {
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.UserName = user.data();
        credential.CredentialBlobSize = static_cast<DWORD>(size);
        credential.CredentialBlob = const_cast<LPBYTE>(bytes);
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        ASSERT_TRUE(CredWriteW(&credential, 0));
        EXPECT_EQ(makeCredentialStore()->read(name), std::nullopt);
    }
    CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
}

} // namespace
} // namespace playtally
