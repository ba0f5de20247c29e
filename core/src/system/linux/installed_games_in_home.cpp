#include "system/linux/installed_games_in_home.h"

#include "system/file_text.h"
#include "system/heroic_games.h"

namespace playtally {
namespace {

void append(std::vector<InstalledGame>& games, std::vector<InstalledGame> more) {
    games.insert(games.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
}

} // namespace

std::vector<InstalledGame> readInstalledGamesInHome(const EnvironmentLookup& environment) {
    std::vector<InstalledGame> games = readSteamRoots(steamRootsFromHome(environment));
    const std::vector<std::string> heroic = heroicFoldersFromHome(environment);
    for (const std::string& folder : legendaryFolders(heroic, environment))
        append(games, readLegendaryGames(folder));
    for (const std::string& folder : heroic)
        append(games, readHeroicGogGames(folder));
    // Once per build, so that matching a running program costs no file system call.
    for (InstalledGame& game : games)
        game.installDir = resolvedPath(game.installDir);
    return games;
}

} // namespace playtally
