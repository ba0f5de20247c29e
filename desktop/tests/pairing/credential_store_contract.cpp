#include "credential_store_contract.h"

#include <vector>

namespace playtally {

void CredentialStoreContract::SetUp() {
    store = GetParam().make();
    for (const auto* suffix : {"a", "b"}) {
        store->remove(nameFor(suffix));
    }
}

void CredentialStoreContract::TearDown() {
    for (const auto* suffix : {"a", "b"}) {
        store->remove(nameFor(suffix));
    }
}

CredentialName CredentialStoreContract::nameFor(std::string_view suffix) const {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return {"Playtally Desktop Tests",
            std::string(info->name()).substr(0, 40) + "@" + std::string(suffix)};
}

namespace {

TEST_P(CredentialStoreContract, missing_entry_reads_as_none) {
    EXPECT_EQ(store->read(nameFor("a")), std::nullopt);
}

TEST_P(CredentialStoreContract, written_secret_reads_back_exactly) {
    const std::vector<std::string> secrets = {
        "dt_3f9c2a",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", // two- three- and four-byte characters
        std::string(1000, 'k'),
        "",
    };
    for (const auto& secret : secrets) {
        ASSERT_TRUE(store->write(nameFor("a"), secret));
        EXPECT_EQ(store->read(nameFor("a")), secret);
    }
}

TEST_P(CredentialStoreContract, writing_again_overwrites) {
    ASSERT_TRUE(store->write(nameFor("a"), "first"));
    ASSERT_TRUE(store->write(nameFor("a"), "second"));
    EXPECT_EQ(store->read(nameFor("a")), "second");
}

TEST_P(CredentialStoreContract, entries_are_kept_apart_by_user_and_service) {
    CredentialName otherService = nameFor("a");
    otherService.service += " Other";
    ASSERT_TRUE(store->write(nameFor("a"), "for a"));
    ASSERT_TRUE(store->write(nameFor("b"), "for b"));
    EXPECT_EQ(store->read(nameFor("a")), "for a");
    EXPECT_EQ(store->read(nameFor("b")), "for b");
    EXPECT_EQ(store->read(otherService), std::nullopt);
}

TEST_P(CredentialStoreContract, remove_deletes_only_its_entry_and_reports_a_missing_one) {
    ASSERT_TRUE(store->write(nameFor("a"), "for a"));
    ASSERT_TRUE(store->write(nameFor("b"), "for b"));
    EXPECT_TRUE(store->remove(nameFor("a")));
    EXPECT_EQ(store->read(nameFor("a")), std::nullopt);
    EXPECT_EQ(store->read(nameFor("b")), "for b");
    EXPECT_FALSE(store->remove(nameFor("a")));
}

} // namespace
} // namespace playtally
