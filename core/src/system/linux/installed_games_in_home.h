#pragma once
// Every installed game of a Linux home, in the order the index takes them: Steam (native, Flatpak,
// Snap), then Epic (Heroic native, Heroic Flatpak, stand-alone legendary), then GOG (Heroic
// native, Heroic Flatpak). The home is given by its environment, so that tests can lay one out.

#include "state/installed_game.h"
#include "system/home_folders.h"
#include "system/steam_library.h"

#include <vector>

namespace playtally {

// Install folders come back with links resolved, as the paths of running programs are, so that
// a home reached through a link (/home -> /var/home) matches in either spelling.
std::vector<InstalledGame> readInstalledGamesInHome(const EnvironmentLookup& environment);

} // namespace playtally
