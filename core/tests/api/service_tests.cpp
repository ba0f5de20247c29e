// Every call of the service client against the service stand-in over HTTPS on 127.0.0.1, with
// the platform's own transport (libcurl natively, WinHTTP under Wine) and faults injected.

#include "api/device_endpoints.h"
#include "api/game_search.h"
#include "api/service_sync.h"
#include "service_under_test.h"
#include "test_random_sources.h"
#include "text/ascii.h"

#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace playtally {
namespace {

using nlohmann::json;
using test_support::newTrustingTransport;
using test_support::serviceUnderTest;
using Clock = std::chrono::steady_clock;

std::optional<std::string> headerOf(const json& request, const std::string& name) {
    for (const json& header : request["headers"]) {
        if (equalsIgnoringAsciiCase(header[0].get<std::string>(), name)) {
            return header[1].get<std::string>();
        }
    }
    return std::nullopt;
}

class ServiceOverHttps : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes first so the faults hit and the requests counted belong to this test only.
        control.reset();
        token = control.addDevice();
    }

    // Every client gets its own new transport; the limit is passed to the client as its time
    // limit.
    ServiceClient device(std::chrono::milliseconds limit = kRequestTimeLimit) const {
        return ServiceClient(serviceUnderTest().baseUrl, token, newTrustingTransport(), limit);
    }
    // No token, as the public search endpoint must get no Authorization header.
    static ServiceClient anonymous() {
        return ServiceClient(serviceUnderTest().baseUrl, std::nullopt, newTrustingTransport());
    }

    static FinishedSession finished(const std::string& id, const std::string& appId = "620") {
        return FinishedSession{id, GameKey{Store::steam, appId}, "Portal 2", 1709316309042,
                               1709319909042};
    }

    test_support::StandInControl control;
    std::string token;
};

TEST_F(ServiceOverHttps, device_calls_arrive_exactly_as_written_and_their_answers_decode) {
    const ServiceClient client = device();
    const HeartbeatGame playing[] = {heartbeatGameOf(
        OpenSession{"id", GameKey{Store::steam, "620"}, "Portal 2", 1709316309042, 0, true})};
    const SessionUpload uploads[] = {sessionUploadOf(finished("s-tracked")),
                                     sessionUploadOf(finished("s-unknown", "999999"))};

    EXPECT_EQ(sendHeartbeat(client, playing), true);
    EXPECT_EQ(uploadSessions(client, uploads),
              (std::vector<SessionResult>{{"s-tracked", ResultStatus::logged},
                                          {"s-unknown", ResultStatus::unmatched}}));
    const auto known = fetchKnownGames(client);
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->version, 3u);
    EXPECT_TRUE(std::any_of(known->games.begin(), known->games.end(),
                            [](const KnownGame& g) { return g.title == "Playtally Demo Game"; }));

    const json requests = control.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Bodies are built with the same encoders the endpoints use, so the comparison is byte for
    // byte.
    const struct {
        const char* method;
        const char* target;
        std::string body;
    } expected[] = {
        {"POST", "/device/heartbeat", heartbeatBody(playing)},
        {"POST", "/device/sessions", uploadBody(uploads)},
        {"GET", "/device/known-games", ""},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].target);
        EXPECT_EQ(requests[i]["method"], expected[i].method);
        EXPECT_EQ(requests[i]["target"], expected[i].target);
        EXPECT_EQ(requests[i]["body"], expected[i].body);
        EXPECT_EQ(headerOf(requests[i], "User-Agent"), "PlaytallyDesktop/0.1.0");
        EXPECT_EQ(headerOf(requests[i], "Authorization"), "Bearer " + token);
        // Content-Type is required exactly when a body was sent, so the GET must carry none.
        EXPECT_EQ(headerOf(requests[i], "Content-Type"),
                  expected[i].body.empty()
                      ? std::nullopt
                      : std::optional<std::string>("application/json; charset=utf-8"));
    }
}

