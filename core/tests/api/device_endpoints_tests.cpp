/*
 * Tests the device endpoints: the exact JSON written for heartbeat and upload bodies, the title
 * cut, the store names, and the method and address each call uses. It also tests how a 200 answer
 * decodes, where anything outside the expected shape becomes ServiceClient::unexpectedResponse().
 * The DeviceCalls fixture wires a FakeHttpTransport into a ServiceClient. Answers are queued
 * before a call and consumed first in, first out, one per request, and every request is recorded
 * for later inspection.
 */
#include "api/device_endpoints.h"
#include "api/fake_http_transport.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The start time 1709316309042 ms is the one the heartbeat test expects written as
// 2024-03-01T18:05:09.042Z.
OpenSession portal2() {
    return OpenSession{"0123456789abcdef0123456789abcdef",
                       GameKey{Store::steam, "620"},
                       "Portal 2",
                       1709316309042,
                       1709316999000,
                       true};
}

// The comparison is byte for byte, so any change of key order, spacing or time format fails. The
// expected members appear in alphabetical order: startedAt, store, storeGameId, title.
TEST(DeviceBodies, heartbeat_is_written_byte_for_byte) {
    EXPECT_EQ(heartbeatBody({}), R"({"running":[]})");

    const HeartbeatGame games[] = {heartbeatGameOf(portal2())};
    EXPECT_EQ(heartbeatBody(games),
              R"({"running":[{"startedAt":"2024-03-01T18:05:09.042Z","store":"steam",)"
              R"("storeGameId":"620","title":"Portal 2"}]})");
}

TEST(DeviceBodies, upload_is_written_byte_for_byte_with_json_escapes_and_utf8_as_is) {
    const FinishedSession session{"ffffffffffffffffffffffffffffffff", GameKey{Store::pc, "1942"},
                                  "Pok\u00e9mon \"Red\"\\\t", 0, 61000};
    const SessionUpload uploads[] = {sessionUploadOf(session)};
    EXPECT_EQ(uploadBody(uploads),
              "{\"sessions\":[{\"clientSessionId\":\"ffffffffffffffffffffffffffffffff\","
              "\"endedAt\":\"1970-01-01T00:01:01.000Z\",\"startedAt\":\"1970-01-01T00:00:00.000Z\","
              "\"store\":\"pc\",\"storeGameId\":\"1942\","
              "\"title\":\"Pok\u00e9mon \\\"Red\\\"\\\\\\t\"}]}");
}

TEST(DeviceBodies, titles_are_cut_to_200_characters_never_inside_one) {
    OpenSession open = portal2();
    // 250 é's take 500 bytes; the expected 200 é's take 400 bytes, so the cut counts characters
    // and never splits one.
    open.title = repeat("\u00e9", 250); // two bytes each
    EXPECT_EQ(heartbeatGameOf(open).title, repeat("\u00e9", 200));

    // The same cut applies to uploads, and a title under the limit passes unchanged.
    FinishedSession finished{"id", GameKey{Store::epic, "x"}, repeat("a", 300), 0, 1};
    EXPECT_EQ(sessionUploadOf(finished).title, repeat("a", 200));
    finished.title = "short";
    EXPECT_EQ(sessionUploadOf(finished).title, "short");
}

TEST(DeviceBodies, every_store_is_written_by_its_name) {
    const std::pair<Store, const char*> stores[] = {
        {Store::steam, "steam"}, {Store::epic, "epic"}, {Store::gog, "gog"}, {Store::pc, "pc"}};
    for (const auto& [store, name] : stores) {
        OpenSession open = portal2();
        open.key.store = store;
        EXPECT_EQ(heartbeatGameOf(open).store, name);
    }
}

class DeviceCalls : public ::testing::Test {
protected:
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    ServiceClient client{"https://svc.test", "tok", transport};

    // Answers `body` with 200 and checks what `call` makes of it: `expected`, or an unexpected
    // response when nothing is expected.
    template <class Call, class T>
    void expectDecoded(const char* body, Call call, const std::optional<T>& expected) {
        SCOPED_TRACE(body);
        transport->answer(200, body);
        const auto result = call();
        if (expected) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, *expected);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), ServiceClient::unexpectedResponse());
        }
    }
};

TEST_F(DeviceCalls, each_call_goes_to_its_endpoint) {
    // Three answers are queued up front, in the order of the three calls below, because the fake
    // hands them out first in, first out.
    transport->answer(200, "{}");
    transport->answer(200, R"({"results":[]})");
    transport->answer(200, R"({"version":1,"games":[]})");
    ASSERT_TRUE(sendHeartbeat(client, {}));
    ASSERT_TRUE(uploadSessions(client, {}));
    ASSERT_TRUE(fetchKnownGames(client));
    const auto& sent = transport->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].request.method + " " + sent[0].request.url,
              "POST https://svc.test/device/heartbeat");
    EXPECT_EQ(sent[0].request.body, R"({"running":[]})");
    EXPECT_EQ(sent[1].request.method + " " + sent[1].request.url,
              "POST https://svc.test/device/sessions");
    EXPECT_EQ(sent[1].request.body, R"({"sessions":[]})");
    EXPECT_EQ(sent[2].request.method + " " + sent[2].request.url,
              "GET https://svc.test/device/known-games");
    // The GET for known games is expected to carry no body at all.
    EXPECT_EQ(sent[2].request.body, "");
}

