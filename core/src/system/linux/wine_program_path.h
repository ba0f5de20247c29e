#pragma once
// Games under Wine or Proton run inside the Wine loader, so /proc/<pid>/exe names the loader and
// never a game folder. Wine puts the program's path into argv[0]; these turn it back into a host
// path the rest of the tracker can match.

#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// Whether `imagePath` is one of Wine's loaders (wine, wine64 and their preloaders).
bool isWineLoader(std::string_view imagePath);

// What the program path of a Wine process is found from, besides its command line.
struct WineProcessPlaces {
    // The process's working folder (/proc/<pid>/cwd); nothing when it cannot be read.
    std::optional<std::string> workingFolder;
    // Its Wine prefix: WINEPREFIX from its environment, else ~/.wine; nothing when neither is
    // known.
    std::optional<std::string> prefix;
};

// The prefix of a process from its environment (/proc/<pid>/environ: NUL-separated
// NAME=value entries): WINEPREFIX, else $HOME/.wine.
std::optional<std::string> winePrefixFromEnvironment(std::string_view environment);

// The program path from a Wine process's command line (argv entries separated by NUL), with
// symbolic links resolved:
// - a path on Z: (the host's root) becomes the host path: Z:\home\a\game.exe -> /home/a/game.exe;
// - a path on another drive goes through the prefix's dosdevices link for that drive
//   (C:\Games\x.exe -> <prefix>/drive_c/Games/x.exe); it stays in Windows form when the prefix
//   does not have it;
// - a relative path is taken from the working folder when the file is there;
// - otherwise argv[0]'s own file name, which is longer than the kernel's 15-byte name.
// Nothing when argv[0] is empty or is itself a Wine loader.
std::optional<std::string> wineProgramPath(std::string_view commandLine,
                                           const WineProcessPlaces& places);

} // namespace playtally
