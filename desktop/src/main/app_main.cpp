// The program's entry point. No command-line argument is read: "--background", which the start
// at login entry passes, changes nothing. On Linux the program also runs its own window process,
// started by the shell with an argument of its own.

#include "main/app.h"
#include "platform/log.h"

#ifdef __linux__
#include "shell/gtk/window_process.h"
#endif

#include <cstdio>
#include <cstdlib>

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef __linux__
    if (const auto code = playtally::gtk::runWindowProcessIfAsked(argc, argv)) {
        return *code;
    }
#endif
    playtally::openProcessLog(playtally::logFilePath());
    playtally::App app;
    const int code = playtally::runApp(app, playtally::runShell, playtally::systemServices());
    std::fflush(nullptr);
    // The tracker and pairing threads never return; ending here skips the destructors that would
    // pull the app-wide record from under them.
    std::_Exit(code);
}
