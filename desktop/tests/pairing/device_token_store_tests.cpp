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

TEST_F(DeviceTokenStore, empty_missing_or_unreachable_entry_gives_no_token) {
    EXPECT_EQ(loadDeviceToken(store, kBase), std::nullopt);
    store.entries[kEntry] = "";
    EXPECT_EQ(loadDeviceToken(store, kBase), std::nullopt);
    store.entries[kEntry] = "dt_1";
    store.available = false;
    EXPECT_EQ(loadDeviceToken(store, kBase), std::nullopt);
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
