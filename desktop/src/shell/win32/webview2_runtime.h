#pragma once
// Finding and starting the installed WebView2 runtime without Microsoft's loader library: the
// Evergreen runtime registers itself with EdgeUpdate under a fixed product id; its version
// folder holds EBWebView\x64\EmbeddedBrowserWebView.dll, whose entry point creates the browser
// environment. This is what the loader itself does.

#include "platform/unique.h"
#include "shell/win32/webview2_api.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally::win32 {

// The Evergreen runtime's stable channel.
inline constexpr wchar_t kRuntimeProductId[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// An EdgeUpdate registration root: `key` holds the Clients and ClientState keys.
struct RegistryPlace {
    HKEY root;
    std::wstring key;
    REGSAM view; // KEY_WOW64_32KEY where EdgeUpdate, a 32-bit program, writes
};

// Per machine first, then per user, as the loader looks.
std::vector<RegistryPlace> runtimeRegistrations();

// Whether a runtime of `runtimeVersion` ("major.minor.build.patch", the name of its version
// folder) has everything of the SDK release `sdkVersion` ("1.0.build.patch"): runtimes and SDK
// releases share their build and patch numbers. An unreadable version has nothing.
bool runtimeSupports(std::wstring_view runtimeVersion,
                     std::wstring_view sdkVersion = kWebView2SdkVersion);

// The installed runtime's version folder (...\EdgeWebView\Application\<version>), from the
// first place whose registration names a folder that holds the browser library of a runtime
// new enough for our declarations. An older runtime counts as none: calling into it could
// reach methods it does not have.
std::optional<std::wstring> findRuntimeFolder(const std::vector<RegistryPlace>& places);

// The runtime to start: a fixed-version runtime's folder when WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
// names one (as the runtime's own loader honours it: how an administrator or support points a
// program at a given runtime), else the installed runtime that `places` register.
struct RuntimeChoice {
    std::wstring folder;
    int runtimeType = 0; // kInstalledRuntime or kFixedRuntime
};
std::optional<RuntimeChoice> chooseRuntime(const std::vector<RegistryPlace>& places);

// The browser's data folder: WEBVIEW2_USER_DATA_FOLDER when set, as the loader honours it, else
// %LOCALAPPDATA%\<appId>; empty when neither can be had.
std::wstring browserDataFolder(const std::string& appId);

std::wstring runtimeLibraryPath(const std::wstring& versionFolder);

// The last name of a version folder's path: the runtime's version.
std::wstring_view versionFolderName(std::wstring_view folder);

// Why the browser could not be started, for the log and for the dialog shown instead: the step
// that failed, the error code the system or the runtime gave, and where the runtime was.
struct BrowserFailure {
    std::string stage; // kNoRuntime, "runtime library", "environment", "controller", ...
    HRESULT code = S_OK;
    std::wstring runtimeFolder{}; // empty before a runtime was found
    std::wstring runtimeVersion{};
    int runtimeType = 0; // kInstalledRuntime, or kFixedRuntime when the environment named it

    static constexpr std::string_view kNoRuntime = "no runtime";
    static constexpr std::string_view kWindow = "window";
    static constexpr std::string_view kPage = "page"; // the page's process kept ending
    bool runtimeMissing() const { return stage == kNoRuntime; }
};

// The failure as the support log has it: the step, the code in hexadecimal, the runtime's
// version and folder.
std::string describe(const BrowserFailure& failure);

// "0x80070002"
std::string hexCode(HRESULT code);

// The runtime's environment factory. The first argument is always true for an installed
// runtime; runtimeType 0 means an Evergreen (installed) runtime, 1 a fixed-version one.
using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(
    bool, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);
inline constexpr int kInstalledRuntime = 0;
inline constexpr int kFixedRuntime = 1;

// Lets go of the runtime's library from the event loop once the messages queued now have run:
// the library's own code may be what runs when the last of its objects goes.
void freeRuntimeLater(HMODULE library);
using RuntimeLibrary = Unique<HMODULE, freeRuntimeLater>;

struct LoadedRuntime {
    RuntimeLibrary library;
    CreateEnvironmentFn createEnvironment = nullptr;
};

// Loads the browser library and finds its factory. The library stays loaded until the
// environment made from it, and everything that environment made, has been let go.
std::expected<LoadedRuntime, BrowserFailure> loadRuntime(const std::wstring& libraryPath);

} // namespace playtally::win32
