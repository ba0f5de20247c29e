/*
 * Implements state storage on Linux with plain POSIX calls. The app data folder comes from
 * XDG_CONFIG_HOME, or HOME's .config. Files are read whole and written through openUserFile and
 * writeAll. A durable save writes a temporary with flush, renames it over the target, and can then
 * fsync the folder so the rename survives a crash. One static instance serves the whole process.
 */
#include "platform/linux/unique_fd.h"
#include "platform/linux/user_only_files.h"
#include "state/state_storage.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace playtally {
namespace {

// A set, non-empty HOME wins; otherwise the password entry of the real user id. The 16 KiB buffer
// holds the entry's strings, so a larger entry, a lookup error or an empty home folder gives
// nothing.
std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home);
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

// No file at the path, or a path that runs through something other than a folder: nothing there
// to keep. Anything else (EACCES, EIO, ...) may hide a file with the user's data.
ReadFailure openFailure(int error) {
    return error == ENOENT || error == ENOTDIR ? ReadFailure::missing : ReadFailure::unreadable;
}

// Examples: "a/b/c" gives "a/b", "/c" gives "/", and a bare "c" gives "." for the current folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

class LinuxStateStorage final : public StateStorage {
public:
    std::optional<std::string> appDataFolder() override {
        // The XDG rules ignore a relative $XDG_CONFIG_HOME.
        if (const char* config = std::getenv("XDG_CONFIG_HOME");
            config != nullptr && config[0] == '/') {
            return std::string(config);
        }
        const auto home = homeFolder();
        if (!home) {
            return std::nullopt;
        }
        return joinPath(*home, ".config");
    }

    // Adds a '/' only when the folder lacks one: "/home/u" and "config" give "/home/u/config", and
    // an empty folder leaves the name as given.
    std::string joinPath(std::string_view folder, std::string_view name) const override {
        std::string joined(folder);
        if (!joined.empty() && joined.back() != '/') {
            joined.push_back('/');
        }
        joined.append(name);
        return joined;
    }

    // With no slash, or only a leading one, the parent is the current folder or the root, which
    // already exist.
    bool createParentFolders(const std::string& path) override {
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            return true;
        }
        return createUserFolders(path.substr(0, slash));
    }

    // Reads 64 KiB at a time until read returns zero. Once the open has succeeded, any read error
    // other than EINTR means unreadable, never missing.
    std::expected<std::string, ReadFailure> readFile(const std::string& path) override {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) {
            return std::unexpected(openFailure(errno));
        }
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return std::unexpected(ReadFailure::unreadable);
            }
            if (got == 0) {
                return bytes;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Any existing file is truncated. With flush the data is fsynced first, and close's own result
    // is returned too, since close can report a write error.
    bool writeFile(const std::string& path, std::string_view bytes, bool flush) override {
        UniqueFd fd = openUserFile(path, O_TRUNC);
        if (!fd || !writeAll(fd.get(), bytes)) {
            return false;
        }
        if (flush && ::fsync(fd.get()) != 0) {
            return false;
        }
        return fd.close();
    }

    // On one file system rename swaps `to` in a single step, so readers see the old file or the
    // new one, never part of either.
    bool replaceFile(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    // link refuses an existing target, so `to` is unlinked first; between the two calls no file
    // exists at `to`.
    bool linkFile(const std::string& from, const std::string& to) override {
        if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
            return false;
        }
        return ::link(from.c_str(), to.c_str()) == 0;
    }

    // Failures are ignored, leaving the file in place.
    void removeFile(const std::string& path) override { ::unlink(path.c_str()); }

    void restrictToUser(const std::string& path) override {
        playtally::restrictToUser(folderOf(path));
        playtally::restrictToUser(path);
    }

    // Syncing the folder itself makes an earlier rename or link in it durable.
    bool flushFolderOf(const std::string& path) override {
        const std::string folder = folderOf(path);
        UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return fd && ::fsync(fd.get()) == 0;
    }
};

} // namespace

StateStorage& systemStateStorage() {
    static LinuxStateStorage storage;
    return storage;
}

} // namespace playtally
