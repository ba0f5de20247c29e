/*
 * Contract tests that every LoginWorld parameter must pass: switching start-at-login on and off,
 * reading the state back, and repairing the command after the executable moves. The fixture's
 * SetUp builds a fresh world for each test, so no state carries from one test to the next.
 * world->userSwitchesOff stands in for the desktop's own switch, and userSwitchOffRecorded checks
 * whether that mark is still there.
 */
#include "start_at_login_contract.h"

namespace playtally {
namespace {

const std::string kOld = R"("C:\Apps\Tracker\tracker.exe" --background)";
const std::string kMoved = R"("D:\Games\Play Tally\tracker.exe" --background)";
// Differs from kOld only in letter case, so repair has to rewrite the command even when the two
// compare equal ignoring case.
const std::string kRecased = R"("C:\apps\tracker\tracker.exe" --background)";

TEST_P(LoginEntryContract, starts_off_and_switching_on_writes_the_command) {
    EXPECT_FALSE(isStartAtLoginEnabled(entry()));
    EXPECT_TRUE(setStartAtLogin(entry(), true, kMoved));
    EXPECT_EQ(entry().command(), kMoved);
    EXPECT_TRUE(isStartAtLoginEnabled(entry()));
}

TEST_P(LoginEntryContract, user_switch_off_reads_off_until_switched_on_here) {
    ASSERT_TRUE(setStartAtLogin(entry(), true, kOld));
    world->userSwitchesOff();
    EXPECT_FALSE(isStartAtLoginEnabled(entry()));
    // Switching on from here must clear the user's recorded switch-off; otherwise the entry would
    // still read off despite the fresh command.
    EXPECT_TRUE(setStartAtLogin(entry(), true, kOld));
    EXPECT_FALSE(world->userSwitchOffRecorded());
}

TEST_P(LoginEntryContract, switching_off_removes_the_command) {
    ASSERT_TRUE(setStartAtLogin(entry(), true, kOld));
    // setStartAtLogin returns the resulting enabled state, so switching off yields false whether
    // or not an entry existed.
    EXPECT_FALSE(setStartAtLogin(entry(), false, kOld));
    EXPECT_EQ(entry().command(), std::nullopt);
    EXPECT_FALSE(setStartAtLogin(entry(), false, kOld)); // already off
}

TEST_P(LoginEntryContract, switching_on_without_a_command_creates_nothing) {
    EXPECT_FALSE(setStartAtLogin(entry(), true, std::nullopt));
    EXPECT_EQ(entry().command(), std::nullopt);
}

TEST_P(LoginEntryContract, repair_points_the_entry_at_the_moved_executable) {
    // Each pass first writes kOld again, so both new commands are repaired from the same starting
    // entry.
    for (const auto& now : {kMoved, kRecased}) {
        ASSERT_TRUE(setStartAtLogin(entry(), true, kOld));
        repairStartAtLogin(entry(), now);
        EXPECT_EQ(entry().command(), now);
        EXPECT_TRUE(isStartAtLoginEnabled(entry()));
    }
}

TEST_P(LoginEntryContract, repair_never_creates_the_entry) {
    repairStartAtLogin(entry(), kMoved);
    EXPECT_EQ(entry().command(), std::nullopt);
    EXPECT_FALSE(isStartAtLoginEnabled(entry()));
}

TEST_P(LoginEntryContract, repair_leaves_the_users_switch_off_and_a_missing_command_alone) {
    ASSERT_TRUE(setStartAtLogin(entry(), true, kOld));
    world->userSwitchesOff();
    // With no command, repair keeps the old one. A real command replaces it but still leaves the
    // user's switch-off in place.
    repairStartAtLogin(entry(), std::nullopt);
    EXPECT_EQ(entry().command(), kOld);
    repairStartAtLogin(entry(), kMoved);
    EXPECT_EQ(entry().command(), kMoved);
    EXPECT_TRUE(world->userSwitchOffRecorded());
    EXPECT_FALSE(isStartAtLoginEnabled(entry()));
}

} // namespace
} // namespace playtally
