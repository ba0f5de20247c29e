#include "platform/linux/unique_fd.h"
#include "state/state_storage.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace playtally {
namespace {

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

    std::string joinPath(std::string_view folder, std::string_view name) const override {
        std::string joined(folder);
        if (!joined.empty() && joined.back() != '/') {
            joined.push_back('/');
        }
        joined.append(name);
        return joined;
    }

    bool createParentFolders(const std::string& path) override {
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            return true;
        }
        const std::string folder = path.substr(0, slash);
        for (std::size_t next = folder.find('/', 1);; next = folder.find('/', next + 1)) {
            const std::string prefix = folder.substr(0, next);
            if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
            if (next == std::string::npos) {
                break;
            }
        }
        struct stat info {};
        return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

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

    bool writeFile(const std::string& path, std::string_view bytes, bool flush) override {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd) {
            return false;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            // A write that takes nothing would only ever repeat itself.
            if (wrote <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        if (flush && ::fsync(fd.get()) != 0) {
            return false;
        }
        return fd.close();
    }

    bool replaceFile(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool flushFolderOf(const std::string& path) override {
        const auto slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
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
