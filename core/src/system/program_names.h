#pragma once
// Executable names the tracker treats specially. Both lists hold lower-case file names and are
// compared byte for byte with the file-name part of a normalized path.

#include <array>
#include <span>
#include <string_view>

namespace playtally {

// Game launchers, the tracker itself and everyday programs: never offered in "Add Game".
extern const std::array<std::string_view, 20> launcherNames;

// Programs that ship with games but are not the game: never matched, never offered.
extern const std::array<std::string_view, 15> helperNames;

// Linux programs a player runs beside games that have no Windows name above: the Steam client's
// own processes, other launchers, browsers and chat apps as their Linux executables are named.
extern const std::array<std::string_view, 30> linuxLauncherNames;

// How one system reads the lists. Windows takes them as they stand; Linux also takes every name
// without its ".exe" (steam, playtally-desktop) and adds its own launchers.
struct ProgramNameLists {
    bool alsoWithoutExe;
    std::span<const std::string_view> moreLaunchers;
};

extern const ProgramNameLists windowsNameLists;
extern const ProgramNameLists linuxNameLists;

// This operating system's reading.
const ProgramNameLists& nativeNameLists();

bool isLauncherName(std::string_view lowerFileName,
                    const ProgramNameLists& lists = nativeNameLists());
bool isHelperName(std::string_view lowerFileName,
                  const ProgramNameLists& lists = nativeNameLists());

} // namespace playtally
