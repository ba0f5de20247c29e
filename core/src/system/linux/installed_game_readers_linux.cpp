// The readers on Linux: Steam's native, Flatpak and Snap clients, Heroic Games Launcher's Epic and
// GOG games and stand-alone legendary, all found through the home folder.

#include "system/installed_game_readers.h"
#include "system/linux/installed_games_in_home.h"

#include <cstdlib>

namespace playtally {
namespace {

std::optional<std::string> processEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::vector<InstalledGame> readInstalledGames() {
    return readInstalledGamesInHome(processEnvironment);
}

} // namespace playtally
