// The program's entry point. No command-line argument is read: "--background", which the start
// at login entry passes, changes nothing. A shell may start the program again as a process of its
// own (the Linux window), with an argument only it reads.

#include "app/app.h"
#include "platform/log.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

int main(int argc, char** argv) {
    if (const auto code = playtally::runShellProcessIfAsked(argc, argv)) {
        return *code;
    }
    playtally::openProcessLog(playtally::logFilePath());
    playtally::App app;
    auto services = playtally::systemServices();
#ifdef PLAYTALLY_TEST_AWAY_AFTER_MS
    // Only the end-to-end test's own build of the program waits less than 15 minutes.
    services.awayAfterMs = PLAYTALLY_TEST_AWAY_AFTER_MS;
#endif
    const int code = playtally::runApp(app, playtally::runShell, std::move(services),
                                       playtally::showStartFailure);
    std::fflush(nullptr);
    // The tracker and pairing threads never return; ending here skips the destructors that would
    // pull the app-wide record from under them.
    std::_Exit(code);
}
