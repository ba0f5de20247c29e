// The installer and its uninstaller, run silently (/S) on the real program. What the program
// leaves behind in use (state file, device tokens, start at login) is made with the program's
// own code, so that a name that drifts apart from the installer's shows here. Each test starts
// from a profile without any trace of the program and leaves one.

#include "app/credential_store.h"
#include "app/device_token_store.h"
#include "installer_settings.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"
#include "shell/win32/win32_shell.h"
#include "state/state_file.h"
#include "system/start_at_login.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <shlobj.h>
#include <shobjidl.h>
#include <string>
#include <thread>

namespace playtally::installer_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using win32::UniqueHandle;
using win32::UniqueKey;

const std::wstring kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kStartupApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr wchar_t kRunValue[] = L"Playtally";
// A token from a build for another service: the program under test, built for the test
// service, never sees it, so nothing it does can touch it.
constexpr std::string_view kOtherServiceUrl = "https://api.playtally.test";

// Long enough for a cold Wine; each wait ends as soon as its condition holds.
constexpr auto kRunLimit = 120s;
constexpr auto kStartLimit = 30s;
constexpr auto kQuitLimit = 30s;
// How long the window's browser processes may hold their files after the program has ended.
constexpr auto kBrowserLingers = 2000ms;

fs::path knownFolder(REFKNOWNFOLDERID id) {
    wchar_t* raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
    const win32::CoTaskString owned(raw);
    return SUCCEEDED(result) && raw ? fs::path(raw) : fs::path();
}

fs::path besideThisTest(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path() / name;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

struct Process {
    UniqueHandle handle;
    DWORD id = 0;

    // Waits up to `limit` for the end; none while it still runs.
    std::optional<DWORD> exitCode(std::chrono::milliseconds limit) const {
        if (!handle || ::WaitForSingleObject(handle.get(), static_cast<DWORD>(limit.count())) !=
                           WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(handle.get(), &code);
        return code;
    }
};

Process start(const fs::path& program, const std::wstring& arguments) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
        ADD_FAILURE() << "could not start " << program << ": error " << ::GetLastError();
        return {};
    }
    ::CloseHandle(info.hThread);
    return {UniqueHandle(info.hProcess), info.dwProcessId};
}

std::optional<DWORD> runToEnd(const fs::path& program, const std::wstring& arguments) {
    return start(program, arguments).exitCode(kRunLimit);
}

// The running program's hidden window, and the process that owns it.
HWND programWindow() {
    return ::FindWindowW(win32::shellWindowClass(win32::ShellConfig{}.appId).c_str(), nullptr);
}

DWORD programProcessId() {
    DWORD id = 0;
    if (HWND window = programWindow()) {
        ::GetWindowThreadProcessId(window, &id);
    }
    return id;
}

UniqueKey openKey(const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    return UniqueKey(key);
}

bool valueExists(const std::wstring& key, const wchar_t* name) {
    const UniqueKey opened = openKey(key);
    return opened && ::RegQueryValueExW(opened.get(), name, nullptr, nullptr, nullptr, nullptr) ==
                         ERROR_SUCCESS;
}

std::optional<std::wstring> stringValue(const std::wstring& key, const wchar_t* name) {
    wchar_t text[1024] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(text);
}

std::optional<DWORD> numberValue(const std::wstring& key, const wchar_t* name) {
    DWORD number = 0;
    DWORD size = sizeof(number);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &number,
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return number;
}

std::optional<fs::path> shortcutTarget(const fs::path& link) {
    const win32::ComApartment com;
    win32::ComPtr<IShellLinkW> shellLink;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(shellLink.put())))) {
        return std::nullopt;
    }
    const auto file = shellLink.query<IPersistFile>();
    wchar_t target[MAX_PATH] = {};
    if (!file || FAILED(file->Load(link.c_str(), STGM_READ)) ||
        FAILED(shellLink->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) {
        return std::nullopt;
    }
    return fs::path(target);
}

bool samePath(const std::optional<fs::path>& a, const fs::path& b) {
    std::error_code error;
    return a && fs::equivalent(*a, b, error);
}

