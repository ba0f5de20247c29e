#pragma once
// The stand-in's small game catalogue: IGDB-style ids, years and cover addresses for the
// search, Steam app ids and executable names for deciding which games it tracks.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace playtally::standin {

struct CatalogueGame {
    std::uint64_t igdbId;
    std::string_view title;
    std::optional<std::int64_t> year;
    std::optional<std::string_view> coverUrl;
    std::optional<std::string_view> steamAppId;
    std::vector<std::string_view> exe; // names the known-games list carries
};

std::span<const CatalogueGame> catalogue();

// The version number of the known-games list the stand-in hands out.
inline constexpr std::uint32_t kKnownGamesVersion = 3;

// The game the demo plays: a program of this name is recognised through the known-games list.
inline constexpr std::string_view kDemoGameTitle = "Playtally Demo Game";

// Whether the service tracks play of this game: a Steam app id in the catalogue, or for "pc"
// an id of the catalogue (the known-games ids and the IGDB ids are the same numbers here).
bool isTracked(std::string_view store, std::string_view storeGameId);

// Titles containing `query`, ignoring ASCII letter case, in catalogue order, at most `limit`.
std::vector<const CatalogueGame*> searchCatalogue(std::string_view query, std::size_t limit);

} // namespace playtally::standin
