/*
 * Tests the game search: percent-encoding of the query, and the trimming and 100-character cut of
 * what is actually sent. It checks that hits decode with optional year and cover, and that one bad
 * hit fails the whole answer. It also covers searchGamesForWindow, which sends nothing for short
 * queries, maps failures to kSearchFailed or kSearchUnreachable, and writes hits to JSON with
 * nulls spelled out. The fixture's sentQuery reads the most recent recorded request, so it must
 * follow a search.
 */
#include "api/fake_http_transport.h"
#include "api/game_search.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace playtally {
namespace {

// The query is the last parameter, so everything after this prefix is the encoded query.
constexpr std::string_view kSearchAddress = "https://svc.test/games/search?limit=12&q=";

// Only ASCII letters, digits and - . _ ~ pass through. Every other byte becomes %XX in upper-case
// hex, each byte separately: é (C3 A9) becomes %C3%A9.
TEST(QueryEncoding, keeps_unreserved_ascii_and_escapes_every_other_byte) {
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"Halo 3", "Halo%203"},
        {"Pok\u00e9mon", "Pok%C3%A9mon"},
        {"AT&T #1", "AT%26T%20%231"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"100%/?+=", "100%25%2F%3F%2B%3D"},
        {"\U0001F3AE", "%F0%9F%8E%AE"},
        {"\x7f\x01", "%7F%01"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encodeQueryValue(c.text), c.encoded);
    }
}

class GameSearch : public ::testing::Test {
protected:
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    ServiceClient client{"https://svc.test", "tok", transport};

    std::string sentQuery() const {
        const std::string& url = transport->sent().back().request.url;
        // An EXPECT rather than an ASSERT, so a wrong prefix is reported while the substring is
        // still returned.
        EXPECT_TRUE(url.starts_with(kSearchAddress)) << url;
        return url.substr(kSearchAddress.size());
    }
};

// In the third case the leading space is trimmed, leaving 99 y's and two é's, which is 101
// characters. The cut to 100 keeps one é, sent as %C3%A9. The loop also checks that no request
// carries an Authorization header.
TEST_F(GameSearch, sends_the_trimmed_query_cut_to_100_characters_without_a_token) {
    const struct {
        std::string query;
        std::string sent;
    } cases[] = {
        {"  Halo 3\t", "Halo%203"},
        {std::string(150, 'x'), std::string(100, 'x')},
        {" " + std::string(99, 'y') + "\u00e9\u00e9", std::string(99, 'y') + "%C3%A9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        transport->answer(200, R"({"games":[]})");
        ASSERT_TRUE(searchGames(client, c.query));
        EXPECT_EQ(sentQuery(), c.sent);
        const HttpRequest& request = transport->sent().back().request;
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.body, "");
        for (const auto& header : request.headers) {
            EXPECT_NE(header.first, "Authorization");
        }
    }
}

// A missing or null year or cover decodes as nullopt, the unknown "slug" member is ignored, and a
// negative year is kept.
TEST_F(GameSearch, hits_decode_with_optional_year_and_cover) {
    transport->answer(
        200,
        R"({"games":[)"
        R"({"igdbId":7,"title":"Halo 3","year":2007,"coverUrl":"https://images.igdb.com/c.jpg"},)"
        R"({"igdbId":8,"title":"No Year"},)"
        R"({"igdbId":9,"title":"Nulls","year":null,"coverUrl":null,"slug":"x"},)"
        R"({"igdbId":10,"title":"Old","year":-500}]})");
    const auto hits = searchGames(client, "halo");
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(*hits, (std::vector<GameHit>{
                         {7, "Halo 3", 2007, "https://images.igdb.com/c.jpg"},
                         {8, "No Year", std::nullopt, std::nullopt},
                         {9, "Nulls", std::nullopt, std::nullopt},
                         {10, "Old", -500, std::nullopt},
                     }));
}

