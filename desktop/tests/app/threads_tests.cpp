// The tracker thread, pairing runs, commands and tray items all at once, on real threads: run
// under the thread sanitizer (the linux-tsan preset) to show the locking holds.

#include "app/commands.h"
#include "app/status.h"
#include "app/tray_actions.h"
#include "app_harness.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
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

// The test's own thread plays the event loop: while a tick uploads a week's queue (the service
// holds the first batch until the test lets it go), a tray item, page commands and a tray
// refresh all return, and those that need the tracker are done while the call waits.
TEST(AppThreads, the_event_loop_never_waits_for_a_tick_uploading_a_long_queue) {
    AppHarness h;
    h.pair();
    AppServices services = h.services();
    services.makeWorkQueue = makeThreadWorkQueue;
    ASSERT_TRUE(setupApp(h.app, h.shell, services));
    Shared& shared = h.shared();
    queueSessions(shared, 1000);

    h.service->holdNextCallTo = "/device/sessions";
    std::thread tick([&] { h.tickAt(kStart); });
    h.service->waitUntilHolding();

    handleMenuItem(shared, "pause_hour");
    AwaitedReply bind;
    handleCommand(shared, "bind_program",
                  R"({"path":"C:\\Games\\G\\g.exe","igdbId":7,"title":"G","coverUrl":null})",
                  bind.fn());
    AwaitedReply status;
    handleCommand(shared, "get_status", "{}", status.fn());
    ASSERT_TRUE(status.arrived()) << "answered during the tick";
    EXPECT_TRUE(status.wait().ok);
    publishStatus(shared);
    {
        // The bind, on the commands thread, may be refreshing the tray at this moment too.
        const std::lock_guard lock(h.shell.mutex);
        EXPECT_GT(h.shell.menuSets, 0) << "the tray refreshed during the tick";
    }
    // Off the loop, and without waiting for the held upload: the tracker lock is free meanwhile.
    const auto bound = bind.waitAtMost(std::chrono::seconds(30));
    ASSERT_TRUE(bound) << "the binding waited for the upload";
    EXPECT_TRUE(bound->ok);

    h.service->releaseHeld();
    tick.join();
    EXPECT_EQ(h.service->requestsTo("/device/sessions").size(), 20u);
    {
        const auto tracker = shared.tracker.lock();
        EXPECT_EQ(tracker->core.state.binds.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<Pause::Until>(tracker->core.state.pause.value));
    }
    EXPECT_TRUE(shared.wake.waitFor(std::chrono::milliseconds(0))) << "the tracker was woken";

    // Quit during another such tick: the held call ends at once, the closing tick uploads the
    // rest within the ten seconds from the click, and the program exits with 0.
    queueSessions(shared, 1000);
    h.service->holdNextCallTo = "/device/sessions";
    std::thread secondTick([&] { h.tickAt(kStart + 60'000); });
    h.service->waitUntilHolding();
    handleMenuItem(shared, "quit");
    EXPECT_EQ(h.shell.waitForExit(), 0);
    secondTick.join();
    ASSERT_GE(h.service->cutoffs.size(), 2u);
    EXPECT_EQ(h.service->cutoffs[0], h.monotonic);
    EXPECT_EQ(h.service->cutoffs[1], h.monotonic + kQuitTime - kQuitAfterUpload);
    EXPECT_TRUE(h.savedState().queue.empty());
}

// A game folder on a share whose server is off holds the first index build for a minute (the
// seam blocks until the test lets it go): the tray gets its status and menu before that, and a
// tray item is carried out.
TEST(AppThreads, the_first_status_and_the_tray_do_not_wait_for_the_first_index_build) {
    // Leaked on purpose, as above: the tracker thread never ends.
    auto* h = new AppHarness;
    h->pair();
    // Shared with the tracker thread, which may outlive the test.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool opening = false;
        bool released = false;
    };
    auto gate = std::make_shared<Gate>();
    AppServices services = h->services();
    services.finalPath = [gate](const std::string&) -> std::optional<std::string> {
        std::unique_lock lock(gate->mutex);
        gate->opening = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->released; });
        return std::nullopt;
    };
    services.startThread = [](const std::string&, std::function<void()> body) {
        std::thread(std::move(body)).detach();
        return true;
    };
    ASSERT_TRUE(setupApp(h->app, h->shell, services));
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(
            gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->opening; }));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto menuSet = [h] {
        const std::scoped_lock lock(h->shell.mutex);
        return h->shell.menuSets > 0;
    };
    while (!menuSet() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(menuSet()) << "no status while the index build waits";
    handleMenuItem(h->shared(), "pause_indefinite");
    EXPECT_TRUE(std::holds_alternative<Pause::Indefinite>(
        h->shared().tracker.lock()->core.state.pause.value));

    {
        const std::scoped_lock lock(gate->mutex);
        gate->released = true;
    }
    gate->changed.notify_all();
    handleMenuItem(h->shared(), "quit");
    EXPECT_EQ(h->shell.waitForExit(), 0);
}

// A burst of 1000 searches while the service sits on the first: one search thread makes the
// calls, never two at once; each newer query ends the call of the one before it or takes the
// place of the one waiting, and every one is answered; the newest runs without waiting for the
// held call; quitting ends the search thread.
TEST(AppThreads, a_burst_of_searches_makes_one_call_at_a_time_and_runs_the_newest_at_once) {
    AppHarness h;
    AppServices services = h.services();
    services.makeWorkQueue = makeThreadWorkQueue;
    ASSERT_TRUE(setupApp(h.app, h.shell, services));
    Shared& shared = h.shared();
    FakeService& service = *h.searchService;

    service.holdNextCallTo = "/games/search";
    std::vector<AwaitedReply> replies(1000);
    handleCommand(shared, "search_games", R"({"query":"q0"})", replies[0].fn());
    service.waitUntilHolding();
    for (std::size_t i = 1; i < replies.size(); ++i)
        handleCommand(shared, "search_games", R"({"query":"q)" + std::to_string(i) + R"("})",
                      replies[i].fn());

    // Never released: the newest is answered while the first call would still be held.
    const auto newest = replies.back().waitAtMost(std::chrono::seconds(30));
    ASSERT_TRUE(newest) << "the newest waited for the call in flight";
    EXPECT_TRUE(newest->ok) << newest->body;
    const auto first = replies[0].waitAtMost(std::chrono::seconds(30));
    ASSERT_TRUE(first) << "the held call was not ended";
    EXPECT_EQ(first->body, kSearchReplaced);
    // Those between ran to their answer or gave way; either way each was answered.
    for (std::size_t i = 1; i + 1 < replies.size(); ++i)
        EXPECT_TRUE(replies[i].waitAtMost(std::chrono::seconds(30))) << i;
    EXPECT_EQ(service.requestsTo("/games/search?limit=12&q=q999").size(), 1u);
    {
        std::lock_guard lock(service.mutex);
        EXPECT_EQ(service.mostInFlight, 1);
        EXPECT_EQ(service.callers.size(), 1u);
    }
    EXPECT_TRUE(h.service->requestsTo("/games/search?limit=12&q=q999").empty())
        << "searches go over their own transport";

    handleMenuItem(shared, "quit");
    EXPECT_EQ(h.shell.waitForExit(), 0);
    AwaitedReply late;
    handleCommand(shared, "search_games", R"({"query":"late"})", late.fn());
    ASSERT_TRUE(late.arrived()) << "no thread is left to run it: answered at once";
    EXPECT_FALSE(late.wait().ok);
}

} // namespace
} // namespace playtally::test_support
