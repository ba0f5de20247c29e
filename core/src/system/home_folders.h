#pragma once
// The folders of a Linux home that the launchers keep their files in, found through the same
// environment variables the launchers use.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// Reads one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// $HOME; nothing when it is unset or empty.
std::optional<std::string> homeFolder(const EnvironmentLookup& environment);

// $XDG_CONFIG_HOME when it is absolute (the base directory rules ignore a relative one), else
// ~/.config; nothing without either.
std::optional<std::string> configHome(const EnvironmentLookup& environment);

} // namespace playtally
