#include "catalogue.h"

#include <algorithm>
#include <charconv>

namespace playtally::standin {
namespace {

std::vector<CatalogueGame> makeCatalogue() {
    using namespace std::string_view_literals;
    return {
        {72,
         "Portal 2",
         2011,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co1rs4.jpg",
         "620",
         {"portal2.exe"}},
        {71,
         "Portal",
         2007,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co1x7d.jpg",
         "400",
         {}},
        {121,
         "Halo 3",
         2007,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co2r2g.jpg",
         std::nullopt,
         {"halo3.exe"}},
        {987,
         "Halo: The Master Chief Collection",
         2014,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co2llh.jpg",
         "976730",
         {"mcc-win64-shipping.exe"}},
        {1877,
         "Cyberpunk 2077",
         2020,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co7497.jpg",
         "1091500",
         {"cyberpunk2077.exe"}},
        {119133,
         "Elden Ring",
         2022,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co4jni.jpg",
         "1245620",
         {"eldenring.exe"}},
        {1020,
         "Grand Theft Auto V",
         2013,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co2lbd.jpg",
         "271590",
         {"gta5.exe"}},
        {113112,
         "Hades",
         2020,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co39vc.jpg",
         "1145360",
         {"hades.exe"}},
        {1942,
         "The Witcher 3: Wild Hunt",
         2015,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co1wyy.jpg",
         "292030",
         {"witcher3.exe"}},
        {17000,
         "Stardew Valley",
         2016,
         "https://images.igdb.com/igdb/image/upload/t_cover_big/co5x3e.jpg",
         "413150",
         {"stardew valley.exe"}},
        {1561, "Pok\u00e9mon Red", 1996, std::nullopt, std::nullopt, {}},
        {427, "Tetris", std::nullopt, std::nullopt, std::nullopt, {}},
        {900001,
         kDemoGameTitle,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"playtally-demo-game.exe"sv, "playtally-demo-game"sv}},
    };
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return lowerAscii(a) == lowerAscii(b); }) != text.end();
}

} // namespace

std::span<const CatalogueGame> catalogue() {
    // Never destroyed: a request still in flight while the process exits may read it.
    static const auto* const games = new std::vector<CatalogueGame>(makeCatalogue());
    return *games;
}

bool isTracked(std::string_view store, std::string_view storeGameId) {
    const auto games = catalogue();
    if (store == "steam") {
        return std::any_of(games.begin(), games.end(),
                           [&](const CatalogueGame& g) { return g.steamAppId == storeGameId; });
    }
    if (store == "pc") {
        std::uint64_t id = 0;
        const auto [end, error] =
            std::from_chars(storeGameId.data(), storeGameId.data() + storeGameId.size(), id);
        if (error != std::errc() || end != storeGameId.data() + storeGameId.size()) {
            return false;
        }
        return std::any_of(games.begin(), games.end(),
                           [&](const CatalogueGame& g) { return g.igdbId == id; });
    }
    return false;
}

std::vector<const CatalogueGame*> searchCatalogue(std::string_view query, std::size_t limit) {
    std::vector<const CatalogueGame*> hits;
    for (const CatalogueGame& game : catalogue()) {
        if (hits.size() >= limit) {
            break;
        }
        if (containsIgnoringCase(game.title, query)) {
            hits.push_back(&game);
        }
    }
    return hits;
}

} // namespace playtally::standin
