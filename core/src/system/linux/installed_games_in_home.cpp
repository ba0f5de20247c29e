#include "system/linux/installed_games_in_home.h"

#include "system/file_text.h"
#include "system/heroic_games.h"

#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace playtally {
namespace {

// Resolves install folders resolving each parent folder only once: the games of one library
// share it, and resolving a path costs a system call per component.
class InstallFolderResolver {
public:
    std::string resolve(const std::string& dir) {
        const std::filesystem::path path = pathFromText(dir);
        const std::filesystem::path name = path.filename();
        if (name.empty() || name == "." || name == ".." || !path.has_parent_path())
            return resolvedPath(dir);
        auto [parent, added] = parents_.try_emplace(pathText(path.parent_path()));
        if (added)
            parent->second = resolvedPath(parent->first);
        const std::filesystem::path candidate = pathFromText(parent->second) / name;
        std::error_code error;
        const std::filesystem::file_status status =
            std::filesystem::symlink_status(candidate, error);
        if (error || !std::filesystem::exists(status))
            return dir; // as resolvedPath leaves a folder that is not there
        if (std::filesystem::is_symlink(status))
            return resolvedPath(pathText(candidate));
        return pathText(candidate);
    }

private:
    std::unordered_map<std::string, std::string> parents_;
};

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
    InstallFolderResolver resolver;
    for (InstalledGame& game : games)
        game.installDir = resolver.resolve(game.installDir);
    return games;
}

} // namespace playtally
