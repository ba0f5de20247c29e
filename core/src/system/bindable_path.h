#pragma once
// Which program paths "Add Game" may bind to a game: each system names its programs its own way,
// and one bound path must never grow the state file by megabytes.

#include <cstddef>
#include <string_view>

namespace playtally {

// Longer bound paths are refused on every system (Linux's PATH_MAX; far past Windows' MAX_PATH).
inline constexpr std::size_t kBindablePathMaxBytes = 4096;

// A Windows program as the program list offers it: a path with a backslash, ending in ".exe"
// (any letter case).
bool isBindableWindowsPath(std::string_view trimmedPath);

// A Linux program as the program list offers it, native or a Wine program's host path: absolute,
// with no control character.
bool isBindableLinuxPath(std::string_view trimmedPath);

// This system's rule.
bool isBindablePath(std::string_view trimmedPath);

} // namespace playtally
