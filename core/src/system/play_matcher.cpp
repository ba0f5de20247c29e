#include "system/play_matcher.h"

#include "system/program_names.h"
#include "text/normalize_path.h"
#include "text/unicode.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace playtally {
namespace {

InstalledGame pcGame(std::uint64_t gameId, const std::string& title) {
    return InstalledGame{GameKey{Store::pc, std::to_string(gameId)}, title, {}};
}

// Only a plain file name can name a running executable; anything else in the list is ignored.
bool isExecutableName(std::string_view name) {
    return name.ends_with(".exe") && name.find_first_of("\\/") == std::string_view::npos;
}

std::string_view fileNamePart(std::string_view normalizedPath) {
    return normalizedPath.substr(normalizedPath.rfind('\\') + 1);
}

// Same answer as the index's own findByPath, from the deepest folder of the path upwards.
const InstalledGame* findInstalled(const InstalledGameIndex& index, const PositionsByText& folders,
                                   const std::vector<bool>& folderLengths,
                                   std::string_view normalizedPath) {
    for (std::size_t end = normalizedPath.rfind('\\'); end != std::string_view::npos && end > 0;
         end = normalizedPath.rfind('\\', end - 1)) {
        if (end >= folderLengths.size() || !folderLengths[end])
            continue;
        if (const auto folder = folders.find(normalizedPath.substr(0, end));
            folder != folders.end())
            return &index.entries()[folder->second].game;
    }
    return nullptr;
}

} // namespace

void replaceInstalled(GameCatalog& catalog, InstalledGameIndex index) {
    catalog.installed_ = std::move(index);
    catalog.folders_.clear();
    catalog.folderLengths_.clear();
    const std::vector<IndexEntry>& entries = catalog.installed_.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& folder = entries[i].dirKey;
        catalog.folders_.try_emplace(folder, i); // the first of equal folders wins
        if (folder.size() >= catalog.folderLengths_.size())
            catalog.folderLengths_.resize(folder.size() + 1);
        catalog.folderLengths_[folder.size()] = true;
    }
    catalog.byExe_.clear();
    catalog.byPath_.clear();
}

void refreshMaps(GameCatalog& catalog, const State& state) {
    catalog.byExe_.clear();
    for (const KnownGame& known : state.known.games) {
        for (const std::string& exe : known.exe) {
            std::string name = toLowerUnicode(trimWhiteSpace(exe));
            // A later known game listing the same executable replaces the earlier one.
            if (isExecutableName(name))
                catalog.byExe_.insert_or_assign(std::move(name), pcGame(known.gameId, known.title));
        }
    }
    catalog.byPath_.clear();
    for (const Bind& bind : state.binds)
        catalog.byPath_.insert_or_assign(normalizePath(bind.path), pcGame(bind.gameId, bind.title));
}

const InstalledGame* identify(const GameCatalog& catalog, std::string_view path) {
    const std::string normalized = normalizePath(path);
    const std::string_view name = fileNamePart(normalized);
    // Before every source: a crash reporter in a game's folder, or even bound by the user, is
    // still not the game.
    if (isHelperName(name))
        return nullptr;
    // Only a full path can be bound or lie in an install folder.
    if (normalized.find('\\') != std::string::npos) {
        if (const auto bound = catalog.byPath_.find(normalized); bound != catalog.byPath_.end())
            return &bound->second;
        if (const InstalledGame* installed = findInstalled(catalog.installed_, catalog.folders_,
                                                           catalog.folderLengths_, normalized))
            return installed;
    }
    const auto known = catalog.byExe_.find(name);
    return known == catalog.byExe_.end() ? nullptr : &known->second;
}

std::vector<InstalledGame> matchRunning(const GameCatalog& catalog,
                                        const std::vector<RunningProcess>& processes) {
    std::vector<InstalledGame> matched;
    for (const RunningProcess& process : processes) {
        const InstalledGame* game = identify(catalog, process.path);
        if (game != nullptr && std::ranges::none_of(matched, [&](const InstalledGame& m) {
                return m.key == game->key;
            }))
            matched.push_back(*game);
    }
    return matched;
}

} // namespace playtally
