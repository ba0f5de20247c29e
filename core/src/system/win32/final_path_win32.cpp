// The final path of a folder on Windows: the folder is opened for its attributes only, sharing
// everything, so that nothing a launcher or game holds open is disturbed, and Windows is asked
// for the path the handle ended up at.

#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"
#include "system/final_path.h"
#include "system/final_path_remote.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace playtally {

std::optional<std::string> systemFinalPath(const std::string& folder) {
    // Backup semantics is what lets CreateFileW open a folder.
    const auto handle =
        win32::ownHandle(CreateFileW(win32::wide(folder).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle)
        return std::nullopt;
    constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle.get(), path.data(),
                                             static_cast<DWORD>(path.size()), kFlags);
    // Too small a buffer: the answer is the size needed, terminating NUL included.
    if (length >= path.size()) {
        path.resize(length);
        length = GetFinalPathNameByHandleW(handle.get(), path.data(),
                                           static_cast<DWORD>(path.size()), kFlags);
    }
    if (length == 0 || length >= path.size())
        return std::nullopt;
    path.resize(length);
    return ordinaryPathForm(win32::narrow(path));
}

bool systemFolderIsRemote(const std::string& folder) {
    constexpr std::string_view kLongForm = R"(\\?\)";
    std::string_view path = folder;
    if (path.starts_with(kLongForm))
        path.remove_prefix(kLongForm.size());
    if (path.starts_with(R"(\\)") || path.starts_with(R"(UNC\)"))
        return true;
    if (path.size() < 2 || path[1] != ':')
        return false;
    // The drive table answers this without reaching the server.
    const wchar_t root[] = {static_cast<wchar_t>(path[0]), L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_REMOTE;
}

} // namespace playtally
