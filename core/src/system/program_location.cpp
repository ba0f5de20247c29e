#include "system/program_location.h"

#include "system/program_names.h"

#include <algorithm>
#include <vector>

namespace playtally {
namespace {

// The component after the first '\' of `path`, up to the next '\' or the end.
std::string_view secondComponent(std::string_view path) {
    const std::size_t first = path.find('\\');
    if (first == std::string_view::npos)
        return {};
    const std::string_view rest = path.substr(first + 1);
    return rest.substr(0, rest.find('\\'));
}

bool isWindowsUserProgram(std::string_view path) {
    // A drive path (c:\...): this rules out bare names, \\server\share and \\?\ paths.
    if (path.find('\\') != 2 || path[1] != ':')
        return false;
    return secondComponent(path) != "windows";
}

bool isSystemFolder(std::string_view top) {
    return top == "usr" || top == "bin" || top == "sbin" || top.starts_with("lib");
}

// The components of `path` below its leading '\'.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isLinuxUserProgram(std::string_view path) {
    // normalizePath has turned the leading '/' of an absolute path into '\'.
    if (!path.starts_with('\\'))
        return false;
    const std::vector<std::string_view> parts = components(path);
    // A snap's own tree (/snap/<name>/<revision>/...) is laid out like a system: its /usr is
    // the runtime's, its other folders the program's.
    const std::size_t top = parts.size() > 3 && parts[0] == "snap" ? 3 : 0;
    if (isSystemFolder(parts[top]))
        return false;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // A Flatpak runtime seen from outside its sandbox is the sandbox's /usr; an app's own
        // files (its /app) lie under flatpak/app instead.
        if (parts[i] == "flatpak" && parts[i + 1] == "runtime")
            return false;
        // A Wine prefix's Windows folder holds Wine's own programs (explorer, services).
        if (parts[i] == "drive_c" && parts[i + 1] == "windows")
            return false;
    }
    return true;
}

} // namespace

const ProgramPathStyle windowsPathStyle{'\\', isWindowsUserProgram, &windowsNameLists};
const ProgramPathStyle linuxPathStyle{'/', isLinuxUserProgram, &linuxNameLists};

} // namespace playtally
