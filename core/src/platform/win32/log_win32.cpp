#include "platform/app_id.h"
#include "platform/log.h"
#include "platform/win32/unique_handles.h"

#include <windows.h>

#include <fstream>
#include <knownfolders.h>
#include <shlobj.h>
#include <system_error>

namespace playtally {

std::optional<std::filesystem::path> logFilePath() {
    // Local, not roaming: the log is about this PC and has no business following the user.
    win32::CoTaskString folder;
    if (FAILED(
            SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, folder.put())) ||
        !folder) {
        return std::nullopt;
    }
    return std::filesystem::path(folder.get()) / kAppId / L"playtally.log";
}

std::string systemDescription() {
    // GetVersionExW answers what the program's manifest claims to support; ntdll tells the truth.
    using GetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto getVersion =
        ntdll == nullptr ? nullptr
                         : reinterpret_cast<GetVersionFn>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (getVersion == nullptr || getVersion(&version) != 0) {
        return "Windows";
    }
    return "Windows " + std::to_string(version.dwMajorVersion) + "." +
           std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber);
}

namespace detail {

// The log lives in the user's profile and takes its access list, which keeps it to the user.
void appendToLogFile(const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace detail

} // namespace playtally
