#pragma once
// The readers of installed games with no arguments, wired to this machine: its registry, its
// environment, its folders. Each returns what it finds and never fails.

#include "state/installed_game.h"

#include <vector>

namespace playtally {

// Windows build only: on Linux, every launcher is read from the home folder (readInstalledGames).
std::vector<InstalledGame> readSteamGames();
std::vector<InstalledGame> readEpicGames();
std::vector<InstalledGame> readGogGames();

// The records of every reader this build has, in the order the index takes them: Steam, then
// Epic, then GOG.
std::vector<InstalledGame> readInstalledGames();

} // namespace playtally
