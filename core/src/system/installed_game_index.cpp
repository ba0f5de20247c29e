#include "system/installed_game_index.h"

#include "text/normalize_path.h"

#include <algorithm>
#include <set>

namespace playtally {
namespace {

// A drive root or a lone name would be a prefix of far too many paths to mean one game.
bool hasTwoComponents(std::string_view dirKey) {
    int components = 0;
    std::size_t start = 0;
    while (start <= dirKey.size()) {
        std::size_t end = dirKey.find('\\', start);
        if (end == std::string_view::npos)
            end = dirKey.size();
        if (end > start && ++components >= 2)
            return true;
        start = end + 1;
    }
    return false;
}

// The folder's second key, where it really lies; nothing when that is where it was reported.
std::optional<std::string> finalDirKey(const FinalPathResolver& finalPath,
                                       const IndexEntry& entry) {
    if (!finalPath)
        return std::nullopt;
    const std::optional<std::string> path = finalPath(entry.game.installDir);
    if (!path)
        return std::nullopt;
    std::string dirKey = normalizePath(*path);
    if (dirKey == entry.dirKey || !hasTwoComponents(dirKey))
        return std::nullopt;
    return dirKey;
}

} // namespace

InstalledGameIndex InstalledGameIndex::build(std::vector<InstalledGame> records,
                                             const FinalPathResolver& finalPath) {
    InstalledGameIndex index;
    std::set<GameKey> seen;
    for (InstalledGame& record : records) {
        std::string dirKey = normalizePath(record.installDir);
        if (!hasTwoComponents(dirKey))
            continue;
        if (!seen.insert(record.key).second)
            continue;
        index.entries_.push_back({std::move(dirKey), std::move(record)});
    }
    index.games_ = index.entries_.size();
    index.entries_.reserve(2 * index.games_); // the loop below copies from entries it appends to
    for (std::size_t i = 0; i < index.games_; ++i) {
        if (std::optional<std::string> dirKey = finalDirKey(finalPath, index.entries_[i]))
            index.entries_.push_back({std::move(*dirKey), index.entries_[i].game});
    }
    std::ranges::stable_sort(index.entries_, std::greater<>{},
                             [](const IndexEntry& entry) { return entry.dirKey.size(); });
    return index;
}

const InstalledGame* InstalledGameIndex::findByPath(std::string_view normalizedPath) const {
    for (const IndexEntry& entry : entries_) {
        const std::string_view dir = entry.dirKey;
        if (normalizedPath.size() > dir.size() && normalizedPath.starts_with(dir) &&
            normalizedPath[dir.size()] == '\\')
            return &entry.game;
    }
    return nullptr;
}

} // namespace playtally