// The device tokens the tests leave, and whether "Also remove my data" must take each away:
// those of any service, and nothing that is not a Playtally device token.
struct TokenCase {
    CredentialName name;
    bool isPlaytallyToken;
};
const TokenCase kTokens[] = {
    {deviceTokenCredential(kOtherServiceUrl), true},
    {deviceTokenCredential("https://playtally.example/api"), true},
    {{"Other Program", "device-token@https://api.playtally.test"}, false},
    {{"Playtally Desktop", "someone@playtally.test"}, false},
};

std::string targetOf(const CredentialName& name) {
    return name.user + "." + name.service;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override { removeEveryTrace(); }
    void TearDown() override { removeEveryTrace(); }

    void install() {
        ASSERT_EQ(runToEnd(installer, L"/S"), 0u) << "the installer failed or did not end";
    }

    // The uninstaller hands over to a copy of itself and ends at once; the copy removes the
    // entry last, so the entry's end is the uninstall's end.
    void uninstall(const std::wstring& arguments) {
        ASSERT_EQ(runToEnd(uninstaller, L"/S " + arguments), 0u);
        ASSERT_TRUE(eventually([] { return !openKey(kUninstallKey); }, kRunLimit))
            << "the uninstall entry is still there";
    }

    Process startInstalledProgram() {
        Process program = start(installedExe, L"");
        EXPECT_TRUE(eventually([&] { return programProcessId() == program.id; }, kStartLimit))
            << "the installed program did not start";
        return program;
    }

    void leaveTokens() {
        for (const TokenCase& token : kTokens) {
            ASSERT_TRUE(credentials->write(token.name, "dt_secret")) << targetOf(token.name);
        }
    }

    // What pairing leaves (start at login on), and a switch-off the user made in Windows.
    void switchStartAtLoginOn() {
        systemLoginEntry()->switchOn(quotedStartCommand(win32::narrow(installedExe.wstring())));
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kStartupApprovedKey.c_str(), 0, nullptr, 0,
                                    KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const UniqueKey approved(key);
        const BYTE switchedOff[12] = {0x03};
        ASSERT_EQ(::RegSetValueExW(approved.get(), kRunValue, 0, REG_BINARY, switchedOff,
                                   sizeof(switchedOff)),
                  ERROR_SUCCESS);
    }

    void removeEveryTrace() {
        endRunningProgram();
        std::error_code ignored;
        fs::remove_all(installDir, ignored);
        fs::remove(shortcut, ignored);
        fs::remove_all(stateFile.parent_path(), ignored);
        fs::remove_all(browserFolder, ignored);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey.c_str(), kRunValue);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kStartupApprovedKey.c_str(), kRunValue);
        for (const TokenCase& token : kTokens) {
            credentials->remove(token.name);
        }
    }

    static void endRunningProgram() {
        const DWORD id = programProcessId();
        if (id == 0) {
            return;
        }
        const UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id));
        ::PostMessageW(programWindow(), WM_CLOSE, 0, 0);
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kQuitLimit);
        if (process && ::WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) !=
                           WAIT_OBJECT_0) {
            ::TerminateProcess(process.get(), 1);
        }
    }

    const fs::path installer = besideThisTest(kInstallerFile);
    const fs::path installDir = knownFolder(FOLDERID_LocalAppData) / L"Programs" / kProductName;
    const fs::path installedExe = installDir / L"playtally-desktop.exe";
    const fs::path uninstaller = installDir / L"uninstall.exe";
    const fs::path shortcut =
        knownFolder(FOLDERID_Programs) / (std::wstring(kProductName) + L".lnk");
    const fs::path stateFile = win32::wide(stateFilePath().value_or(""));
    const fs::path browserFolder =
        knownFolder(FOLDERID_LocalAppData) / win32::wide(win32::ShellConfig{}.appId);
    const std::unique_ptr<CredentialStore> credentials = makeCredentialStore();
};

