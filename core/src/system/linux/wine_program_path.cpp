#include "system/linux/wine_program_path.h"

#include <algorithm>
#include <array>

namespace playtally {
namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

bool isWineLoader(std::string_view imagePath) {
    static constexpr std::array<std::string_view, 4> kLoaders = {"wine", "wine64", "wine-preloader",
                                                                 "wine64-preloader"};
    const std::string_view name = imagePath.substr(imagePath.rfind('/') + 1);
    return std::ranges::find(kLoaders, name) != kLoaders.end();
}

std::optional<std::string> wineProgramPath(std::string_view commandLine) {
    const std::string_view program = commandLine.substr(0, commandLine.find('\0'));
    if (program.size() < 3 || !isAsciiLetter(program[0]) || program[1] != ':' || program[2] != '\\')
        return std::nullopt;
    if (program[0] != 'z' && program[0] != 'Z')
        return std::string(program);
    std::string hostPath(program.substr(2));
    std::ranges::replace(hostPath, '\\', '/');
    return hostPath;
}

} // namespace playtally
