// A save interrupted at any moment by a hard kill must leave a complete state file: the old
// state or the new one, never a torn mix and never the default state because of damage.

#include "child_process.h"
#include "save_loop_states.h"
#include "state/state_file.h"
#include "state/state_json.h"
#include "temp_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>

namespace playtally {
namespace {

using test_support::killTestState;
using test_support::readAll;
using test_support::TempFolder;
using test_support::utf8;

TEST(KillDuringSave, every_kill_leaves_a_complete_state_file) {
    TempFolder temp;
    const auto file = temp.path() / "app" / "state.json";
    const State small = killTestState(false);
    const State large = killTestState(true);
    // A failing round names its seed; PLAYTALLY_TEST_SEED runs the same kill times again.
    const char* given = std::getenv("PLAYTALLY_TEST_SEED");
    const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                           : std::random_device{}();
    std::printf("kill times drawn with seed %u (PLAYTALLY_TEST_SEED=%u repeats them)\n", seed,
                seed);
    SCOPED_TRACE("PLAYTALLY_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    // Long enough for several saves to run, so that kills land all over the save cycle.
    std::uniform_int_distribution<int> delayMicros(0, 10'000);

    // The helper starts with the large state, so the file always holds one of the two.
    saveState(utf8(file), small);
    int sawSmall = 0;
    int sawLarge = 0;
    const int rounds = test_support::killRounds();
    for (int round = 0; round < rounds; ++round) {
        const auto helper = test_support::startHelper("state_save_loop", utf8(file));
        ASSERT_NE(helper, nullptr) << "round " << round;
        ASSERT_TRUE(helper->waitForByte()) << "round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        helper->kill();

        const auto bytes = readAll(file);
        const auto decoded = decode(bytes);
        ASSERT_TRUE(decoded.has_value())
            << "round " << round << ": torn state file of " << bytes.size() << " bytes";
        const State loaded = loadState(utf8(file)).state;
        ASSERT_TRUE(loaded == small || loaded == large) << "round " << round;
        (loaded == small ? sawSmall : sawLarge) += 1;
    }
    std::printf("%d kills: %d left the small state, %d the large one\n", rounds, sawSmall,
                sawLarge);
    EXPECT_GT(sawSmall, 0);
    EXPECT_GT(sawLarge, 0);
}

} // namespace
} // namespace playtally
