#include "app/device_token_store.h"
#include "credential_store_contract.h"
#include "support/in_memory_credential_store.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

constexpr std::string_view kBase = "https://api.playtally.test";
const std::pair<std::string, std::string> kEntry{"Playtally Desktop",
                                                 "device-token@https://api.playtally.test"};

INSTANTIATE_TEST_SUITE_P(Fake, CredentialStoreContract,
                         testing::Values(StoreUnderTest{
                             "InMemory",
                             []() -> std::unique_ptr<CredentialStore> {
                                 return std::make_unique<InMemoryCredentialStore>();
                             }}),
                         storeName);

class DeviceTokenStore : public testing::Test {
protected:
    InMemoryCredentialStore store;
};

TEST_F(DeviceTokenStore, entry_is_named_after_the_base_url) {
    EXPECT_TRUE(storeDeviceToken(store, kBase, "dt_1"));
    ASSERT_EQ(store.entries.size(), 1u);
    EXPECT_EQ(store.entries.begin()->first, kEntry);
    EXPECT_EQ(store.entries.begin()->second, "dt_1");
    EXPECT_EQ(loadDeviceToken(store, kBase), "dt_1");
    EXPECT_EQ(loadDeviceToken(store, "https://other.playtally.test"), std::nullopt);
}

TEST_F(DeviceTokenStore, empty_or_missing_entry_gives_no_token) {
    EXPECT_EQ(loadDeviceToken(store, kBase), std::nullopt);
    store.entries[kEntry] = "";
    EXPECT_EQ(loadDeviceToken(store, kBase), std::nullopt);
}

// A store that can't be reached says nothing about the entry: taking it for "no token" would
// pair a paired PC again.
TEST_F(DeviceTokenStore, unreachable_store_is_told_apart_from_a_missing_entry) {
    store.entries[kEntry] = "dt_1";
    store.available = false;
    const TokenLookup token = loadDeviceToken(store, kBase);
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error(), "the test's store is unreachable");
}

TEST_F(DeviceTokenStore, failed_store_writes_the_one_line_and_carries_on) {
    store.available = false;
    const auto stored = storeDeviceToken(store, kBase, "dt_1");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "couldn't store the device token; it lasts until the app quits");
    EXPECT_TRUE(store.entries.empty());
}

TEST_F(DeviceTokenStore, storing_again_replaces_the_token) {
    EXPECT_TRUE(storeDeviceToken(store, kBase, "dt_1"));
    EXPECT_TRUE(storeDeviceToken(store, kBase, "dt_2"));
    EXPECT_EQ(loadDeviceToken(store, kBase), "dt_2");
}

TEST_F(DeviceTokenStore, delete_removes_the_entry_and_ignores_every_failure) {
    store.entries[kEntry] = "dt_1";
    store.entries[{"Playtally Desktop", "device-token@https://other.playtally.test"}] = "dt_o";
    deleteDeviceToken(store, kBase);
    EXPECT_EQ(loadDeviceToken(store, kBase), std::nullopt);
    EXPECT_EQ(store.entries.size(), 1u);
    deleteDeviceToken(store, kBase); // already gone
    store.available = false;
    deleteDeviceToken(store, kBase); // store unreachable
    EXPECT_EQ(store.entries.size(), 1u);
}

} // namespace
} // namespace playtally
