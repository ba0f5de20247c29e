#pragma once
// What every implementation of the Registry seam must do, run against the in-memory fake on
// every build and against the real registry under Windows.

#include "system/registry.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace playtally {

class RegistryHarness {
public:
    virtual ~RegistryHarness() = default;
    virtual Registry& registry() = 0;
    // A key path under HKEY_CURRENT_USER that belongs to this test alone.
    virtual std::string base() = 0;
    // Writes a value of any type under base()\`path`, around the seam (which only sets REG_SZ).
    virtual void seed(std::string_view path, std::string_view name, const RegistryValue& value) = 0;
    // Deletes base()\`path` with everything below it, around the seam and around any key the
    // test holds open.
    virtual void deleteKey(std::string_view path) = 0;
};

struct RegistryImplementation {
    const char* name;
    std::function<std::unique_ptr<RegistryHarness>()> make;
};

class RegistryContract : public ::testing::TestWithParam<RegistryImplementation> {
protected:
    void SetUp() override { harness = GetParam().make(); }
    Registry& registry() { return harness->registry(); }
    std::string at(std::string_view relative) {
        return harness->base() + "\\" + std::string(relative);
    }

    std::unique_ptr<RegistryHarness> harness;
};

inline std::string
registryImplementationName(const ::testing::TestParamInfo<RegistryImplementation>& info) {
    return info.param.name;
}

} // namespace playtally
