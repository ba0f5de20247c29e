#include "system/final_path.h"

#include "text/ascii.h"

namespace playtally {

std::optional<std::string> ordinaryPathForm(std::string_view finalPath) {
    constexpr std::string_view kLocal = R"(\\?\)";
    constexpr std::string_view kNetwork = R"(\\?\UNC\)";
    if (finalPath.starts_with(kNetwork) && finalPath.size() > kNetwork.size())
        return R"(\\)" + std::string(finalPath.substr(kNetwork.size()));
    if (!finalPath.starts_with(kLocal))
        return std::nullopt;
    const std::string_view path = finalPath.substr(kLocal.size());
    const bool driveLetter = path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
    if (!driveLetter)
        return std::nullopt;
    return std::string(path);
}

} // namespace playtally
