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

} // namespace

InstalledGameIndex InstalledGameIndex::build(std::vector<InstalledGame> records) {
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
