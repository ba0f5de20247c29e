#include "platform/linux/user_only_files.h"
#include "platform/log.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/utsname.h>

namespace playtally {

std::optional<std::filesystem::path> logFilePath() {
    // The XDG rules ignore a relative $XDG_STATE_HOME.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path folder;
    if (state != nullptr && state[0] == '/') {
        folder = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::filesystem::path(home) / ".local" / "state";
    } else {
        return std::nullopt;
    }
    return folder / "playtally" / "playtally.log";
}

std::string systemDescription() {
    utsname names{};
    if (::uname(&names) != 0) {
        return "Linux";
    }
    return std::string(names.sysname) + " " + names.release;
}

namespace detail {

void appendToLogFile(const std::filesystem::path& path, std::string_view text) {
    if (!createUserFolders(path.parent_path().string())) {
        return;
    }
    const UniqueFd fd = openUserFile(path.string(), O_APPEND);
    if (fd) {
        writeAll(fd.get(), text);
    }
}

} // namespace detail

} // namespace playtally
