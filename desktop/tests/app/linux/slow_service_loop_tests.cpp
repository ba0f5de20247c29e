// The event loop never waits for the network, shown with the program's own loop and service
// client: see slow_service_run.h for the run.

#include "app/tray_actions.h"
#include "slow_service_run.h"

#include <gtest/gtest.h>

namespace playtally::test_support {
namespace {

// Short, so that the whole run takes a few seconds; the benchmark takes longer ones.
constexpr std::chrono::milliseconds kPerUpload{50};

TEST(SlowService, the_loop_turns_through_a_week_of_uploads_and_quit_ends_within_its_bound) {
    const SlowServiceRun run = runAgainstSlowService(kPerUpload);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);

    EXPECT_EQ(run.batches, 20u) << "a week's queue goes up in batches of 50";
    EXPECT_TRUE(run.statusOk);
    EXPECT_LT(run.answeredAtStatus, run.batches) << "the status was answered during the tick";
    EXPECT_GE(run.turnsDuringTick, static_cast<long>(run.batches))
        << "the loop went on turning through the tick";
    EXPECT_TRUE(run.bindingOk);
    EXPECT_LT(run.answeredAtBinding, run.batches) << "the binding was done during the tick";
    EXPECT_EQ(run.bindings, 1u);
    EXPECT_TRUE(run.pausedForAnHour);

    ASSERT_GE(run.cutoffs.size(), 2u);
    EXPECT_GE(run.cutoffs[0], run.quitAt) << "the held upload is cut off at the click";
    EXPECT_EQ(run.cutoffs[1] - run.cutoffs[0], kQuitTime - kQuitAfterUpload)
        << "the closing upload's bound";
    EXPECT_LE(run.quitTook, kQuitTime);
    EXPECT_EQ(run.sessionsLogged, 2u * kWeekOfSessions) << "both weeks reached the service";
    EXPECT_EQ(run.queueLeft, 0u);
}

} // namespace
} // namespace playtally::test_support