TEST_F(ServiceOverHttps, search_sends_the_encoded_query_and_no_token) {
    // The query's outer spaces are trimmed before encoding, and é goes out as its UTF-8 bytes,
    // %C3%A9.
    const auto hits = searchGames(anonymous(), "  Pok\u00e9mon ");
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(*hits, (std::vector<GameHit>{{1561, "Pok\u00e9mon Red", 1996, std::nullopt}}));
    // The window search asks the same endpoint with the same limit of 12; its inner space is sent
    // as %20.
    const auto halo = searchGamesForWindow(anonymous(), "Halo 3");
    ASSERT_TRUE(halo.has_value());
    ASSERT_FALSE(halo->empty());
    EXPECT_EQ(halo->front().igdbId, 121u);

    const json requests = control.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["target"], "/games/search?limit=12&q=Pok%C3%A9mon");
    EXPECT_EQ(requests[1]["target"], "/games/search?limit=12&q=Halo%203");
    EXPECT_EQ(headerOf(requests[0], "Authorization"), std::nullopt);
    EXPECT_EQ(headerOf(requests[0], "Content-Type"), std::nullopt);
}

TEST_F(ServiceOverHttps, every_kind_of_bad_answer_ends_in_the_right_failure) {
    const auto transient = [](const char* message) {
        return ServiceError{ServiceError::Transient{message}};
    };
    const struct {
        const char* name;
        json fault;
        std::optional<ServiceError> expected; // nothing: Transient with the client's own message
    } cases[] = {
        {"401",
         {{"kind", "status"}, {"status", 401}, {"body", R"({"error":{"code":"TOKEN_REVOKED"}})"}},
         ServiceError{ServiceError::Unauthorized{}}},
        {"503 page",
         {{"kind", "status"},
          {"status", 503},
          {"body", "<html>down</html>"},
          {"contentType", "text/html"}},
         transient("HTTP 503")},
        {"429", {{"kind", "status"}, {"status", 429}}, transient("HTTP 429")},
        {"HTML with 200",
         {{"kind", "status"},
          {"status", 200},
          {"body", "<html>hi</html>"},
          {"contentType", "text/html"}},
         transient("unexpected response")},
        {"null tracked",
         {{"kind", "status"}, {"status", 200}, {"body", R"({"tracked":null})"}},
         transient("unexpected response")},
        {"garbage",
         {{"kind", "status"}, {"status", 200}, {"body", "\x01{\"tracked\":"}},
         transient("unexpected response")},
        {"duplicate key",
         {{"kind", "status"}, {"status", 200}, {"body", R"({"tracked":true,"tracked":false})"}},
         transient("unexpected response")},
        {"410 with code",
         {{"kind", "status"}, {"status", 410}, {"body", R"({"error":{"code":"PAIRING_EXPIRED"}})"}},
         ServiceError{ServiceError::Rejected{410, "PAIRING_EXPIRED"}}},
        {"400 empty",
         {{"kind", "status"}, {"status", 400}},
         ServiceError{ServiceError::Rejected{400, std::nullopt}}},
        {"dropped", {{"kind", "drop"}}, std::nullopt},
        {"cut short", {{"kind", "truncate"}}, std::nullopt},
    };
    // Each fault is installed for one use, so the heartbeat right after it is the call that meets
    // it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control.fault("heartbeat", c.fault);
        const auto result = sendHeartbeat(device(), {});
        ASSERT_FALSE(result.has_value());
        if (c.expected) {
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            ASSERT_TRUE(result.error().isTransient());
            EXPECT_FALSE(result.error().transient()->message.empty());
        }
    }
    EXPECT_TRUE(sendHeartbeat(device(), {}).has_value()); // the faults are used up
}

