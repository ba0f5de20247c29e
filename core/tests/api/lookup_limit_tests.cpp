// A name lookup that never ends holds no call past its bounds, on this platform's transport. Run
// by scripts/lib/silent-name-server.sh, where every lookup waits on a name server that never
// answers for longer than a call may last.

#include "api/device_endpoints.h"
#include "api/http_transport.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>
#include <thread>

namespace playtally {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// No hosts file lists it, so only the silent name server could answer for it.
constexpr const char* kUnanswered = "https://service.playtally.test";
constexpr milliseconds kGrace{1'000};

bool underSilentNameServer() {
    const char* server = std::getenv("PLAYTALLY_SILENT_NAME_SERVER");
    return server != nullptr && std::string_view(server) == "127.0.0.1";
}

struct LookupCase {
    const char* name;
    // When the program cuts the call off; nothing means never.
    std::optional<milliseconds> cutOffAfter;
    // The latest the call may end, and how long it must at least have waited on the lookup.
    milliseconds endsBy;
    milliseconds waitsAtLeast;
};

TEST(LookupLimit, a_lookup_that_never_answers_ends_with_the_cut_off_or_the_calls_limit) {
    ASSERT_TRUE(underSilentNameServer()) << "run me through scripts/lib/silent-name-server.sh";
    const LookupCase cases[] = {
        {"cut off at 1 s", milliseconds{1'000}, milliseconds{2'000}, milliseconds{900}},
        {"the call's own limit", std::nullopt, kRequestTimeLimit + kGrace,
         kRequestTimeLimit - milliseconds{100}},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A transport of its own per case, so that one case's cut-off leaves the next alone.
        const std::shared_ptr<HttpTransport> transport = makeHttpTransport();
        const ServiceClient client(kUnanswered, "dt_lookup", transport);
        const auto started = Clock::now();
        if (c.cutOffAfter) {
            transport->endCallsBy(started + *c.cutOffAfter);
        }
        const auto result = sendHeartbeat(client, {});
        const auto took = Clock::now() - started;
        ASSERT_FALSE(result.has_value());
        ASSERT_TRUE(result.error().isTransient());
        EXPECT_EQ(result.error().endedByCutoff(), c.cutOffAfter.has_value())
            << result.error().transient()->message;
        EXPECT_LE(took, c.endsBy);
        EXPECT_GE(took, c.waitsAtLeast)
            << "the lookup did not hang: " << result.error().transient()->message;
    }
}

} // namespace
} // namespace playtally
