// The one overall limit of a call holds whatever the peer does, on this platform's transport,
// and a redirect is an answer: never followed, so the Authorization header stays with its host.

#include "api/device_endpoints.h"
#include "trickle_peer.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLimit{2'000};
constexpr std::chrono::milliseconds kGrace{1'000};

std::string addressOf(const std::string& behaviour) {
    return "https://127.0.0.1:" + std::to_string(test_support::tricklePeer().ports.at(behaviour));
}

ServiceClient deviceClientOf(const std::string& behaviour) {
    return ServiceClient(addressOf(behaviour), "dt_limit", test_support::tricklePeer().transport,
                         kLimit);
}

struct PeerCase {
    std::string behaviour;
    // Nothing: the call must fail as Transient. Otherwise the refusal it must end in.
    std::optional<ServiceError::Rejected> refusal;
};

TEST(TransportLimit, every_call_ends_within_its_limit_with_the_right_failure) {
    const PeerCase cases[] = {
        {"silent", std::nullopt},
        {"tls-trickle", std::nullopt},
        {"head-trickle", std::nullopt},
        {"body-trickle", std::nullopt},
        {"redirect", ServiceError::Rejected{302, std::nullopt}},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const ServiceClient client = deviceClientOf(c.behaviour); // the peer is up before the clock
        const auto started = Clock::now();
        const auto result = sendHeartbeat(client, {});
        const auto took = Clock::now() - started;
        EXPECT_LE(took, kLimit + kGrace);
        ASSERT_FALSE(result.has_value());
        if (c.refusal) {
            ASSERT_NE(result.error().rejected(), nullptr) << "an answer, not a failure";
            EXPECT_EQ(*result.error().rejected(), *c.refusal);
        } else {
            EXPECT_TRUE(result.error().isTransient());
        }
    }
}

TEST(TransportLimit, the_redirect_target_never_sees_the_authorization_header) {
    ASSERT_FALSE(sendHeartbeat(deviceClientOf("redirect"), {}));
    const auto seen = test_support::tricklePeer().transport->send(
        HttpRequest{"GET", addressOf("target") + "/authorization-seen", {}, {}}, kLimit);
    ASSERT_TRUE(seen.has_value()) << seen.error().message;
    EXPECT_EQ(seen->status, 200);
    EXPECT_EQ(seen->body, "0");
}

TEST(TransportLimit, a_cut_off_ends_a_call_in_flight_before_its_own_limit) {
    const auto transport = test_support::tricklePeer().transport;
    const ServiceClient client(addressOf("body-trickle"), "dt_limit", transport,
                               std::chrono::seconds(20));
    std::thread cutter([&transport] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        transport->endCallsBy(Clock::now());
    });
    const auto started = Clock::now();
    const auto result = sendHeartbeat(client, {});
    const auto took = Clock::now() - started;
    cutter.join();
    transport->endCallsBy(Clock::time_point::max());
    EXPECT_LE(took, std::chrono::milliseconds(500) + kGrace);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isTransient());
}

} // namespace
} // namespace playtally
