#pragma once
// "Add Game" asks the service's game catalogue (IGDB ids and covers) for a name. The search is
// not a device call: no token, same behaviour paired or not.

#include "api/service_client.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally {

struct GameHit {
    std::uint64_t igdbId = 0;
    std::string title;
    std::optional<std::int64_t> year;
    std::optional<std::string> coverUrl; // passed on as received
    bool operator==(const GameHit&) const = default;
};

// The two sentences the window shows when a search fails.
inline constexpr std::string_view kSearchUnreachable =
    "Couldn't reach Playtally. Check your connection and try again.";
inline constexpr std::string_view kSearchFailed = "That search didn't work. Try another name.";

// Percent-encoding for a query value: ASCII letters, digits and "-._~" stay, every other byte
// of the UTF-8 form becomes %XX with upper-case hex digits.
std::string encodeQueryValue(std::string_view text);

// The search request itself: the query trimmed and cut to 100 characters.
ServiceResult<std::vector<GameHit>> searchGames(const ServiceClient& client,
                                                std::string_view query);
// The same with a client of its own, made without a token for `baseUrl`.
ServiceResult<std::vector<GameHit>> searchGames(std::string baseUrl, std::string_view query);

// The window command "search_games": no request for fewer than 2 characters after trimming,
// the hits in the service's order, or one of the two sentences above. It blocks, so the command
// layer runs it on a worker thread.
std::expected<std::vector<GameHit>, std::string> searchGamesForWindow(const ServiceClient& client,
                                                                      std::string_view query);

// The command's result: objects with "igdbId", "title", "year", "coverUrl" in that order, the
// last two null when there is none.
nlohmann::ordered_json gameHitsToJson(const std::vector<GameHit>& hits);

} // namespace playtally
