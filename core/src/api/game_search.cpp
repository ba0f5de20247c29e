/*
 * Turns a game name into a catalogue search and the reply into GameHit records.
 * searchGamesForWindow skips very short queries and calls searchGames. searchGames trims the name,
 * cuts it to length and percent-encodes it into the query string, then has ServiceClient::call
 * decode the reply through decodeSearchReply. A failure reaches the window as one of two fixed
 * sentences. gameHitsToJson writes the hits back out for the window.
 */
#include "api/game_search.h"

#include "api/strict_json.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace playtally {

using nlohmann::json;

namespace {

// Characters of the search text sent: enough for any title, short enough for any address.
constexpr std::size_t kQueryChars = 100;
// Fewer characters than this match too much to be worth asking.
constexpr std::size_t kShortestQuery = 2;

// Every field is read before r.ok() is checked, so one missing or mistyped field turns the whole
// hit into nullopt.
std::optional<GameHit> decodeGameHit(const json& value) {
    RecordReader r(value);
    GameHit hit{r.unsignedInt("igdbId"), r.string("title"), r.optionalSignedInt("year"),
                r.optionalString("coverUrl")};
    return r.ok() ? std::optional(std::move(hit)) : std::nullopt;
}

std::optional<std::vector<GameHit>> decodeSearchReply(const json& value) {
    RecordReader r(value);
    // The hits are kept only when the reader accepted the reply's "games" field; otherwise the
    // whole reply is nullopt.
    auto hits = decodeList<GameHit>(r.array("games"), decodeGameHit);
    return r.ok() ? hits : std::nullopt;
}

bool isUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Counts characters, not bytes: the loop only ends because decodeUtf8At moves pos forward past one
// character on each step.
std::size_t countChars(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        decodeUtf8At(text, pos);
    }
    return count;
}

} // namespace

std::string encodeQueryValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Three bytes per input byte covers the case where every byte is escaped. Example: "a b"
    // becomes "a%20b", and byte 0xC3 becomes "%C3" through kHex[0xC] and kHex[0x3].
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0f]);
        }
    }
    return encoded;
}

ServiceResult<std::vector<GameHit>> searchGames(const ServiceClient& client,
                                                std::string_view query) {
    // Cutting happens before encoding, so the 100-character limit counts the user's characters,
    // not the escaped form, which can be up to three times longer.
    const std::string text = firstChars(trimWhiteSpace(query), kQueryChars);
    // The call is anonymous, so no token is sent and a 401 counts as a rejection.
    return client.call("GET", "/games/search?limit=12&q=" + encodeQueryValue(text), std::nullopt,
                       CallKind::anonymous, decodeSearchReply);
}

ServiceResult<std::vector<GameHit>> searchGames(std::string baseUrl, std::string_view query) {
    const ServiceClient client(std::move(baseUrl), std::nullopt, makeHttpTransport());
    return searchGames(client, query);
}

std::expected<std::vector<GameHit>, std::string> searchGamesForWindow(const ServiceClient& client,
                                                                      std::string_view query) {
    // Uses the same trimming as searchGames, so "  a " (one character after trimming) gives an
    // empty list without a request.
    if (countChars(trimWhiteSpace(query)) < kShortestQuery) {
        return std::vector<GameHit>{};
    }
    auto hits = searchGames(client, query);
    if (hits) {
        return std::move(*hits);
    }
    // Transient covers no answer, 408, 429, 5xx and an unreadable reply; a rejection or
    // Unauthorized gets the other sentence.
    return std::unexpected(
        std::string(hits.error().isTransient() ? kSearchUnreachable : kSearchFailed));
}

nlohmann::ordered_json gameHitsToJson(const std::vector<GameHit>& hits) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const GameHit& hit : hits) {
        nlohmann::ordered_json item;
        item["igdbId"] = hit.igdbId;
        item["title"] = hit.title;
        // A missing year or cover is written as null, not left out, so every item carries all four
        // keys in insertion order.
        item["year"] = hit.year ? nlohmann::ordered_json(*hit.year) : nullptr;
        item["coverUrl"] = hit.coverUrl ? nlohmann::ordered_json(*hit.coverUrl) : nullptr;
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace playtally
