#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"
#include "state/state_storage.h"
#include "state/windows_folder_levels.h"

#include <windows.h>

#include <algorithm>
#include <knownfolders.h>
#include <limits>
#include <shlobj.h>

namespace playtally {
namespace {

using win32::CoTaskString;
using win32::narrow;
using win32::ownHandle;
using win32::wide;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// No file, or no folder on the way to it: nothing there to keep. Anything else (a sharing
// violation, no access, a roaming folder not reachable yet) may hide a file with the user's data.
ReadFailure openFailure(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadFailure::missing
                                                                          : ReadFailure::unreadable;
}

class WindowsStateStorage final : public StateStorage {
public:
    std::optional<std::string> appDataFolder() override {
        CoTaskString folder;
        if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr,
                                        folder.put())) ||
            folder.get() == nullptr) {
            return std::nullopt;
        }
        return narrow(folder.get());
    }

    std::string joinPath(std::string_view folder, std::string_view name) const override {
        std::string joined(folder);
        if (!joined.empty() && !isSeparator(joined.back())) {
            joined.push_back('\\');
        }
        joined.append(name);
        return joined;
    }

    bool createParentFolders(const std::string& path) override {
        const auto cut = path.find_last_of("\\/");
        if (cut == std::string::npos) {
            return true;
        }
        const std::string folder = path.substr(0, cut);
        // Each missing level from the top; the drive or share exists or nothing will.
        for (const std::string& level : windowsFolderLevels(folder)) {
            const std::wstring wideLevel = wide(level);
            if (isFolder(wideLevel)) {
                continue;
            }
            if (!CreateDirectoryW(wideLevel.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                return false;
            }
        }
        return isFolder(wide(folder));
    }

    std::expected<std::string, ReadFailure> readFile(const std::string& path) override {
        // Shares everything, so that reading never stands in the way of a save.
        const auto file =
            ownHandle(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return std::unexpected(openFailure(GetLastError()));
        }
        std::string bytes;
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
                return std::unexpected(ReadFailure::unreadable);
            }
            if (got == 0) {
                return bytes;
            }
            bytes.append(buffer, got);
        }
    }

    bool writeFile(const std::string& path, std::string_view bytes, bool flush) override {
        auto file = ownHandle(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return false;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto chunk = static_cast<DWORD>(
                std::min<std::size_t>(bytes.size() - done, std::numeric_limits<DWORD>::max()));
            DWORD wrote = 0;
            // A write that takes nothing would only ever repeat itself.
            if (!WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
                return false;
            }
            done += wrote;
        }
        if (flush && !FlushFileBuffers(file.get())) {
            return false;
        }
        return file.close();
    }

    bool flushFolderOf(const std::string& /*path*/) override { return true; }

    bool replaceFile(const std::string& from, const std::string& to) override {
        return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }

    bool linkFile(const std::string& from, const std::string& to) override {
        const std::wstring target = wide(to);
        if (!DeleteFileW(target.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return false;
        }
        return CreateHardLinkW(target.c_str(), wide(from).c_str(), nullptr) != 0;
    }

    void removeFile(const std::string& path) override { DeleteFileW(wide(path).c_str()); }

    // The files live in the user's profile and take its access list, which already keeps them
    // to the user.
    void restrictToUser(const std::string& /*path*/) override {}
};

} // namespace

StateStorage& systemStateStorage() {
    static WindowsStateStorage storage;
    return storage;
}

} // namespace playtally
