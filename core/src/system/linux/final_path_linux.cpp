// The final path of a folder on Linux: symbolic links followed, as the kernel names a running
// program's image.

#include "system/final_path.h"
#include "system/final_path_remote.h"

#include <filesystem>
#include <system_error>

namespace playtally {

std::optional<std::string> systemFinalPath(const std::string& folder) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(folder, error);
    if (error)
        return std::nullopt;
    return path.string();
}

// Launchers on Linux keep their libraries in the home folder; network mounts are not told apart.
bool systemFolderIsRemote(const std::string& /*folder*/) {
    return false;
}

} // namespace playtally
