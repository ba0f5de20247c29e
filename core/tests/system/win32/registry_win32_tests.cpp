// The registry seam against the real registry (the test's own Wine prefix when run under Wine).

#include "../registry_contract.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <string>

namespace playtally {
namespace {

using win32::UniqueKey;
using win32::wide;

class Win32Harness final : public RegistryHarness {
public:
    Win32Harness()
        : registry_(makeSystemRegistry()),
          base_("Software\\PlaytallyTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64()) + "-" + std::to_string(harnessesMade++)) {}
    ~Win32Harness() override { RegDeleteTreeW(HKEY_CURRENT_USER, wide(base_).c_str()); }

    Registry& registry() override { return *registry_; }
    std::string base() override { return base_; }
    void seed(std::string_view path, std::string_view name, const RegistryValue& value) override {
        UniqueKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(base_ + "\\" + std::string(path)).c_str(),
                                  0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.get(), wide(name).c_str(), 0, value.type, value.data.data(),
                                 static_cast<DWORD>(value.data.size())),
                  ERROR_SUCCESS);
    }
    void deleteKey(std::string_view path) override {
        ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, wide(base_ + "\\" + std::string(path)).c_str()),
                  ERROR_SUCCESS);
    }

private:
    static inline int harnessesMade = 0; // tells apart the keys of harnesses made at one tick
    std::unique_ptr<Registry> registry_;
    std::string base_;
};

INSTANTIATE_TEST_SUITE_P(Win32, RegistryContract,
                         ::testing::Values(RegistryImplementation{
                             "win32", [] { return std::make_unique<Win32Harness>(); }}),
                         registryImplementationName);

} // namespace
} // namespace playtally
