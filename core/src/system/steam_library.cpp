/*
 * Finds Steam installations and turns their app manifests into InstalledGame records. A root comes
 * from the registry or from the home folder. librariesOfRoot reads its libraryfolders.vdf through
 * steamLibraries, and readLibrary parses each appmanifest file in a library's steamapps folder
 * with parseAppManifest. readSteamRoots also skips libraries it has already read and drops
 * installs that are compatibility tools. Unreadable files and malformed entries are skipped, so
 * each reader returns whatever it could find.
 */
#include "system/steam_library.h"

#include "system/file_text.h"
#include "system/key_values.h"
#include "text/ascii.h"
#include "text/normalize_path.h"
#include "text/unicode.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <system_error>

namespace playtally {
namespace {

// Steam's own tools (the Steamworks redistributables, Proton and the Linux runtimes) have app
// manifests like games but are never played.
constexpr std::array<std::string_view, 5> kExcludedAppIds{"228980", "1070560", "1391110", "1628350",
                                                          "1493710"};

// The trimmed text of `value`; nothing when it is missing or a block.
std::optional<std::string> trimmedText(const KvValue* value) {
    if (value == nullptr || value->text() == nullptr)
        return std::nullopt;
    return std::string(trimWhiteSpace(*value->text()));
}

std::vector<std::string> listedLibraries(std::string_view libraryFoldersText) {
    std::vector<std::string> libraries;
    const std::optional<KvBlock> document = parseKeyValues(libraryFoldersText);
    if (!document)
        return libraries;
    const KvValue* folders = kvChild(*document, "libraryfolders");
    if (folders == nullptr || folders->block() == nullptr)
        return libraries;

    for (const KvPair& pair : *folders->block()) {
        // Only entries with numeric keys are libraries; other keys in the block are passed over.
        if (!allAsciiDigits(pair.key))
            continue;
        // Older files give the folder as the value itself, newer ones a block with "path".
        const std::optional<std::string> path = pair.value.block() != nullptr
                                                    ? trimmedText(kvChild(pair.value, "path"))
                                                    : trimmedText(&pair.value);
        if (!path || path->empty())
            continue;
        // Duplicates are dropped by an ASCII case-insensitive comparison, keeping the first
        // spelling; "D:\Steam" and "d:\steam" are listed once.
        const bool known = std::ranges::any_of(libraries, [&](const std::string& library) {
            return equalsIgnoringAsciiCase(library, *path);
        });
        if (!known)
            libraries.push_back(*path);
    }
    return libraries;
}

std::optional<std::string> registryText(Registry& registry, RegistryRoot root,
                                        std::string_view path, std::string_view name) {
    const std::unique_ptr<RegistryKey> key = registry.open(root, path, RegistryAccess::read);
    if (!key)
        return std::nullopt;
    return readRegistryText(*key, name);
}

std::optional<std::string> steamRootIn(std::string_view base, std::string_view rest) {
    // A candidate counts only when it holds a steamapps folder; a file system error reads as no
    // folder. resolvedPath then gives the form with links resolved.
    const std::string candidate = joinPath(base, rest);
    std::error_code error;
    if (!std::filesystem::is_directory(pathFromText(joinPath(candidate, "steamapps")), error))
        return std::nullopt;
    return resolvedPath(candidate);
}

std::vector<std::string> librariesOfRoot(std::string_view root) {
    const std::string listFile = joinPath(joinPath(root, "steamapps"), "libraryfolders.vdf");
    // An unreadable libraryfolders.vdf gives empty text, which lists no libraries, so only the
    // root itself is read.
    return steamLibraries(root, readTextFile(pathFromText(listFile)).value_or(std::string{}));
}

// Appends the games of every app manifest in the library's steamapps folder.
void readLibrary(const std::string& library, std::vector<InstalledGame>& games) {
    forEachFile(joinPath(library, "steamapps"), [&](const std::filesystem::path& file) {
        // Files in steamapps are filtered by name before anything is read, so libraryfolders.vdf
        // and other files are never parsed.
        if (!isAppManifestName(fileNameText(file)))
            return;
        const std::optional<std::string> text = readTextFile(file);
        if (!text)
            return;
        if (auto game = parseAppManifest(*text, library))
            games.push_back(std::move(*game));
    });
}

// Proton and the Steam Linux Runtimes describe themselves to the client in this file; games
// never have one.
bool isCompatibilityTool(const InstalledGame& game) {
    std::error_code error;
    // An error while checking reads as not existing, so the install is kept as a game.
    return std::filesystem::exists(pathFromText(joinPath(game.installDir, "toolmanifest.vdf")),
                                   error);
}

} // namespace

std::optional<std::string> steamRootFromRegistry(Registry& registry) {
    std::optional<std::string> root =
        registryText(registry, RegistryRoot::currentUser, "Software\\Valve\\Steam", "SteamPath");
    // The machine-wide value is tried only when the per-user value is missing; a per-user value
    // that exists but is blank ends the search.
    if (!root)
        root = registryText(registry, RegistryRoot::localMachine,
                            "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath");
    // A blank per-user value means Steam is not set up for this user; the machine-wide value is
    // not consulted then.
    if (!root || trimWhiteSpace(*root).empty())
        return std::nullopt;
    // A value such as "c:/program files/steam" becomes "c:\program files\steam".
    std::ranges::replace(*root, '/', '\\');
    return root;
}

std::optional<std::string> steamRootFromHome(const EnvironmentLookup& environment) {
    const std::optional<std::string> home = homeFolder(environment);
    if (home) {
        // The first candidate holding steamapps wins, and later ones are not checked.
        if (auto root = steamRootIn(*home, ".steam/steam"))
            return root;
    }
    // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
    if (const auto dataHome = environment("XDG_DATA_HOME");
        dataHome && dataHome->starts_with('/')) {
        if (auto root = steamRootIn(*dataHome, "Steam"))
            return root;
    }
    if (home)
        return steamRootIn(*home, ".local/share/Steam");
    return std::nullopt;
}

std::vector<std::string> steamLibraries(std::string_view root,
                                        std::string_view libraryFoldersText) {
    std::vector<std::string> libraries = listedLibraries(libraryFoldersText);
    // Both sides go through normalizePath, so the root counts as listed even in a differently
    // written form, and it is put in front only when it is absent.
    const std::string rootKey = normalizePath(root);
    const bool rootListed = std::ranges::any_of(
        libraries, [&](const std::string& library) { return normalizePath(library) == rootKey; });
    if (!rootListed)
        libraries.insert(libraries.begin(), std::string(root));
    return libraries;
}

bool isAppManifestName(std::string_view fileName) {
    constexpr std::string_view prefix = "appmanifest_";
    constexpr std::string_view suffix = ".acf";
    // At least one digit must sit between prefix and suffix: "appmanifest_.acf" has 16 characters,
    // one short of the minimum of 17.
    if (fileName.size() < prefix.size() + 1 + suffix.size())
        return false;
    if (!fileName.starts_with(prefix) || !fileName.ends_with(suffix))
        return false;
    return allAsciiDigits(
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size()));
}

