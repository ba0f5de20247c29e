#include "system/gog_games.h"

#include "text/ascii.h"
#include "text/unicode.h"

#include <algorithm>
#include <array>

namespace playtally {
namespace {

// The 32-bit view first: GOG Galaxy is a 32-bit program and writes there.
constexpr std::array<std::string_view, 2> kGamesKeys{"SOFTWARE\\WOW6432Node\\GOG.com\\Games",
                                                     "SOFTWARE\\GOG.com\\Games"};

// The string values of one game's key; nothing when the key cannot be opened.
std::optional<GogGameKey> readGameKey(RegistryKey& games, std::string_view gamesPath,
                                      const std::string& name) {
    const std::unique_ptr<RegistryKey> game = games.openSubkey(name, RegistryAccess::read);
    if (!game)
        return std::nullopt;
    GogGameKey key{std::string(gamesPath) + "\\" + name, {}};
    for (NamedRegistryValue& value : game->values()) {
        if (std::optional<std::string> text = registryValueText(value.value))
            key.values.emplace_back(std::move(value.name), std::move(*text));
    }
    return key;
}

std::vector<GogGameKey> gameKeysUnder(Registry& registry, std::string_view gamesPath) {
    std::vector<GogGameKey> keys;
    const std::unique_ptr<RegistryKey> games =
        registry.open(RegistryRoot::localMachine, gamesPath, RegistryAccess::read);
    if (!games)
        return keys;
    enumerateByIndex([&](std::uint32_t index) {
        const SubkeyEntry entry = games->subkeyAt(index);
        if (entry.status == SubkeyEntry::Status::found) {
            if (std::optional<GogGameKey> key = readGameKey(*games, gamesPath, entry.name))
                keys.push_back(std::move(*key));
        }
        return entry.status;
    });
    return keys;
}

} // namespace

std::optional<std::string> gogValue(const GogGameKey& key, std::string_view name) {
    const auto it = std::ranges::find_if(
        key.values, [&](const auto& value) { return equalsIgnoringAsciiCase(value.first, name); });
    if (it == key.values.end())
        return std::nullopt;
    std::string text(trimWhiteSpace(it->second));
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<InstalledGame> gogGameFromKey(const GogGameKey& key) {
    if (gogValue(key, "dependsOn"))
        return std::nullopt;

    std::optional<std::string> id = gogValue(key, "productID");
    if (!id)
        id = gogValue(key, "gameID");
    if (!id)
        id = key.path.substr(key.path.rfind('\\') + 1);
    if (id->empty() || !allAsciiDigits(*id))
        return std::nullopt;

    std::optional<std::string> dir = gogValue(key, "path");
    if (!dir) {
        const std::optional<std::string> exe = gogValue(key, "exe");
        if (!exe)
            return std::nullopt;
        const std::size_t cut = exe->rfind('\\');
        if (cut == std::string::npos)
            return std::nullopt;
        dir = exe->substr(0, cut);
    }

    std::optional<std::string> title = gogValue(key, "gameName");
    if (!title)
        title = gogValue(key, "startMenu");
    if (!title)
        return std::nullopt;

    return InstalledGame{GameKey{Store::gog, std::move(*id)}, std::move(*title), std::move(*dir)};
}

std::vector<GogGameKey> collectGogGameKeys(Registry& registry) {
    // The two keys are never combined: the second is only a fallback for machines without the
    // first.
    for (std::string_view path : kGamesKeys) {
        std::vector<GogGameKey> keys = gameKeysUnder(registry, path);
        if (!keys.empty())
            return keys;
    }
    return {};
}

std::vector<InstalledGame> readGogGamesFrom(Registry& registry) {
    std::vector<InstalledGame> games;
    for (const GogGameKey& key : collectGogGameKeys(registry)) {
        if (auto game = gogGameFromKey(key))
            games.push_back(std::move(*game));
    }
    return games;
}

} // namespace playtally