// A negative, fractional or textual id, a fractional year, a non-string cover, a missing title or
// a missing "games" array each reject the whole answer.
TEST_F(GameSearch, one_malformed_hit_spoils_the_whole_answer) {
    const char* bodies[] = {
        R"({"games":[{"igdbId":1,"title":"ok"},{"igdbId":-1,"title":"negative"}]})",
        R"({"games":[{"igdbId":1.5,"title":"fraction"}]})",
        R"({"games":[{"igdbId":"1","title":"text id"}]})",
        R"({"games":[{"igdbId":1,"title":"t","year":1999.5}]})",
        R"({"games":[{"igdbId":1,"title":"t","coverUrl":5}]})",
        R"({"games":[{"igdbId":1}]})",
        R"({"hits":[]})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        transport->answer(200, body);
        const auto hits = searchGames(client, "halo");
        ASSERT_FALSE(hits.has_value());
        EXPECT_EQ(hits.error(), ServiceClient::unexpectedResponse());
    }
}

TEST_F(GameSearch, window_gets_an_empty_list_for_short_queries_without_a_request) {
    // Each of these has fewer than two characters after trimming. "é" counts as one character
    // despite its two bytes, and U+3000 is trimmed like the space beside it.
    for (const char* query : {"", "a", "   a  ", "\u00e9", " \u3000"}) {
        SCOPED_TRACE(query);
        const auto answer = searchGamesForWindow(client, query);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->empty());
    }
    EXPECT_TRUE(transport->sent().empty());
    transport->answer(200, R"({"games":[]})");
    // Two é's are enough to send a request, and exactly one goes out.
    EXPECT_TRUE(searchGamesForWindow(client, " \u00e9\u00e9 "));
    EXPECT_EQ(transport->sent().size(), 1u);
}

// 401, 404 and 400 map to kSearchFailed. 503, 429, a transport failure and an undecodable 200 map
// to kSearchUnreachable.
TEST_F(GameSearch, window_texts_for_failures) {
    const struct {
        const char* name;
        HttpResult outcome;
        std::string_view text;
    } cases[] = {
        {"401", HttpResponse{401, ""}, kSearchFailed},
        {"404", HttpResponse{404, ""}, kSearchFailed},
        {"400", HttpResponse{400, R"({"error":{"code":"BAD_QUERY"}})"}, kSearchFailed},
        {"503", HttpResponse{503, ""}, kSearchUnreachable},
        {"429", HttpResponse{429, ""}, kSearchUnreachable},
        {"no network", std::unexpected(TransportFailure{"could not resolve host"}),
         kSearchUnreachable},
        {"undecodable", HttpResponse{200, R"({"games":[{"igdbId":-1,"title":"x"}]})"},
         kSearchUnreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A responder rather than a queued answer answers any number of requests, so each case
        // stands alone however many requests the call makes.
        transport->setResponder([&](const HttpRequest&) { return c.outcome; });
        const auto answer = searchGamesForWindow(client, "Halo");
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), c.text);
    }
}

TEST_F(GameSearch, window_gets_every_hit_in_the_services_order_with_nulls_written_out) {
    std::string body = R"({"games":[)";
    // Ids run from 20 down to 1, and the last entry closes the array. Twenty hits exceed the
    // limit=12 in the address, yet all twenty are expected back.
    for (int id = 20; id > 0; --id) {
        body +=
            R"({"igdbId":)" + std::to_string(id) + R"(,"title":"G)" + std::to_string(id) + "\"}";
        body += id > 1 ? "," : "]}";
    }
    transport->answer(200, body);
    const auto answer = searchGamesForWindow(client, "game");
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), 20u);
    EXPECT_EQ(answer->front().igdbId, 20u);
    // Absent year and cover are written as explicit nulls, and members come out in the order
    // igdbId, title, year, coverUrl.
    EXPECT_EQ(gameHitsToJson({answer->front(), GameHit{1, "H", 2007, "https://c"}}).dump(),
              R"([{"igdbId":20,"title":"G20","year":null,"coverUrl":null},)"
              R"({"igdbId":1,"title":"H","year":2007,"coverUrl":"https://c"}])");
}

} // namespace
} // namespace playtally
