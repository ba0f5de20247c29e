#include "system/program_location.h"

#include <algorithm>
#include <array>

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

bool isLinuxUserProgram(std::string_view path) {
    // normalizePath has turned the leading '/' of an absolute path into '\'.
    if (!path.starts_with('\\'))
        return false;
    const std::string_view top = secondComponent(path);
    static constexpr std::array<std::string_view, 3> kSystemFolders = {"usr", "bin", "sbin"};
    return std::ranges::find(kSystemFolders, top) == kSystemFolders.end() &&
           !top.starts_with("lib");
}

} // namespace

const ProgramPathStyle windowsPathStyle{'\\', isWindowsUserProgram};
const ProgramPathStyle linuxPathStyle{'/', isLinuxUserProgram};

} // namespace playtally
