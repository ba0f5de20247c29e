// The one overall limit of a call holds whatever the peer does, on this platform's transport,
// and a redirect is an answer: never followed, so the Authorization header stays with its host.
// An answer's body is read up to the cap and no further, and a proxy that asks for credentials
// is no answer from the service.

#include "api/device_endpoints.h"
#include "trickle_peer.h"

#ifdef _WIN32
#include "api/win32/http_transport_win32.h"
#endif

#include <cstdlib>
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

TEST(TransportLimit, an_answer_body_is_read_up_to_the_cap_and_no_further) {
    struct BodyCase {
        std::string behaviour;
        bool accepted;
    };
    const BodyCase cases[] = {{"body-at-cap", true}, {"body-over-cap", false}};
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Sixteen mebibytes take a while under Wine or a sanitizer; only the outcome counts here.
        const ServiceClient client(addressOf(c.behaviour), "dt_limit",
                                   test_support::tricklePeer().transport, std::chrono::minutes(2));
        const auto result = sendHeartbeat(client, {});
        if (c.accepted) {
            ASSERT_TRUE(result.has_value())
                << (result.error().transient() ? result.error().transient()->message : "refused");
            EXPECT_TRUE(*result);
        } else {
            ASSERT_FALSE(result.has_value());
            ASSERT_TRUE(result.error().isTransient());
            EXPECT_NE(result.error().transient()->message.find("longer than 16 MiB"),
                      std::string::npos)
                << result.error().transient()->message;
        }
    }
}

#ifdef _WIN32
// WinHTTP pointed at the proxy by name: Wine's WinHTTP takes no proxy from the process's
// environment, and its default proxy setting is shared by every program in the prefix.
class ThroughProxy {
public:
    explicit ThroughProxy(int port)
        : transport(makeWinHttpTransportThroughProxy("127.0.0.1:" + std::to_string(port))) {}

    const std::shared_ptr<HttpTransport> transport;
};
#else
// libcurl with this process's proxy settings pointed at the proxy for as long as it lives, with
// nothing exempt from them; libcurl reads them at every call.
class ThroughProxy {
public:
    explicit ThroughProxy(int port) {
        const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
        for (const char* name : kProxyNames) {
            replace(name, proxy);
        }
        for (const char* name : kExemptionNames) {
            replace(name, "");
        }
    }
    ~ThroughProxy() {
        for (const auto& [name, value] : saved_) {
            set(name, value.value_or(""));
        }
    }
    ThroughProxy(const ThroughProxy&) = delete;
    ThroughProxy& operator=(const ThroughProxy&) = delete;

    const std::shared_ptr<HttpTransport> transport = makeHttpTransport();

private:
    static constexpr const char* kProxyNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY"};
    static constexpr const char* kExemptionNames[] = {"no_proxy", "NO_PROXY"};

    void replace(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old == nullptr ? std::nullopt : std::optional<std::string>(old));
        set(name, value);
    }

    // An empty value removes the variable.
    static void set(const char* name, const std::string& value) {
        if (value.empty()) {
            unsetenv(name);
        } else {
            setenv(name, value.c_str(), 1);
        }
    }

    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};
#endif

// Whatever a proxy answers in the service's place is no answer from the service: the call fails
// as a transport failure, and nothing may be dropped for it.
TEST(TransportLimit,
     a_proxy_answering_in_the_services_place_fails_the_call_as_a_transport_failure) {
    struct ProxyCase {
        std::string behaviour;
        // Through a tunnel, as every service address is, or as a plain request the proxy
        // forwards, where its answer comes back as the answer's status.
        std::string scheme;
    };
    const ProxyCase cases[] = {
        {"proxy-auth", "https://"},
        {"proxy-auth", "http://"},
        {"proxy-refuse", "https://"},
    };
    const auto& peer = test_support::tricklePeer();
    const std::string target = "127.0.0.1:" + std::to_string(peer.ports.at("target"));
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.behaviour + " " + c.scheme);
        const ThroughProxy proxy(peer.ports.at(c.behaviour));
        const ServiceClient client(c.scheme + target, "dt_limit", proxy.transport, kLimit);
        const auto result = sendHeartbeat(client, {});
        ASSERT_FALSE(result.has_value()) << "the proxy was not used";
        EXPECT_TRUE(result.error().isTransient())
            << "not the service's refusal: nothing may be dropped for it";
    }
}

} // namespace
} // namespace playtally
