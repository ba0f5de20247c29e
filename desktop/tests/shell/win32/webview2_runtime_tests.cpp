// Finding the WebView2 runtime through its registration, against registrations of our own under
// the test user's registry and a fake runtime folder.

#include "platform/win32/wide_text.h"
#include "shell/win32/webview2_runtime.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace playtally::win32 {
namespace {

namespace fs = std::filesystem;

class RuntimeLookup : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring unique = std::to_wstring(::GetCurrentProcessId());
        root_ = L"Software\\PlaytallyShellTests\\" + unique;
        folder_ = fs::temp_directory_path() / (L"playtally-runtime-" + unique);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    RegistryPlace place(const wchar_t* name) const {
        return {HKEY_CURRENT_USER, root_ + L"\\" + name, 0};
    }

    void write(const wchar_t* placeName, const wchar_t* subKey, const wchar_t* value,
               const std::wstring& data) const {
        const std::wstring key = place(placeName).key + L"\\" + subKey + L"\\" + kRuntimeProductId;
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), value, REG_SZ, data.c_str(),
                                    static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    // A version folder that holds a (fake) browser library.
    std::wstring installedVersion(const wchar_t* version) const {
        const fs::path library = folder_ / version / "EBWebView" / "x64";
        fs::create_directories(library);
        std::ofstream(library / "EmbeddedBrowserWebView.dll") << "MZ";
        return (folder_ / version).wstring();
    }

    std::wstring root_;
    fs::path folder_;
};

TEST_F(RuntimeLookup, clients_key_gives_location_and_version) {
    const std::wstring expected = installedVersion(L"120.0.2210.91");
    write(L"machine", L"Clients", L"pv", L"120.0.2210.91");
    write(L"machine", L"Clients", L"location", folder_.wstring() + L"\\");
    EXPECT_EQ(findRuntimeFolder({place(L"machine")}), expected);
}

TEST_F(RuntimeLookup, client_state_key_names_the_version_folder) {
    const std::wstring expected = installedVersion(L"118.0.2088.76");
    write(L"user", L"ClientState", L"EBWebView", expected);
    EXPECT_EQ(findRuntimeFolder({place(L"machine"), place(L"user")}), expected);
}

TEST_F(RuntimeLookup, uninstalled_or_missing_runtimes_are_passed_over) {
    installedVersion(L"0.0.0.0");
    write(L"machine", L"Clients", L"pv", L"0.0.0.0");
    write(L"machine", L"Clients", L"location", folder_.wstring());
    // Registered, but the folder holds no browser library.
    write(L"machine", L"ClientState", L"EBWebView", (folder_ / L"119.0.0.0").wstring());
    EXPECT_EQ(findRuntimeFolder({place(L"machine")}), std::nullopt);

    const std::wstring perUser = installedVersion(L"121.0.2277.83");
    write(L"user", L"Clients", L"pv", L"121.0.2277.83");
    write(L"user", L"Clients", L"location", folder_.wstring());
    EXPECT_EQ(findRuntimeFolder({place(L"machine"), place(L"user")}), perUser);
}

TEST_F(RuntimeLookup, a_runtime_older_than_the_declarations_counts_as_none) {
    installedVersion(L"100.0.1185.36");
    write(L"machine", L"Clients", L"pv", L"100.0.1185.36");
    write(L"machine", L"Clients", L"location", folder_.wstring());
    EXPECT_EQ(findRuntimeFolder({place(L"machine")}), std::nullopt);

    // A newer one registered elsewhere is still found.
    const std::wstring newer = installedVersion(L"105.0.1343.22");
    write(L"user", L"ClientState", L"EBWebView", newer + L"\\");
    EXPECT_EQ(findRuntimeFolder({place(L"machine"), place(L"user")}), newer + L"\\");
}

TEST(RuntimeVersion, build_and_patch_numbers_decide) {
    const struct {
        const wchar_t* runtime;
        bool supported;
    } cases[] = {
        {L"105.0.1343.22", true},  // the SDK's own release
        {L"105.0.1343.21", false}, // one patch older
        {L"104.0.1293.70", false},   {L"120.0.2210.91", true},
        {L"999.0.1343.22", true}, // the major number does not count
        {L"105.0.1343", false},   // not four numbers
        {L"105.0.1343.22.1", false}, {L"105.0.1343.x", false},
        {L"105..1343.22", false},    {L"", false},
        {L"0.0.0.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtimeSupports(c.runtime, L"1.0.1343.22"), c.supported) << c.runtime;
    }
}

TEST_F(RuntimeLookup, nothing_registered_finds_nothing) {
    EXPECT_EQ(findRuntimeFolder({place(L"machine"), place(L"user")}), std::nullopt);
}

TEST(RuntimeLoading, a_library_that_is_not_the_runtime_is_refused) {
    EXPECT_FALSE(loadRuntime(L"C:\\no\\such\\EmbeddedBrowserWebView.dll"));

    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const auto notRuntime = loadRuntime(std::wstring(system) + L"\\version.dll");
    ASSERT_FALSE(notRuntime);
    EXPECT_EQ(notRuntime.error().stage, "runtime entry point");
    EXPECT_EQ(notRuntime.error().code, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
}

TEST(RuntimeLoading, library_path_is_inside_the_version_folder) {
    EXPECT_EQ(runtimeLibraryPath(L"C:\\R\\120.0.1"),
              L"C:\\R\\120.0.1\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(BrowserFailureLine, names_the_step_the_code_and_the_runtime) {
    const struct {
        BrowserFailure failure;
        std::string line;
    } cases[] = {
        {{.stage = std::string(BrowserFailure::kNoRuntime)},
         "the window's browser could not start: no WebView2 runtime new enough is installed"},
        {{.stage = "runtime library", .code = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
         "the window's browser could not start: runtime library failed with 0x8007007E"},
        {{.stage = "controller",
          .code = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
          .runtimeFolder = L"C:\\R\\120.0.2210.91",
          .runtimeVersion = L"120.0.2210.91"},
         "the window's browser could not start: controller failed with 0x80070002 (runtime "
         "120.0.2210.91 in C:\\R\\120.0.2210.91)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.failure), c.line);
    }
    EXPECT_TRUE(cases[0].failure.runtimeMissing());
    EXPECT_FALSE(cases[1].failure.runtimeMissing());
}

// The variables the runtime's own loader honours, set for one case and taken away after it.
class LoaderOverrides : public ::testing::Test {
protected:
    void TearDown() override {
        ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
        ::SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
    }
};

TEST_F(LoaderOverrides, a_fixed_version_folder_and_a_data_folder_are_taken_as_given) {
    EXPECT_EQ(chooseRuntime({}), std::nullopt) << "nothing registered, nothing named";
    const std::wstring dataFolder = browserDataFolder("app.playtally.tests");
    EXPECT_TRUE(dataFolder.ends_with(L"\\app.playtally.tests")) << narrow(dataFolder);

    ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\WebView2\\Fixed");
    ::SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\Support\\Data");
    const auto fixed = chooseRuntime({});
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->folder, L"D:\\WebView2\\Fixed");
    EXPECT_EQ(fixed->runtimeType, kFixedRuntime);
    EXPECT_EQ(browserDataFolder("app.playtally.tests"), L"D:\\Support\\Data");
}

} // namespace
} // namespace playtally::win32
