#pragma once
// Which running programs are games, and which game each one is. Games are known from three
// sources, tried in this order: the user's bindings of a program path, the install folders of the
// launchers' games, and the executable names of the service's known games. Helpers that ship with
// games (crash reporters, installers) are never taken for the game.

#include "state/installed_game.h"
#include "state/state_model.h"
#include "system/installed_game_index.h"
#include "system/process_snapshot.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace playtally {

// Lets the maps be searched with a string_view, without building a string per lookup.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};
using GamesByText = std::unordered_map<std::string, InstalledGame, TextHash, std::equal_to<>>;
using PositionsByText = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

// The matcher's tables. One per process, guarded by the catalog lock, which is taken before the
// tracker lock whenever both are needed. Changed only through replaceInstalled and refreshMaps.
class GameCatalog {
public:
    GameCatalog() = default;
    GameCatalog(GameCatalog&&) = default;
    GameCatalog& operator=(GameCatalog&&) = default;
    GameCatalog(const GameCatalog&) = delete;
    GameCatalog& operator=(const GameCatalog&) = delete;

    const InstalledGameIndex& installed() const { return installed_; }
    // Lower-case executable name -> known game.
    const GamesByText& byExe() const { return byExe_; }
    // Normalized program path -> bound game.
    const GamesByText& byPath() const { return byPath_; }

private:
    friend void replaceInstalled(GameCatalog&, InstalledGameIndex);
    friend void refreshMaps(GameCatalog&, const State&);
    friend const InstalledGame* identify(const GameCatalog&, std::string_view);

    InstalledGameIndex installed_;
    // Each install folder of `installed_` -> its first entry. A program path then costs one
    // lookup per folder above it rather than a walk over every install folder: the deepest
    // folder found is the longest, which is the entry the index order puts first.
    PositionsByText folders_;
    // Whether some install folder is this many bytes long: most folders above a program are
    // not, and are passed over without hashing them.
    std::vector<bool> folderLengths_;
    GamesByText byExe_;
    GamesByText byPath_;
};

// Puts a freshly built index in place. Both maps are emptied with it; the tick that follows
// refills them.
void replaceInstalled(GameCatalog& catalog, InstalledGameIndex index);

// Rebuilds `byExe` from the known games and `byPath` from the binds of `state`.
void refreshMaps(GameCatalog& catalog, const State& state);

// The game that the program at `path` (a full path, or only the executable name) is; null when
// it is none. Valid while the catalog is unchanged.
const InstalledGame* identify(const GameCatalog& catalog, std::string_view path);

// The games among the running processes: one entry per game, in the order of each game's first
// process.
std::vector<InstalledGame> matchRunning(const GameCatalog& catalog,
                                        const std::vector<RunningProcess>& processes);

} // namespace playtally
