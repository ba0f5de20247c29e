// The readers on Windows: Steam and GOG through the registry, Epic through ProgramData.

#include "system/epic_games.h"
#include "system/gog_games.h"
#include "system/installed_game_readers.h"
#include "system/registry.h"
#include "system/steam_library.h"
#include "text/utf.h"

#include <windows.h>

namespace playtally {
namespace {

// Returns nothing when the variable is not set, empty text when it is set to nothing, and
// otherwise the value converted from UTF-16.
std::optional<std::string> environmentVariable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        // A variable set to the empty text also gives zero, so the error code must be fresh.
        SetLastError(ERROR_SUCCESS);
        const DWORD needed =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (needed == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string{};
        }
        // On success the answer is the length without the NUL, which is below the buffer size.
        // When the buffer is too small, the answer is the size needed with the NUL, and the loop
        // retries with that size: a 300-character value first returns 301, then fits.
        if (needed < value.size()) {
            value.resize(needed);
            return fromUtf16(std::u16string(value.begin(), value.end()));
        }
        value.resize(needed);
    }
}

} // namespace

std::vector<InstalledGame> readSteamGames() {
    const std::unique_ptr<Registry> registry = makeSystemRegistry();
    const std::optional<std::string> root = steamRootFromRegistry(*registry);
    // Without a Steam root in the registry there are no Steam games, but readInstalledGames still
    // reads the other stores.
    if (!root)
        return {};
    return readSteamRoot(*root);
}

std::vector<InstalledGame> readEpicGames() {
    return readEpicManifests(epicManifestFolder(environmentVariable(L"ProgramData")));
}

std::vector<InstalledGame> readGogGames() {
    const std::unique_ptr<Registry> registry = makeSystemRegistry();
    return readGogGamesFrom(*registry);
}

std::vector<InstalledGame> readInstalledGames() {
    std::vector<InstalledGame> games = readSteamGames();
    // Steam's games come first, then Epic's, then GOG's; a reader that finds nothing adds nothing.
    for (auto* reader : {&readEpicGames, &readGogGames}) {
        std::vector<InstalledGame> more = reader();
        games.insert(games.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
    return games;
}

} // namespace playtally
