#include "shell/win32/webview2_runtime.h"

#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <knownfolders.h>
#include <map>
#include <shlobj.h>
#include <utility>

namespace playtally::win32 {
namespace {

std::optional<std::wstring> readText(HKEY key, const wchar_t* name) {
    DWORD bytes = 0;
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        bytes < sizeof(wchar_t)) {
        return std::nullopt;
    }
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') {
        value.pop_back();
    }
    return value;
}

UniqueKey openKey(const RegistryPlace& place, const std::wstring& subKey) {
    HKEY key = nullptr;
    const std::wstring path = place.key + L"\\" + subKey + L"\\" + kRuntimeProductId;
    if (::RegOpenKeyExW(place.root, path.c_str(), 0, KEY_QUERY_VALUE | place.view, &key) !=
        ERROR_SUCCESS) {
        return {};
    }
    return UniqueKey(key);
}

std::wstring joined(std::wstring folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') {
        folder += L'\\';
    }
    return folder + name;
}

// Clients holds the installed version ("pv") and the folder of all versions ("location"); an
// uninstalled runtime leaves "0.0.0.0" behind.
std::optional<std::wstring> folderFromClients(const RegistryPlace& place) {
    const UniqueKey key = openKey(place, L"Clients");
    if (!key) {
        return std::nullopt;
    }
    const auto version = readText(key.get(), L"pv");
    const auto location = readText(key.get(), L"location");
    if (!version || !location || version->empty() || *version == L"0.0.0.0" || location->empty()) {
        return std::nullopt;
    }
    return joined(*location, *version);
}

// ClientState names the version folder directly.
std::optional<std::wstring> folderFromClientState(const RegistryPlace& place) {
    const UniqueKey key = openKey(place, L"ClientState");
    if (!key) {
        return std::nullopt;
    }
    auto folder = readText(key.get(), L"EBWebView");
    if (!folder || folder->empty()) {
        return std::nullopt;
    }
    return folder;
}

// The four numbers of a version text, none when it is not four numbers joined by dots.
std::optional<std::array<unsigned long, 4>> versionNumbers(std::wstring_view text) {
    std::array<unsigned long, 4> numbers{};
    for (size_t part = 0; part < numbers.size(); ++part) {
        const size_t dot = text.find(L'.');
        const std::wstring_view digits = text.substr(0, dot);
        if (digits.empty() || digits.size() > 9 ||
            !std::ranges::all_of(digits, [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
            return std::nullopt;
        }
        numbers[part] = std::stoul(std::wstring(digits));
        const bool last = part + 1 == numbers.size();
        if (last != (dot == std::wstring_view::npos)) {
            return std::nullopt;
        }
        text.remove_prefix(last ? text.size() : dot + 1);
    }
    return numbers;
}

std::optional<std::wstring> environmentText(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size <= 1) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), size));
    return value.empty() ? std::nullopt : std::optional(value);
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::vector<RegistryPlace> runtimeRegistrations() {
    const std::wstring edgeUpdate = L"SOFTWARE\\Microsoft\\EdgeUpdate";
    return {{HKEY_LOCAL_MACHINE, edgeUpdate, KEY_WOW64_32KEY},
            {HKEY_CURRENT_USER, edgeUpdate, KEY_WOW64_32KEY}};
}

bool runtimeSupports(std::wstring_view runtimeVersion, std::wstring_view sdkVersion) {
    const auto runtime = versionNumbers(runtimeVersion);
    const auto sdk = versionNumbers(sdkVersion);
    return runtime && sdk &&
           std::pair((*runtime)[2], (*runtime)[3]) >= std::pair((*sdk)[2], (*sdk)[3]);
}

std::optional<std::wstring> findRuntimeFolder(const std::vector<RegistryPlace>& places) {
    for (const RegistryPlace& place : places) {
        for (auto read : {folderFromClients, folderFromClientState}) {
            auto folder = read(place);
            if (folder && runtimeSupports(versionFolderName(*folder)) &&
                isFile(runtimeLibraryPath(*folder))) {
                return folder;
            }
        }
    }
    return std::nullopt;
}

std::optional<RuntimeChoice> chooseRuntime(const std::vector<RegistryPlace>& places) {
    if (auto fixed = environmentText(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")) {
        return RuntimeChoice{std::move(*fixed), kFixedRuntime};
    }
    if (auto installed = findRuntimeFolder(places)) {
        return RuntimeChoice{std::move(*installed), kInstalledRuntime};
    }
    return std::nullopt;
}

std::wstring browserDataFolder(const std::string& appId) {
    if (auto chosen = environmentText(L"WEBVIEW2_USER_DATA_FOLDER")) {
        return std::move(*chosen);
    }
    wchar_t* raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
    const CoTaskString localAppData(raw);
    if (FAILED(result) || !raw) {
        return {};
    }
    return std::wstring(raw) + L"\\" + wide(appId);
}

std::wstring_view versionFolderName(std::wstring_view folder) {
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.remove_suffix(1);
    }
    const size_t separator = folder.find_last_of(L"\\/");
    return separator == std::wstring_view::npos ? folder : folder.substr(separator + 1);
}

std::wstring runtimeLibraryPath(const std::wstring& versionFolder) {
    return joined(versionFolder, L"EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

std::string hexCode(HRESULT code) {
    char text[11];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::string describe(const BrowserFailure& failure) {
    if (failure.runtimeMissing()) {
        return "the window's browser could not start: no WebView2 runtime new enough is installed";
    }
    std::string line = "the window's browser could not start: " + failure.stage + " failed with " +
                       hexCode(failure.code);
    if (!failure.runtimeFolder.empty()) {
        line += " (runtime " + narrow(failure.runtimeVersion) + " in " +
                narrow(failure.runtimeFolder) + ")";
    }
    return line;
}

std::expected<LoadedRuntime, BrowserFailure> loadRuntime(const std::wstring& libraryPath) {
    // The altered search path lets the library find the DLLs beside it, not beside us.
    RuntimeLibrary library(
        ::LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library) {
        return std::unexpected(BrowserFailure{.stage = "runtime library",
                                              .code = HRESULT_FROM_WIN32(::GetLastError())});
    }
    FARPROC entry = ::GetProcAddress(library.get(), "CreateWebViewEnvironmentWithOptionsInternal");
    if (!entry) {
        return std::unexpected(BrowserFailure{.stage = "runtime entry point",
                                              .code = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)});
    }
    return LoadedRuntime{std::move(library), reinterpret_cast<CreateEnvironmentFn>(
                                                 reinterpret_cast<void (*)()>(entry))};
}

namespace {

// The libraries waiting to be let go, by the timer that lets them go. Event-loop thread only.
std::map<UINT_PTR, HMODULE>& librariesToFree() {
    static auto* const waiting = new std::map<UINT_PTR, HMODULE>;
    return *waiting;
}

// A timer's message comes only once no other message is queued for the thread.
void CALLBACK freeWhenIdle(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    const auto found = librariesToFree().find(timer);
    if (found != librariesToFree().end()) {
        ::FreeLibrary(found->second);
        librariesToFree().erase(found);
    }
}

} // namespace

void freeRuntimeLater(HMODULE library) {
    // Without a timer the library stays loaded: better than freeing code that may be running.
    if (const UINT_PTR timer = ::SetTimer(nullptr, 0, 0, freeWhenIdle)) {
        librariesToFree()[timer] = library;
    }
}

} // namespace playtally::win32
