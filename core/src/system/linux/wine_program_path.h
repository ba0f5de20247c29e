#pragma once
// Games under Wine or Proton run inside the Wine loader, so /proc/<pid>/exe names the loader and
// never a game folder. Wine puts the Windows path of the program into argv[0]; these turn it back
// into the path the rest of the tracker can match.

#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// Whether `imagePath` is one of Wine's loaders (wine, wine64 and their preloaders).
bool isWineLoader(std::string_view imagePath);

// The program path from a Wine process's command line (argv entries separated by NUL): a path on
// Wine's Z: drive, which is the host's root, becomes the host path (Z:\home\a\game.exe ->
// /home/a/game.exe); a path on any other drive stays in Windows form. Nothing when argv[0] is
// not an absolute Windows path.
std::optional<std::string> wineProgramPath(std::string_view commandLine);

} // namespace playtally
