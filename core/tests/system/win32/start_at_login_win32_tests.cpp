// Start at login against the real registry (the test's Wine prefix), read and written around the
// seam with the Win32 API itself.

#include "start_at_login_contract.h"
#include "system/registry.h"
#include "system/start_at_login_registry.h"
#include "text/utf.h"

#include <windows.h>

#include <vector>

namespace playtally {
namespace {

const wchar_t* const kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kApproved =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

void deleteValue(const wchar_t* key, const wchar_t* name) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
}

void setBinary(const wchar_t* key, const wchar_t* name, std::vector<BYTE> bytes) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_BINARY, bytes.data(),
                    static_cast<DWORD>(bytes.size()));
}

struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

std::optional<RawValue> rawValue(const wchar_t* key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValue value{type, std::vector<BYTE>(size)};
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                     value.bytes.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.bytes.resize(size);
    return value;
}

void clearEntry() {
    deleteValue(kRun, L"Playtally");
    deleteValue(kApproved, L"Playtally");
}

class RealRegistryWorld final : public LoginWorld {
public:
    RealRegistryWorld() { clearEntry(); }
    ~RealRegistryWorld() override { clearEntry(); }

    LoginEntry& entry() override { return entry_; }
    void userSwitchesOff() override {
        setBinary(kApproved, L"Playtally", {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    bool userSwitchOffRecorded() override { return rawValue(kApproved, L"Playtally").has_value(); }

private:
    std::unique_ptr<Registry> registry_ = makeSystemRegistry();
    RegistryLoginEntry entry_{*registry_};
};

INSTANTIATE_TEST_SUITE_P(Windows, LoginEntryContract,
                         testing::Values(LoginWorldMaker{
                             "RunKey",
                             []() -> std::unique_ptr<LoginWorld> {
                                 return std::make_unique<RealRegistryWorld>();
                             }}),
                         loginWorldName);

std::string ownPath() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    return fromUtf16(std::u16string(buffer, buffer + length));
}

class ThisMachine : public testing::Test {
protected:
    void SetUp() override { clearEntry(); }
    void TearDown() override { clearEntry(); }
};

TEST_F(ThisMachine, start_command_is_the_quoted_running_executable) {
    EXPECT_EQ(startCommand(), "\"" + ownPath() + "\" --background");
}

TEST_F(ThisMachine, switching_on_stores_a_nul_terminated_reg_sz_and_clears_the_switch_off) {
    setBinary(kApproved, L"Playtally", {0x03, 0, 0, 0});
    EXPECT_FALSE(isStartAtLoginEnabled());
    EXPECT_TRUE(setStartAtLogin(true));

    const auto stored = rawValue(kRun, L"Playtally");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored->bytes, registryStringData(*startCommand()));
    ASSERT_GE(stored->bytes.size(), 2u);
    EXPECT_EQ(stored->bytes[stored->bytes.size() - 2], 0);
    EXPECT_EQ(stored->bytes.back(), 0);
    EXPECT_FALSE(rawValue(kApproved, L"Playtally"));
    EXPECT_TRUE(isStartAtLoginEnabled());

    EXPECT_FALSE(setStartAtLogin(false));
    EXPECT_FALSE(rawValue(kRun, L"Playtally"));
}

TEST_F(ThisMachine, repair_rewrites_an_entry_from_an_old_place_and_creates_none) {
    repairStartAtLogin();
    EXPECT_FALSE(rawValue(kRun, L"Playtally"));

    const std::wstring old = L"\"C:\\Old Place\\tracker.exe\" --background";
    RegSetKeyValueW(HKEY_CURRENT_USER, kRun, L"Playtally", REG_SZ, old.c_str(),
                    static_cast<DWORD>((old.size() + 1) * sizeof(wchar_t)));
    repairStartAtLogin();
    const auto stored = rawValue(kRun, L"Playtally");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, registryStringData(*startCommand()));
}

} // namespace
} // namespace playtally
