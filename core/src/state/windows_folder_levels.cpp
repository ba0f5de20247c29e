#include "state/windows_folder_levels.h"

#include "text/ascii.h"

namespace playtally {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::size_t skipSeparators(std::string_view path, std::size_t at) {
    while (at < path.size() && isSeparator(path[at])) {
        ++at;
    }
    return at;
}

std::size_t componentEnd(std::string_view path, std::size_t at) {
    while (at < path.size() && !isSeparator(path[at])) {
        ++at;
    }
    return at;
}

// Where the `count` components from `at` end; the path's end when it has fewer.
std::size_t afterComponents(std::string_view path, std::size_t at, int count) {
    for (int i = 0; i < count; ++i) {
        if (at >= path.size()) {
            return path.size();
        }
        at = componentEnd(path, i == 0 ? at : at + 1);
    }
    return at;
}

bool startsWithTwoSeparators(std::string_view path) {
    return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

// \\?\ (no parsing of what follows) and \\.\ (the device namespace).
bool isDevicePath(std::string_view path) {
    return startsWithTwoSeparators(path) && path.size() >= 4 &&
           (path[2] == '?' || path[2] == '.') && isSeparator(path[3]);
}

// The length of the part that names the drive, volume or share; 0 for a relative path and for
// one that starts at the root of the current drive.
std::size_t rootLength(std::string_view path) {
    if (isDevicePath(path)) {
        constexpr std::size_t kPrefix = 4;
        const std::size_t volumeEnd = componentEnd(path, kPrefix);
        const bool share =
            equalsIgnoringAsciiCase(path.substr(kPrefix, volumeEnd - kPrefix), "UNC");
        // UNC\server\share, or the volume alone (C:, Volume{...}).
        return share ? afterComponents(path, volumeEnd + 1, 2) : volumeEnd;
    }
    if (startsWithTwoSeparators(path)) {
        return afterComponents(path, 2, 2); // server\share
    }
    if (path.size() >= 2 && path[1] == ':') {
        return 2;
    }
    return 0;
}

} // namespace

std::vector<std::string> windowsFolderLevels(std::string_view folder) {
    std::vector<std::string> levels;
    for (std::size_t at = skipSeparators(folder, rootLength(folder)); at < folder.size();
         at = skipSeparators(folder, at)) {
        at = componentEnd(folder, at);
        levels.emplace_back(folder.substr(0, at));
    }
    return levels;
}

} // namespace playtally