std::optional<InstalledGame> parseAppManifest(std::string_view text, std::string_view library) {
    const std::optional<KvBlock> document = parseKeyValues(text);
    if (!document)
        return std::nullopt;
    const KvValue* state = kvChild(*document, "AppState");
    if (state == nullptr)
        return std::nullopt;
    const std::optional<std::string> appId = trimmedText(kvChild(*state, "appid"));
    const std::optional<std::string> installDir = trimmedText(kvChild(*state, "installdir"));
    if (!appId || !installDir)
        return std::nullopt;
    // The app id must be non-empty ASCII digits and the install folder non-empty; ids in
    // kExcludedAppIds are then dropped.
    if (appId->empty() || !allAsciiDigits(*appId) || installDir->empty())
        return std::nullopt;
    if (std::ranges::find(kExcludedAppIds, *appId) != kExcludedAppIds.end())
        return std::nullopt;

    std::optional<std::string> title = trimmedText(kvChild(*state, "name"));
    // A missing or blank name falls back to the install folder name, so every game has a title.
    if (!title || title->empty())
        title = installDir;

    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    // With library "D:\Games" and installdir "Foo", this gives "D:\Games\steamapps\common\Foo" on
    // Windows.
    std::string folder = std::string(library) + separator + "steamapps" + separator + "common" +
                         separator + *installDir;
    return InstalledGame{GameKey{Store::steam, *appId}, std::move(*title), std::move(folder)};
}

std::vector<InstalledGame> readSteamRoot(std::string_view root) {
    std::vector<InstalledGame> games;
    // Unlike readSteamRoots, this neither skips repeated libraries nor drops compatibility tools.
    for (const std::string& library : librariesOfRoot(root))
        readLibrary(library, games);
    return games;
}

std::vector<std::string> steamRootsFromHome(const EnvironmentLookup& environment) {
    std::vector<std::string> roots;
    if (std::optional<std::string> native = steamRootFromHome(environment))
        roots.push_back(std::move(*native));
    const std::optional<std::string> home = homeFolder(environment);
    if (!home)
        return roots;
    for (std::string_view sandboxed : {".var/app/com.valvesoftware.Steam/.local/share/Steam",
                                       "snap/steam/common/.local/share/Steam"}) {
        std::optional<std::string> root = steamRootIn(*home, sandboxed);
        // The native root may be one of these reached through a link.
        if (root && std::ranges::find(roots, *root) == roots.end())
            roots.push_back(std::move(*root));
    }
    return roots;
}

std::vector<InstalledGame> readSteamRoots(const std::vector<std::string>& roots) {
    std::vector<InstalledGame> games;
    std::set<std::string> librariesRead;
    for (const std::string& root : roots) {
        for (const std::string& library : librariesOfRoot(root)) {
            // Libraries are keyed by their resolved path, so a library listed by two roots, or
            // reached through a link, is read only once, by the first root that lists it.
            if (!librariesRead.insert(resolvedPath(library)).second)
                continue;
            // first marks where this library's games begin, so the tool filter touches only those
            // games; earlier libraries' games were filtered already.
            const std::size_t first = games.size();
            readLibrary(library, games);
            games.erase(std::remove_if(games.begin() + static_cast<std::ptrdiff_t>(first),
                                       games.end(), isCompatibilityTool),
                        games.end());
        }
    }
    return games;
}

} // namespace playtally
