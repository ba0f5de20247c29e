// A long run of uploads through a service that misbehaves at random: refusals, a revoked-looking
// token, overload, garbage, stalls past the time limit and dropped connections, some of them
// after the service has already logged the batch. Whatever happens, no session is lost and
// none is logged twice.

#include "api/service_sync.h"
#include "service_under_test.h"
#include "test_random_sources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

namespace playtally {
namespace {

using nlohmann::json;
using test_support::newTrustingTransport;
using test_support::serviceUnderTest;

constexpr int kSessions = 2000;
constexpr auto kLimit = std::chrono::milliseconds(600);
constexpr int kStallMs = 1500; // past the limit above

json randomFaults(int count, std::mt19937& random) {
    const json kinds[] = {
        {{"kind", "none"}},
        {{"kind", "none"}},
        {{"kind", "none"}},
        {{"kind", "status"}, {"status", 400}, {"body", R"({"error":{"code":"BAD_BATCH"}})"}},
        {{"kind", "status"}, {"status", 401}},
        {{"kind", "status"}, {"status", 429}},
        {{"kind", "status"},
         {"status", 500},
         {"body", "<html>oops</html>"},
         {"contentType", "text/html"}},
        {{"kind", "status"}, {"status", 500}, {"afterHandling", true}},
        {{"kind", "status"}, {"status", 200}, {"body", "{\"results\":[{\"clientSessionId\":"}},
        {{"kind", "stall"}, {"stallMs", kStallMs}},
        {{"kind", "stall"}, {"stallMs", kStallMs}, {"afterHandling", true}},
        {{"kind", "drop"}},
        {{"kind", "drop"}, {"afterHandling", true}},
        {{"kind", "truncate"}, {"afterHandling", true}},
    };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kinds) - 1);
    json steps = json::array();
    for (int i = 0; i < count; ++i) {
        steps.push_back(kinds[pick(random)]);
    }
    return steps;
}

TEST(ServiceSoak, no_session_is_lost_or_logged_twice_through_a_misbehaving_service) {
    test_support::StandInControl control;
    control.reset();
    const std::string token = control.addDevice("Soak PC");
    std::mt19937 random(20240301); // NOLINT(bugprone-random-generator-seed): a failing run repeats
    control.faultSequence("sessions", randomFaults(120, random));

    TrackerCore core;
    Instant now = 1'700'000'000'000;
    core.state.known.fetchedAt = now;
    std::bernoulli_distribution tracked(0.9);
    for (int i = 0; i < kSessions; ++i) {
        const std::string id = "soak" + std::to_string(i);
        const std::string appId = tracked(random) ? "620" : "999999";
        core.state.queue.push_back(FinishedSession{id, GameKey{Store::steam, appId}, "Game",
                                                   now - 7'200'000, now - 3'600'000});
        core.state.recent.push_back(
            RecentSession{id, "Game", now - 7'200'000, now - 3'600'000, RecentStatus::queued});
    }

    const ServiceClient client(serviceUnderTest().baseUrl, token, newTrustingTransport(), kLimit);
    ScriptedRandom noSpread;
    int ticks = 0;
    while (!core.state.queue.empty() && ticks < 500) {
        serviceSync(core, now, client, noSpread);
        now += kUploadBackoffMax; // every back-off has run out by the next tick
        ++ticks;
    }
    ASSERT_TRUE(core.state.queue.empty()) << "after " << ticks << " ticks";

    const auto logged = control.loggedSessions();
    int refused = 0;
    for (const RecentSession& recent : core.state.recent) {
        SCOPED_TRACE(recent.clientSessionId);
        const auto found = logged.find(recent.clientSessionId);
        const int times = found == logged.end() ? 0 : found->second;
        EXPECT_LE(times, 1);
        switch (recent.status) {
        case RecentStatus::queued:
            ADD_FAILURE() << "still queued although the queue is empty";
            break;
        case RecentStatus::logged:
            EXPECT_EQ(times, 1);
            break;
        case RecentStatus::notTracked:
            EXPECT_EQ(times, 0);
            break;
        case RecentStatus::refused:
            ++refused;
            break;
        }
    }
    // The random sequence refuses some batches; the rest of the sessions got through.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, kSessions);
}

} // namespace
} // namespace playtally
