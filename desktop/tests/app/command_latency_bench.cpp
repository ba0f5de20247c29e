// Prints how long the page's commands and a tray pause wait while a tick uploads 1000 queued
// sessions to a service that takes connections and never answers, and to one that answers each
// batch of 50 after 5 s: bind, unbind and disconnect from the command to its answer, the pause
// item for the tracker lock it takes. The app runs on its own threads and work queues; only the
// service is a stand-in.

#include "app/commands.h"
#include "app_harness.h"
#include "state/session_tracker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace playtally;
using namespace playtally::test_support;

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kRounds = 200;
constexpr std::chrono::milliseconds kBetweenRounds{25};
constexpr std::chrono::seconds kAnswerAfter{5};

double timeCommand(Shared& shared, const char* name, const std::string& args) {
    AwaitedReply reply;
    const auto started = Clock::now();
    handleCommand(shared, name, args, reply.fn());
    reply.wait();
    return Millis(Clock::now() - started).count();
}

double timePause(Shared& shared) {
    const auto started = Clock::now();
    const auto tracker = shared.tracker.lock();
    const double waited = Millis(Clock::now() - started).count();
    setPause(tracker->core.state, Pause::Off{});
    return waited;
}

void print(const char* service, const char* what, std::vector<double> waits) {
    std::sort(waits.begin(), waits.end());
    const auto at = [&waits](double share) {
        return waits[std::min(waits.size() - 1,
                              static_cast<std::size_t>(share * static_cast<double>(waits.size())))];
    };
    std::printf("%-22s %-10s n=%4zu  p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms\n", service, what,
                waits.size(), at(0.5), at(0.99), waits.back());
}

void run(const char* service, bool answers) {
    AppHarness h;
    h.pair();
    AppServices services = h.services();
    services.makeWorkQueue = makeThreadWorkQueue;
    if (!setupApp(h.app, h.shell, services))
        return;
    Shared& shared = h.shared();
    queueSessions(shared, 1000);
    if (answers)
        h.service->whileAnswering = [](const std::string& path) {
            if (path == "/device/sessions")
                std::this_thread::sleep_for(kAnswerAfter);
        };
    else
        h.service->holdNextCallTo = "/device/sessions";

    std::thread tick([&h] { h.tickAt(kStart); });
    while (h.service->requestsTo("/device/sessions").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<double> binds, unbinds, pauses;
    const std::string path = R"("C:\\Games\\G\\g.exe")";
    for (int i = 0; i < kRounds; ++i) {
        binds.push_back(
            timeCommand(shared, "bind_program",
                        R"({"path":)" + path + R"(,"igdbId":7,"title":"G","coverUrl":null})"));
        unbinds.push_back(timeCommand(shared, "unbind_program", R"({"path":)" + path + "}"));
        pauses.push_back(timePause(shared));
        std::this_thread::sleep_for(kBetweenRounds);
    }
    const double disconnect = timeCommand(shared, "disconnect", "{}");
    // The service that never answers lets go of its call only when the program cuts it off.
    h.service->endCallsBy(Clock::now());
    tick.join();

    print(service, "bind", binds);
    print(service, "unbind", unbinds);
    print(service, "pause", pauses);
    print(service, "disconnect", {disconnect});
}

} // namespace

int main() {
    std::printf("1000 queued sessions, %d rounds of bind, unbind and pause during the upload, then "
                "a disconnect\n",
                kRounds);
    run("never answers", false);
    run("answers after 5 s", true);
    return 0;
}