TEST_F(DeviceCalls, heartbeat_answer_decoding) {
    // A missing "tracked" member counts as false and extra members are ignored. A null, string or
    // number value is rejected, as are a duplicated key and a top level that is not an object.
    const struct {
        const char* body;
        std::optional<bool> tracked; // nothing: unexpected response
    } cases[] = {
        {R"({"tracked":true})", true},
        {R"({"tracked":false})", false},
        {"{}", false},
        {R"({"tracked":true,"extra":{"deep":[1,2]}})", true},
        {R"({"tracked":null})", std::nullopt},
        {R"({"tracked":"true"})", std::nullopt},
        {R"({"tracked":1})", std::nullopt},
        {R"({"tracked":true,"tracked":false})", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        expectDecoded(
            c.body, [&] { return sendHeartbeat(client, {}); }, c.tracked);
    }
}

TEST_F(DeviceCalls, upload_answer_decoding) {
    using R = std::vector<SessionResult>;
    // Member order inside a result does not matter and extra members are ignored. A status outside
    // logged, unmatched and invalid is rejected (matching is case-sensitive), as is a missing or
    // non-string id, a "results" that is not an array, or no "results" at all.
    const struct {
        const char* body;
        std::optional<R> results;
    } cases[] = {
        {R"({"results":[]})", R{}},
        {R"({"results":[{"clientSessionId":"a","status":"logged"},)"
         R"({"status":"unmatched","clientSessionId":"b","note":1},)"
         R"({"clientSessionId":"c","status":"invalid"}]})",
         R{{"a", ResultStatus::logged},
           {"b", ResultStatus::unmatched},
           {"c", ResultStatus::invalid}}},
        {R"({"results":[{"clientSessionId":"a","status":"logged"},)"
         R"({"clientSessionId":"b","status":"duplicate"}]})",
         std::nullopt},
        {R"({"results":[{"clientSessionId":"a","status":"Logged"}]})", std::nullopt},
        {R"({"results":[{"status":"logged"}]})", std::nullopt},
        {R"({"results":[{"clientSessionId":7,"status":"logged"}]})", std::nullopt},
        {R"({"results":{}})", std::nullopt},
        {R"({"results":null})", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        expectDecoded(
            c.body, [&] { return uploadSessions(client, {}); }, c.results);
    }
}

TEST_F(DeviceCalls, known_games_answer_decoding) {
    // "version" must be an integer from 0 to 4294967295; 2.0 is refused even though it is whole.
    // "gameId" may reach 18446744073709551615 but not go negative. "exe" must be an array of
    // strings and "title" must be present, while the extra "etag" member is ignored.
    const struct {
        const char* body;
        std::optional<KnownGames> known;
    } cases[] = {
        {R"({"version":4294967295,"games":[{"gameId":18446744073709551615,"title":"T",)"
         R"("exe":["t.exe","T64.EXE"]},{"gameId":0,"title":"","exe":[]}],"etag":"x"})",
         KnownGames{
             4294967295u,
             {KnownGame{18446744073709551615u, "T", {"t.exe", "T64.EXE"}}, KnownGame{0, "", {}}}}},
        {R"({"version":-1,"games":[]})", std::nullopt},
        {R"({"version":4294967296,"games":[]})", std::nullopt},
        {R"({"version":2.0,"games":[]})", std::nullopt},
        {R"({"games":[]})", std::nullopt},
        {R"({"version":1})", std::nullopt},
        {R"({"version":1,"games":[{"gameId":-5,"title":"T","exe":[]}]})", std::nullopt},
        {R"({"version":1,"games":[{"gameId":1,"title":"T","exe":"t.exe"}]})", std::nullopt},
        {R"({"version":1,"games":[{"gameId":1,"title":"T","exe":[null]}]})", std::nullopt},
        {R"({"version":1,"games":[{"gameId":1,"exe":[]}]})", std::nullopt},
    };
    for (const auto& c : cases) {
        expectDecoded(
            c.body, [&] { return fetchKnownGames(client); }, c.known);
    }
}

TEST_F(DeviceCalls, refused_token_and_server_errors_reach_every_call) {
    // Each call is wrapped in a lambda so that the same two answers can be tried against all three
    // endpoints.
    const std::function<std::optional<ServiceError>()> calls[] = {
        [&] { return sendHeartbeat(client, {}).error(); },
        [&] { return uploadSessions(client, {}).error(); },
        [&] { return fetchKnownGames(client).error(); },
    };
    for (const auto& call : calls) {
        // Two answers are queued per round and each call() consumes one, so the queue is empty
        // before the next endpoint's round.
        transport->answer(401, R"({"error":{"code":"TOKEN_REVOKED"}})");
        EXPECT_TRUE(call()->isUnauthorized());
        transport->answer(500, "{}");
        EXPECT_EQ(call(), ServiceError{ServiceError::Transient{"HTTP 500"}});
    }
}

} // namespace
} // namespace playtally
