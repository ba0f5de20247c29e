#include "system/epic_games.h"

#include "system/file_text.h"
#include "system/json_members.h"
#include "text/ascii.h"

#include <algorithm>

namespace playtally {
namespace {

using Json = nlohmann::json;

bool listsGames(const Json& categories) {
    return std::ranges::any_of(categories, [](const Json& c) {
        return c.is_string() && c.get_ref<const std::string&>() == "games";
    });
}

std::optional<InstalledGame> gameFromManifest(const Json& manifest) {
    if (isTrueMember(manifest, "bIsIncompleteInstall"))
        return std::nullopt;

    const std::optional<std::string> id = trimmedMember(manifest, "CatalogItemId");
    if (!id)
        return std::nullopt;
    // An add-on's manifest names the game it belongs to.
    if (const auto mainId = trimmedMember(manifest, "MainGameCatalogItemId");
        mainId && *mainId != *id)
        return std::nullopt;
    if (const auto categories = manifest.find("AppCategories");
        categories != manifest.end() && categories->is_array() && !listsGames(*categories))
        return std::nullopt;

    std::optional<std::string> dir = trimmedMember(manifest, "InstallLocation");
    if (!dir)
        return std::nullopt;
    std::optional<std::string> title = trimmedMember(manifest, "DisplayName");
    if (!title)
        title = trimmedMember(manifest, "AppName");
    if (!title)
        return std::nullopt;
    if (!isEpicCatalogId(*id))
        return std::nullopt;

    return InstalledGame{GameKey{Store::epic, *id}, std::move(*title), std::move(*dir)};
}

bool isAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

bool isEpicCatalogId(std::string_view id) {
    return std::ranges::all_of(id, isAsciiAlphanumeric);
}

std::string epicManifestFolder(const std::optional<std::string>& programData) {
    // An empty variable counts as unset: joined as a path it would point into the current folder.
    const std::string base =
        programData && !programData->empty() ? *programData : "C:\\ProgramData";
    return joinPath(base, "Epic\\EpicGamesLauncher\\Data\\Manifests");
}

bool isEpicManifestName(const std::filesystem::path& file) {
    // The extension includes its dot, so ".item" is five characters.
    return equalsIgnoringAsciiCase(pathText(file.extension()), ".item");
}

std::optional<InstalledGame> parseEpicManifest(std::string_view text) {
    const Json manifest = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!manifest.is_object())
        return std::nullopt;
    try {
        return gameFromManifest(manifest);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::vector<InstalledGame> readEpicManifests(std::string_view folder) {
    std::vector<InstalledGame> games;
    forEachFile(folder, [&](const std::filesystem::path& file) {
        if (!isEpicManifestName(file))
            return;
        const std::optional<std::string> text = readTextFile(file);
        if (!text)
            return;
        if (auto game = parseEpicManifest(*text))
            games.push_back(std::move(*game));
    });
    return games;
}

} // namespace playtally
