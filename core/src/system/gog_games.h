#pragma once
// The games GOG has installed: one registry subkey per game under the GOG.com games key, read
// from the 32-bit view's path first and from the plain path only when that gives nothing.

#include "state/installed_game.h"
#include "system/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace playtally {

// One game's subkey: its full path and its string values in enumeration order.
struct GogGameKey {
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;
};

// The first value named `name` ignoring ASCII case, trimmed; nothing when missing or blank.
std::optional<std::string> gogValue(const GogGameKey& key, std::string_view name);

// The game a subkey describes; nothing for dependent content or when a required value is missing.
std::optional<InstalledGame> gogGameFromKey(const GogGameKey& key);

// The game subkeys of the first of the two games keys that has any.
std::vector<GogGameKey> collectGogGameKeys(Registry& registry);

// Every GOG game in `registry`, in enumeration order. Never fails.
std::vector<InstalledGame> readGogGamesFrom(Registry& registry);

} // namespace playtally
