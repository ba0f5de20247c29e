// The readers on Linux: only Steam has a Linux client, found through the home folder.

#include "system/installed_game_readers.h"
#include "system/steam_library.h"

#include <cstdlib>

namespace playtally {

std::vector<InstalledGame> readSteamGames() {
    const std::optional<std::string> root =
        steamRootFromHome([](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            if (value == nullptr)
                return std::nullopt;
            return std::string(value);
        });
    if (!root)
        return {};
    return readSteamRoot(*root);
}

std::vector<InstalledGame> readInstalledGames() {
    return readSteamGames();
}

} // namespace playtally
