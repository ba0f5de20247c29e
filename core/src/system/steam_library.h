#pragma once
// The games Steam has installed: its folder (from the registry on Windows, from the home folder on
// Linux), the libraries listed in libraryfolders.vdf, and one appmanifest_<id>.acf per app in
// each library's steamapps folder.

#include "state/installed_game.h"
#include "system/home_folders.h"
#include "system/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally {

// Windows: the per-user "SteamPath", else the machine-wide "InstallPath", with "/" turned into
// "\". Nothing when neither is there or the value found is blank.
std::optional<std::string> steamRootFromRegistry(Registry& registry);

// Linux: the first of $HOME/.steam/steam, $XDG_DATA_HOME/Steam and $HOME/.local/share/Steam that
// holds a steamapps folder, with symbolic links resolved so that it compares equal to the paths
// of running programs (~/.steam/steam is usually a link).
std::optional<std::string> steamRootFromHome(const EnvironmentLookup& environment);

// The libraries to read, in order: those listed in libraryfolders.vdf (its text; empty when it
// could not be read), with `root` in front unless it is listed itself.
std::vector<std::string> steamLibraries(std::string_view root, std::string_view libraryFoldersText);

// Whether `fileName` is "appmanifest_" + ASCII digits + ".acf", exactly.
bool isAppManifestName(std::string_view fileName);

// The game an app manifest describes, installed in `library`; nothing when the manifest is
// malformed, incomplete or names an app that is not a game.
std::optional<InstalledGame> parseAppManifest(std::string_view text, std::string_view library);

// Every game of the Steam installation at `root`. Never fails: what cannot be read is skipped.
std::vector<InstalledGame> readSteamRoot(std::string_view root);

// Linux: the Steam installations of a home in reading order, each only when it holds steamapps,
// links resolved: the native root (steamRootFromHome), then the Flatpak and the Snap client's.
std::vector<std::string> steamRootsFromHome(const EnvironmentLookup& environment);

// Linux: every game of the installations at `roots`, in order. A library reached from two roots
// (compared with links resolved) is read once, and an install whose folder holds a
// toolmanifest.vdf is a compatibility tool (Proton, a Steam Linux Runtime), not a game.
std::vector<InstalledGame> readSteamRoots(const std::vector<std::string>& roots);

} // namespace playtally
