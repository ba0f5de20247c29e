#pragma once
// What every credential store must do, run against the in-memory fake and against each real
// store, so the fake never promises what the real ones don't keep.

#include "app/credential_store.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace playtally {

struct StoreUnderTest {
    std::string name;
    std::unique_ptr<CredentialStore> (*make)();
};

class CredentialStoreContract : public testing::TestWithParam<StoreUnderTest> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Names unique to the running test, so real stores shared between runs don't interfere.
    CredentialName nameFor(std::string_view suffix) const;

    std::unique_ptr<CredentialStore> store;
};

inline std::string storeName(const testing::TestParamInfo<StoreUnderTest>& info) {
    return info.param.name;
}

} // namespace playtally
