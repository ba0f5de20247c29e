#pragma once
// Linux: the Epic and GOG games that Heroic Games Launcher (and stand-alone legendary) have
// installed, read from their JSON files. The records carry the same store ids as the Windows
// readers give for the same games, so a game keeps its key across the two systems.

#include "state/installed_game.h"
#include "system/home_folders.h"

#include <string>
#include <string_view>
#include <vector>

namespace playtally {

// Heroic's configuration folders of a home in reading order: the native one, then the Flatpak
// one (whether or not they exist).
std::vector<std::string> heroicFoldersFromHome(const EnvironmentLookup& environment);

// The folders legendary keeps its installed.json and metadata/ in, in reading order: Heroic's
// copy in each of `heroicFolders`, then stand-alone legendary's own.
std::vector<std::string> legendaryFolders(const std::vector<std::string>& heroicFolders,
                                          const EnvironmentLookup& environment);

// The Epic games legendary lists in `folder`/installed.json, with their catalog item id from
// `folder`/metadata/<app name>.json. DLC, non-games and entries without a usable id are left out.
std::vector<InstalledGame> readLegendaryGames(std::string_view folder);

// The GOG games Heroic lists in `heroicFolder`/gog_store/installed.json, titled from the store
// library it keeps beside it. DLC and entries whose id is not all digits are left out.
std::vector<InstalledGame> readHeroicGogGames(std::string_view heroicFolder);

} // namespace playtally
