// A credential store that can't be reached at start: tracking goes on as a paired PC's, the store
// is asked again with a back-off, and only its answer of "no token" starts a new pairing.

#include "app/token_recovery.h"
#include "app_harness.h"
#include "platform/log.h"
#include "state/temp_folder.h"

#include <gtest/gtest.h>

namespace playtally::test_support {
namespace {

using namespace std::chrono_literals;
// One tracker tick, 30 s in milliseconds.
constexpr Instant kTick = 30'000;

// Reads 0 and 1 both wait 1 s, then each further failed read doubles the wait: 3 reads give 4 s
// and 6 give 32 s. At 7 reads the doubled 64 s is cut to 60 s, and 1000 reads still give only the
// cap.
TEST(StoreRetryDelay, starts_at_a_second_and_doubles_up_to_a_minute) {
    const struct {
        unsigned failedReads;
        std::chrono::milliseconds delay;
    } cases[] = {{0, 1s}, {1, 1s}, {2, 2s}, {3, 4s}, {6, 32s}, {7, 60s}, {1000, 60s}};
    for (const auto& c : cases)
        EXPECT_EQ(storeRetryDelay(c.failedReads), c.delay) << c.failedReads;
}

class TokenRecovery : public ::testing::Test {
protected:
    AppHarness h;
};

TEST_F(TokenRecovery, play_is_recorded_while_the_store_is_away_and_goes_up_once_it_answers) {
    TempFolder temp;
    const auto logFile = temp.path() / "playtally.log";
    // The log goes to a file that the test reads after closing it again with nullopt.
    openProcessLog(logFile);
    h.pair();
    // Three failed reads with retry waits of 1, 2 and 4 s from storeRetryDelay, so the fake wall
    // clock moves on by 7000 ms before the fourth read succeeds.
    h.credentials.unreachableReads = 3; // the start's read and two more
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.shell.windowShows, 0) << "no pairing code for a PC that is paired";
    EXPECT_EQ(h.status()["pairing"]["state"], "idle");
    EXPECT_TRUE(h.status()["paired"]);

    h.gameRuns(true);
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);
    ASSERT_EQ(h.status()["playing"].size(), 1u);
    h.gameRuns(false);
    h.tickAt(kStart + 3 * kTick);
    // The finished session is queued, because no service call may go out until the token is known.
    EXPECT_EQ(h.status()["queued"], 1);
    EXPECT_TRUE(h.service->requests.empty()) << "no call without the token";

    const Instant before = h.clock.wall;
    // Runs the credential retry thread to its end against the fake clock.
    h.runThreads("credentials");
    EXPECT_EQ(h.credentials.reads, 4);
    EXPECT_EQ(h.clock.wall - before, 1'000 + 2'000 + 4'000) << "waits of 1, 2 and 4 s";
    // A zero wait succeeds only if the tracker's wake was already signalled when the token came
    // in.
    EXPECT_TRUE(h.shared().wake.waitFor(0ms)) << "the tracker is woken to upload";
    EXPECT_EQ(h.shell.windowShows, 0);

    // One tick at the current wall time uploads the queued session with the recovered token.
    h.tickAt(h.clock.wall);
    const auto uploads = h.service->requestsTo("/device/sessions");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].authorization, "Bearer tok-1");
    EXPECT_EQ(h.status()["queued"], 0);
    openProcessLog(std::nullopt);

    const std::string log = readAll(logFile);
    for (const char* line : {"Z device token: the test's store is unreachable; tracking goes on, "
                             "asking again\n",
                             "Z device token: read from the credential store after 4 reads\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in:\n" << log;
    // The token's value must never show up in the log.
    EXPECT_EQ(log.find("tok-1"), std::string::npos) << log;
}

TEST_F(TokenRecovery, a_store_that_answers_it_holds_no_token_starts_pairing) {
    // Not paired beforehand: two failed reads, then the store answers that it holds no token, and
    // only that answer opens the window and starts pairing.
    h.credentials.unreachableReads = 2;
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.shell.windowShows, 0);
    EXPECT_TRUE(h.service->requestsTo("/devices/pair/start").empty());

    h.runThreads("credentials");
    EXPECT_EQ(h.shell.windowShows, 1);
    EXPECT_FALSE(h.status()["paired"]);
    EXPECT_EQ(h.status()["pairing"]["state"], "starting");
    // The pair/start request is only sent once the pairing threads run.
    h.runPairingThreads();
    EXPECT_EQ(h.service->requestsTo("/devices/pair/start").size(), 1u);
}

TEST_F(TokenRecovery, a_disconnect_while_the_store_is_away_stands_when_it_answers) {
    h.pair();
    h.credentials.unreachableReads = 1;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.handleCommandSync("disconnect", "{}"));
    EXPECT_EQ(h.shell.windowShows, 1);
    // The entry is keyed by service name and "device-token@" plus the base URL, and it is written
    // after the disconnect, so the recovery thread finds a token that it must ignore.
    h.credentials.entries[{"Playtally Desktop", "device-token@" + baseUrl()}] = "tok-1";

    h.runThreads("credentials");
    EXPECT_FALSE(h.status()["paired"]) << "the stored token must not undo the disconnect";
    EXPECT_EQ(h.shared().tokenSlot.get(), std::nullopt);
    EXPECT_EQ(h.shell.windowShows, 1);
}

// When the first read succeeds, only the tracker thread starts and the store is read once.
TEST_F(TokenRecovery, a_store_that_answers_at_once_starts_no_thread) {
    h.pair();
    ASSERT_TRUE(h.start());
    ASSERT_EQ(h.threads.size(), 1u);
    EXPECT_EQ(h.threads[0].first, "tracker");
    EXPECT_EQ(h.credentials.reads, 1);
}

} // namespace
} // namespace playtally::test_support
