#include "system/heroic_games.h"

#include "system/epic_games.h"
#include "system/file_text.h"
#include "system/json_members.h"
#include "text/ascii.h"

#include <algorithm>
#include <unordered_map>

namespace playtally {
namespace {

using Json = nlohmann::json;

// The parsed file; a null value when it cannot be read or is not JSON.
Json readJsonFile(const std::string& path, const Json::parser_callback_t& keep = nullptr) {
    const std::optional<std::string> text = readTextFile(pathFromText(path));
    if (!text)
        return Json();
    Json document = Json::parse(*text, keep, /*allow_exceptions=*/false);
    return document.is_discarded() ? Json() : document;
}

// An app name becomes a file name: one that could leave the metadata folder is not used.
bool isSafeFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

bool listsGames(const Json& categories) {
    return std::ranges::any_of(categories, [](const Json& category) {
        return trimmedMember(category, "path") == "games";
    });
}

// Epic's catalog item id of a game from legendary's metadata file; nothing for DLC (it names
// its main game), for items whose categories leave out "games", and without an id.
std::optional<std::string> catalogIdOfGame(const Json& document) {
    const Json& metadata = memberOrNull(document, "metadata");
    if (!memberOrNull(metadata, "mainGameItem").is_null())
        return std::nullopt;
    if (const Json& categories = memberOrNull(metadata, "categories");
        categories.is_array() && !listsGames(categories))
        return std::nullopt;
    std::optional<std::string> id = trimmedMember(metadata, "id");
    if (!id)
        id = trimmedMember(memberOrNull(memberOrNull(document, "asset_infos"), "Windows"),
                           "catalog_item_id");
    if (!id || !isEpicCatalogId(*id))
        return std::nullopt;
    return id;
}

std::optional<InstalledGame> legendaryGame(std::string_view folder, const std::string& key,
                                           const Json& entry) {
    if (!entry.is_object() || isTrueMember(entry, "is_dlc"))
        return std::nullopt;
    const std::string appName = trimmedMember(entry, "app_name").value_or(key);
    std::optional<std::string> dir = trimmedMember(entry, "install_path");
    if (!dir || !isSafeFileName(appName))
        return std::nullopt;
    const std::optional<std::string> id =
        catalogIdOfGame(readJsonFile(joinPath(joinPath(folder, "metadata"), appName + ".json")));
    if (!id)
        return std::nullopt;
    std::string title = trimmedMember(entry, "title").value_or(appName);
    return InstalledGame{GameKey{Store::epic, *id}, std::move(title), std::move(*dir)};
}

// App name -> title from Heroic's copy of the GOG library. Only those two members of each game
// are kept while parsing: the library lists every owned game with much more besides.
std::unordered_map<std::string, std::string> gogLibraryTitles(std::string_view heroicFolder) {
    const Json::parser_callback_t keep = [](int depth, Json::parse_event_t event, Json& parsed) {
        if (event != Json::parse_event_t::key || depth != 3)
            return true;
        const auto& name = parsed.get_ref<const std::string&>();
        return name == "app_name" || name == "title";
    };
    const Json library = readJsonFile(joinPath(heroicFolder, "gog_store/library.json"), keep);
    std::unordered_map<std::string, std::string> titles;
    const Json& games = memberOrNull(library, "games");
    if (!games.is_array())
        return titles;
    for (const Json& game : games) {
        std::optional<std::string> appName = trimmedMember(game, "app_name");
        std::optional<std::string> title = trimmedMember(game, "title");
        if (appName && title)
            titles.try_emplace(std::move(*appName), std::move(*title));
    }
    return titles;
}

// The install folder's last component, for a game the library does not name.
std::string folderName(std::string_view dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    return std::string(dir.substr(dir.rfind('/') + 1));
}

} // namespace

std::vector<std::string> heroicFoldersFromHome(const EnvironmentLookup& environment) {
    std::vector<std::string> folders;
    if (const std::optional<std::string> config = configHome(environment))
        folders.push_back(joinPath(*config, "heroic"));
    if (const std::optional<std::string> home = homeFolder(environment))
        folders.push_back(joinPath(*home, ".var/app/com.heroicgameslauncher.hgl/config/heroic"));
    return folders;
}

std::vector<std::string> legendaryFolders(const std::vector<std::string>& heroicFolders,
                                          const EnvironmentLookup& environment) {
    std::vector<std::string> folders;
    folders.reserve(heroicFolders.size() + 1);
    for (const std::string& heroic : heroicFolders)
        folders.push_back(joinPath(heroic, "legendaryConfig/legendary"));
    if (const std::optional<std::string> config = configHome(environment))
        folders.push_back(joinPath(*config, "legendary"));
    return folders;
}

std::vector<InstalledGame> readLegendaryGames(std::string_view folder) {
    std::vector<InstalledGame> games;
    const Json installed = readJsonFile(joinPath(folder, "installed.json"));
    if (!installed.is_object())
        return games;
    for (const auto& [key, entry] : installed.items()) {
        if (auto game = legendaryGame(folder, key, entry))
            games.push_back(std::move(*game));
    }
    return games;
}

std::vector<InstalledGame> readHeroicGogGames(std::string_view heroicFolder) {
    std::vector<InstalledGame> games;
    const Json document = readJsonFile(joinPath(heroicFolder, "gog_store/installed.json"));
    const Json& installed = memberOrNull(document, "installed");
    if (!installed.is_array())
        return games;
    std::optional<std::unordered_map<std::string, std::string>> titles;
    for (const Json& entry : installed) {
        if (isTrueMember(entry, "is_dlc"))
            continue;
        std::optional<std::string> id = trimmedMember(entry, "appName");
        std::optional<std::string> dir = trimmedMember(entry, "install_path");
        if (!id || !allAsciiDigits(*id) || !dir)
            continue;
        // Read only when some game is installed: the library is the larger file by far.
        if (!titles)
            titles = gogLibraryTitles(heroicFolder);
        const auto named = titles->find(*id);
        std::string title = named != titles->end() ? named->second : folderName(*dir);
        if (title.empty())
            continue;
        games.push_back(
            InstalledGame{GameKey{Store::gog, std::move(*id)}, std::move(title), std::move(*dir)});
    }
    return games;
}

} // namespace playtally
