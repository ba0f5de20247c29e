#include "platform/linux/user_only_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace playtally {
namespace {

constexpr mode_t kUserFolderMode = 0700;
constexpr mode_t kUserFileMode = 0600;
constexpr mode_t kOthersAccess = 0077;

} // namespace

void restrictToUser(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || (info.st_mode & kOthersAccess) == 0 ||
        !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        return;
    }
    ::chmod(path.c_str(), info.st_mode & ~kOthersAccess & 07777);
}

bool createUserFolders(const std::string& folder) {
    for (std::size_t next = folder.find('/', 1);; next = folder.find('/', next + 1)) {
        const std::string prefix = folder.substr(0, next);
        if (::mkdir(prefix.c_str(), kUserFolderMode) != 0 && errno != EEXIST) {
            return false;
        }
        if (next == std::string::npos) {
            break;
        }
    }
    restrictToUser(folder);
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

UniqueFd openUserFile(const std::string& path, int flags) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, kUserFileMode));
    struct stat info {};
    if (fd && ::fstat(fd.get(), &info) == 0 && (info.st_mode & kOthersAccess) != 0) {
        ::fchmod(fd.get(), info.st_mode & ~kOthersAccess & 07777);
    }
    return fd;
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing would only ever repeat itself.
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace playtally
