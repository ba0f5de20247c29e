#pragma once
// The games the launchers have installed, keyed by their normalized install folder (and by where
// that folder really lies, when that differs) and ordered so that the most specific folder wins a
// lookup.

#include "state/installed_game.h"
#include "system/final_path.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace playtally {

struct IndexEntry {
    std::string dirKey; // normalizePath(game.installDir), or of the folder's final path
    InstalledGame game;

    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

class InstalledGameIndex {
public:
    // Builds the index from the readers' records in reading order (Steam, Epic, GOG). Records
    // whose folder has fewer than two path components are dropped, and so is every record whose
    // key was already taken. Each kept folder is resolved once through `finalPath` (when given);
    // a final path that normalizes differently becomes a second entry of the same game, after
    // every folder as reported. Entries are then ordered longest folder first, stable.
    static InstalledGameIndex build(std::vector<InstalledGame> records,
                                    const FinalPathResolver& finalPath = {});

    // The game of the first entry whose folder strictly contains `normalizedPath` (a path that
    // has been through normalizePath); null when none does. Valid while the index lives.
    const InstalledGame* findByPath(std::string_view normalizedPath) const;

    // The number of games, each counted once whatever its number of folders.
    std::size_t size() const { return games_; }
    const std::vector<IndexEntry>& entries() const { return entries_; }

private:
    std::vector<IndexEntry> entries_;
    std::size_t games_ = 0;
};

} // namespace playtally