TEST_F(Installer, installs_program_shortcut_and_entry_and_the_program_starts) {
    ASSERT_TRUE(fs::is_regular_file(installer)) << installer;
    install();

    EXPECT_TRUE(fs::is_regular_file(installedExe));
    EXPECT_TRUE(fs::is_regular_file(uninstaller));
    EXPECT_TRUE(samePath(shortcutTarget(shortcut), installedExe)) << shortcut;

    const std::pair<const wchar_t*, std::wstring> entry[] = {
        {L"DisplayName", kProductName},
        {L"DisplayVersion", kVersion},
        {L"Publisher", kPublisher},
        {L"DisplayIcon", installedExe.wstring() + L",0"},
        {L"InstallLocation", installDir.wstring()},
        {L"UninstallString", L"\"" + uninstaller.wstring() + L"\""},
        {L"QuietUninstallString", L"\"" + uninstaller.wstring() + L"\" /S"},
    };
    for (const auto& [name, expected] : entry) {
        EXPECT_EQ(stringValue(kUninstallKey, name), expected) << win32::narrow(name);
    }
    // In KiB, what the folder holds (the program and the uninstaller), give or take rounding.
    const auto installedKiB = (fs::file_size(installedExe) + fs::file_size(uninstaller)) / 1024;
    const auto estimated = numberValue(kUninstallKey, L"EstimatedSize");
    ASSERT_TRUE(estimated);
    EXPECT_GE(*estimated + 2, installedKiB);
    EXPECT_LE(*estimated, installedKiB + 2);

    const Process program = startInstalledProgram();
    EXPECT_FALSE(program.exitCode(0ms)) << "the installed program ended at once";
}

TEST_F(Installer, uninstall_ends_the_program_and_removes_it_but_keeps_the_users_data) {
    install();
    const Process program = startInstalledProgram();
    leaveTokens();
    switchStartAtLoginOn();
    // A browser process of the window's holds one of its files until a while after the
    // uninstaller has removed the program.
    const fs::path heldFile = browserFolder / L"EBWebView" / L"Local State";
    fs::create_directories(heldFile.parent_path());
    const Process browser = start(besideThisTest(L"installer_file_holder.exe"),
                                  L"\"" + heldFile.wstring() + L"\" \"" + installedExe.wstring() +
                                      L"\" " + std::to_wstring(kBrowserLingers.count()));
    ASSERT_TRUE(eventually([&] { return fs::exists(heldFile); }, kStartLimit))
        << "the browser's stand-in did not take hold of " << heldFile;

    uninstall(L"");

    EXPECT_EQ(program.exitCode(kQuitLimit), 0u) << "the program was not ended by its own Quit";
    EXPECT_EQ(browser.exitCode(kQuitLimit), 0u) << "the browser's stand-in did not hold its file";
    EXPECT_FALSE(fs::exists(installDir));
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(systemLoginEntry()->command()) << "the start-at-login value is still there";
    EXPECT_FALSE(valueExists(kStartupApprovedKey, kRunValue));
    EXPECT_FALSE(fs::exists(browserFolder));
    // The Quit saved the state; the uninstall left it, and every token.
    EXPECT_TRUE(fs::is_regular_file(stateFile)) << stateFile;
    for (const TokenCase& token : kTokens) {
        EXPECT_EQ(credentials->read(token.name), "dt_secret") << targetOf(token.name);
    }
}

TEST_F(Installer, uninstall_with_remove_data_deletes_the_state_and_every_device_token) {
    install();
    // Its Quit writes the state file, which must go too: the program ends before data goes.
    const Process program = startInstalledProgram();
    leaveTokens();

    uninstall(L"/REMOVEDATA");

    EXPECT_EQ(program.exitCode(kQuitLimit), 0u);
    EXPECT_FALSE(fs::exists(installDir));
    EXPECT_FALSE(fs::exists(stateFile.parent_path())) << stateFile;
    for (const TokenCase& token : kTokens) {
        const CredentialRead read = credentials->read(token.name);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->has_value(), !token.isPlaytallyToken) << targetOf(token.name);
    }
}

TEST_F(Installer, upgrade_ends_the_running_program_then_starts_the_new_one_with_its_data) {
    install();
    const Process before = startInstalledProgram();
    leaveTokens();

    install();

    EXPECT_EQ(before.exitCode(0ms), 0u) << "the upgrade did not end the program by its Quit";
    EXPECT_TRUE(eventually([&] { return programProcessId() != 0; }, kStartLimit))
        << "the upgraded program was not started again";
    EXPECT_NE(programProcessId(), before.id);
    EXPECT_TRUE(fs::is_regular_file(stateFile)) << stateFile;
    EXPECT_EQ(credentials->read(kTokens[0].name), "dt_secret");
    EXPECT_EQ(stringValue(kUninstallKey, L"DisplayVersion"), kVersion);
}

} // namespace
} // namespace playtally::installer_test