TEST_F(ServiceOverHttps, one_transport_serves_several_threads_at_once) {
    // The app hands one transport to the tracker, the pairing worker and every search.
    const auto shared = newTrustingTransport();
    // Atomic because all six threads add to it at once.
    std::atomic<int> answered = 0;
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            const ServiceClient client(serviceUnderTest().baseUrl, std::nullopt, shared);
            for (int i = 0; i < 5; ++i) {
                const auto hits = searchGames(client, "portal");
                answered += hits.has_value() && hits->size() == 2 ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Six threads times five searches each.
    EXPECT_EQ(answered, 30);
}

TEST_F(ServiceOverHttps, stall_past_the_time_limit_fails_transient_when_the_limit_ends) {
    constexpr auto kLimit = std::chrono::milliseconds(1500);
    // The stall lasts 60 s, far past the 1.5 s limit, so only the limit can end the call.
    control.fault("known-games", {{"kind", "stall"}, {"stallMs", 60'000}});
    const auto start = Clock::now();
    const auto result = fetchKnownGames(device(kLimit));
    const auto took = Clock::now() - start;
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isTransient());
    // 100 ms of slack below the limit allows for clock granularity; the upper bound of 6.5 s shows
    // the call did not wait out the stall.
    EXPECT_GE(took, kLimit - std::chrono::milliseconds(100));
    EXPECT_LT(took, kLimit + std::chrono::seconds(5)) << "the limit must bound the whole call";

    // A slow answer that comes inside the limit is an answer.
    control.fault("known-games", {{"kind", "stall"}, {"stallMs", 300}});
    // A 300 ms stall under a 10 s limit must still decode as a normal answer.
    EXPECT_TRUE(fetchKnownGames(device(std::chrono::seconds(10))).has_value());
}

TEST_F(ServiceOverHttps, revoked_token_is_unauthorized_on_every_device_call) {
    control.revoke(token);
    const ServiceClient client = device();
    // Empty inputs are enough: the token alone decides the failure.
    EXPECT_TRUE(sendHeartbeat(client, {}).error().isUnauthorized());
    EXPECT_TRUE(uploadSessions(client, {}).error().isUnauthorized());
    EXPECT_TRUE(fetchKnownGames(client).error().isUnauthorized());
}

TEST_F(ServiceOverHttps, upload_whose_answer_was_lost_is_logged_once_when_sent_again) {
    control.fault("sessions", {{"kind", "drop"}, {"afterHandling", true}});
    TrackerCore core;
    // A fetch time of zero makes the known-games list stale at the first tick.
    core.state.known.fetchedAt = 0;
    core.state.queue = {finished("lost-answer")};
    core.state.recent = {RecentSession{"lost-answer", "Portal 2", 0, 1, RecentStatus::queued}};
    const ServiceClient client = device();
    ScriptedRandom noSpread; // the stale list is fetched at the first tick

    constexpr Instant kNow = 1'700'000'000'000;
    EXPECT_EQ(serviceSync(core, kNow, client, noSpread), (TickResult{true, false})); // known games
    EXPECT_EQ(core.state.queue.size(), 1u);
    // The session stays queued and one upload failure is counted.
    EXPECT_EQ(core.sync.uploadFailures, 1u);
    // The retry comes exactly at the backoff for one failure.
    serviceSync(core, kNow + uploadBackoff(1), client, noSpread);
    EXPECT_TRUE(core.state.queue.empty());
    EXPECT_EQ(core.state.recent[0].status, RecentStatus::logged);
    EXPECT_EQ(control.loggedSessions()["lost-answer"], 1);
}

TEST_F(ServiceOverHttps, sync_empties_a_queue_of_120_in_one_tick) {
    TrackerCore core;
    // The fetch time equals the tick's time, so the known-games list is fresh.
    core.state.known.fetchedAt = 1'700'000'000'000;
    for (int i = 0; i < 120; ++i) {
        core.state.queue.push_back(finished("q" + std::to_string(i)));
    }
    ScriptedRandom noSpread;
    EXPECT_EQ(serviceSync(core, 1'700'000'000'000, device(), noSpread), (TickResult{true, false}));
    EXPECT_TRUE(core.state.queue.empty());
    const auto logged = control.loggedSessions();
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(logged.count("q" + std::to_string(i)), 1u) << i;
    }
    EXPECT_EQ(control.requests().size(), 3u);
}

} // namespace
} // namespace playtally
