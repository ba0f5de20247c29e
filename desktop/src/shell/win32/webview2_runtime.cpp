#include "shell/win32/webview2_runtime.h"

#include "platform/win32/unique_handles.h"

#include <algorithm>
#include <array>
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

std::wstring_view lastComponent(std::wstring_view folder) {
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.remove_suffix(1);
    }
    const size_t separator = folder.find_last_of(L"\\/");
    return separator == std::wstring_view::npos ? folder : folder.substr(separator + 1);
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
            if (folder && runtimeSupports(lastComponent(*folder)) &&
                isFile(runtimeLibraryPath(*folder))) {
                return folder;
            }
        }
    }
    return std::nullopt;
}

std::wstring runtimeLibraryPath(const std::wstring& versionFolder) {
    return joined(versionFolder, L"EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

std::expected<CreateEnvironmentFn, std::string> loadRuntime(const std::wstring& libraryPath) {
    // The altered search path lets the library find the DLLs beside it, not beside us.
    HMODULE library = ::LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        return std::unexpected("the WebView2 runtime could not be loaded (error " +
                               std::to_string(::GetLastError()) + ")");
    }
    FARPROC entry = ::GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal");
    if (!entry) {
        ::FreeLibrary(library);
        return std::unexpected(std::string("the WebView2 runtime has no environment factory"));
    }
    return reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void (*)()>(entry));
}

} // namespace playtally::win32
