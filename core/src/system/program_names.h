#pragma once
// Executable names the tracker treats specially. Both lists hold lower-case file names and are
// compared byte for byte with the file-name part of a normalized path.

#include <array>
#include <string_view>

namespace playtally {

// Game launchers, the tracker itself and everyday programs: never offered in "Add Game".
extern const std::array<std::string_view, 20> launcherNames;

// Programs that ship with games but are not the game: never matched, never offered.
extern const std::array<std::string_view, 15> helperNames;

bool isLauncherName(std::string_view lowerFileName);
bool isHelperName(std::string_view lowerFileName);

} // namespace playtally
