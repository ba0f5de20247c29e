#pragma once
// The program's own parts against a service that is slow to take sessions: the app on the GTK
// shell's event loop, its calls made by the libcurl transport over HTTPS to the trickling peer's
// slow service. While a tick uploads a week's queue (1000 sessions in 20 batches), a tray pause,
// a binding and a status request are given on the loop, as the tray menu and the window give
// them. Once the week is up, another week's queue is sent, and Quit is clicked while
// the first of its uploads is held. The test checks the outcome; the benchmark prints the
// longest stall of the loop.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace playtally::test_support {

struct SlowServiceRun {
    using Clock = std::chrono::steady_clock;

    // Empty when the run went through; else why it was given up.
    std::string failure;
    int exitCode = -1;

    // The first week's uploads, and how many of them the service had answered when the status
    // request's reply, and then the binding's, arrived.
    std::size_t batches = 0;
    std::size_t answeredAtStatus = 0;
    std::size_t answeredAtBinding = 0;
    bool statusOk = false;
    bool bindingOk = false;
    // How often the loop turned from the first upload to the binding's reply, and the longest it
    // went without turning meanwhile.
    long turnsDuringTick = 0;
    Clock::duration longestStall{};

    // The click on Quit, the cut-offs the app set from then on, and when the loop ended.
    Clock::time_point quitAt;
    std::vector<Clock::time_point> cutoffs;
    Clock::duration quitTook{};

    // After the end: sessions the service logged, sessions left in the saved queue, bindings,
    // and whether the pause for an hour was set.
    std::size_t sessionsLogged = 0;
    std::size_t queueLeft = 0;
    std::size_t bindings = 0;
    bool pausedForAnHour = false;
};

inline constexpr int kWeekOfSessions = 1000;

// Runs it once, the slow service taking `perUpload` over each upload. Once per process: the
// tracker thread it starts never ends.
SlowServiceRun runAgainstSlowService(std::chrono::milliseconds perUpload);

} // namespace playtally::test_support
