// The tracker thread, pairing runs, commands and tray items all at once, on real threads: run
// under the thread sanitizer (the linux-tsan preset) to show the locking holds.

#include "app/tray_actions.h"
#include "app_harness.h"

#include <gtest/gtest.h>
#include <thread>

namespace playtally::test_support {
namespace {

TEST(AppThreads, loop_commands_tray_and_pairing_run_together) {
    // Leaked on purpose: the tracker thread never ends, and must never see the record go.
    auto* h = new AppHarness;
    h->pair();
    h->gameRuns(true);
    AppServices services = h->services();
    services.startThread = [](const std::string&, std::function<void()> body) {
        std::thread(std::move(body)).detach();
        return true;
    };
    services.makeWorkQueue = makeThreadWorkQueue;
    // Every tick is a minute later, so sessions open, count and upload while the test runs.
    services.now = [h] { return h->clock.wall += 60'000; };
    ASSERT_TRUE(setupApp(h->app, h->shell, services));
    Shared& shared = h->shared();

    std::thread commands([&] {
        for (int i = 0; i < 50; ++i) {
            const auto path = "C:\\\\Games\\\\G" + std::to_string(i % 5) + "\\\\g.exe";
            handleCommand(shared, "bind_program",
                          R"({"path":")" + path + R"(","igdbId":7,"title":"G","coverUrl":null})",
                          [](const CommandReply&) {});
            handleCommand(shared, "get_status", "{}", [](const CommandReply&) {});
            handleCommand(shared, "unbind_program", R"({"path":")" + path + R"("})",
                          [](const CommandReply&) {});
            if (i % 10 == 0)
                handleCommand(shared, "new_code", "{}", [](const CommandReply&) {});
            if (i % 7 == 0)
                handleCommand(shared, "search_games", R"({"query":"Hades"})",
                              [](const CommandReply&) {});
        }
    });
    std::thread tray([&] {
        for (int i = 0; i < 50; ++i) {
            handleMenuItem(shared, i % 2 ? "pause_indefinite" : "resume");
            handleMenuItem(shared, "start_at_login");
            wakeTracker(shared);
        }
    });
    commands.join();
    tray.join();

    handleMenuItem(shared, "quit");
    EXPECT_EQ(h->shell.waitForExit(), 0);
    const auto tracker = shared.tracker.lock();
    EXPECT_TRUE(tracker->core.state.tracker.open.empty());
    EXPECT_TRUE(tracker->closed);
}

} // namespace
} // namespace playtally::test_support
