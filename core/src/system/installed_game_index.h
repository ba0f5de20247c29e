#pragma once
// The games the launchers have installed, keyed by their normalized install folder and ordered so
// that the most specific folder wins a lookup.

#include "state/installed_game.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace playtally {

struct IndexEntry {
    std::string dirKey; // normalizePath(game.installDir)
    InstalledGame game;

    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

class InstalledGameIndex {
public:
    // Builds the index from the readers' records in reading order (Steam, Epic, GOG). Records
    // whose folder has fewer than two path components are dropped, and so is every record whose
    // key was already taken; entries are then ordered longest folder first, stable.
    static InstalledGameIndex build(std::vector<InstalledGame> records);

    // The game of the first entry whose folder strictly contains `normalizedPath` (a path that
    // has been through normalizePath); null when none does. Valid while the index lives.
    const InstalledGame* findByPath(std::string_view normalizedPath) const;

    std::size_t size() const { return entries_.size(); }
    const std::vector<IndexEntry>& entries() const { return entries_; }

private:
    std::vector<IndexEntry> entries_;
};

} // namespace playtally
