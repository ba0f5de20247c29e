// Prints the longest time the event loop did not turn while a tick uploads 1000 queued sessions
// to a service that takes a while over each batch of 50, with a tray pause and a binding given
// at the start of the tick. The loop here is this program's main thread, turning as fast as it
// can and asking for the status on each turn, as the window does.

#include "app/status.h"
#include "app/tray_actions.h"
#include "app_harness.h"

#include <chrono>
#include <cstdio>
#include <thread>

using namespace playtally;
using namespace playtally::test_support;

namespace {
// A slow service: long enough that a loop waiting for the tick shows it plainly.
constexpr std::chrono::milliseconds kPerBatch{100};
} // namespace

int main() {
    using Clock = std::chrono::steady_clock;

    AppHarness h;
    h.pair();
    AppServices services = h.services();
    services.makeWorkQueue = makeThreadWorkQueue;
    if (!setupApp(h.app, h.shell, services))
        return 1;
    Shared& shared = h.shared();
    {
        const auto tracker = shared.tracker.lock();
        for (int i = 0; i < 1000; ++i)
            tracker->core.state.queue.push_back(
                FinishedSession{"q" + std::to_string(i), GameKey{Store::steam, "1145360"}, "Hades",
                                kStart - 3'600'000, kStart - 60'000});
    }
    h.service->whileAnswering = [](const std::string& path) {
        if (path == "/device/sessions")
            std::this_thread::sleep_for(kPerBatch);
    };

    std::atomic<bool> ticking{true};
    std::thread tick([&] {
        h.tickAt(kStart);
        ticking = false;
    });
    // Let the tick take the tracker lock and start its first upload.
    while (h.service->requestsTo("/device/sessions").empty())
        std::this_thread::yield();

    Clock::duration longest{};
    auto last = Clock::now();
    bool clicked = false;
    long turns = 0;
    while (ticking) {
        if (!clicked) {
            handleMenuItem(shared, "pause_hour");
            handleCommand(
                shared, "bind_program",
                R"({"path":"C:\\Games\\G\\g.exe","igdbId":7,"title":"G","coverUrl":null})",
                [](const CommandReply&) {});
            clicked = true;
        }
        handleCommand(shared, "get_status", "{}", [](const CommandReply&) {});
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        ++turns;
    }
    tick.join();
    std::printf("loop_wait: 1000 queued sessions, %lld ms per batch: longest loop stall %.1f ms "
                "over %ld turns\n",
                static_cast<long long>(kPerBatch.count()),
                std::chrono::duration<double, std::milli>(longest).count(), turns);
    return 0;
}
