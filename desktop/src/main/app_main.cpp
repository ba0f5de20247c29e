// The program's entry point. No command-line argument is read: "--background", which the start
// at login entry passes, changes nothing.

#include "main/app.h"

#include <cstdio>
#include <cstdlib>

int main() {
    playtally::App app;
    const int code = playtally::runShell(playtally::appHooks(app, playtally::systemServices()));
    if (code != 0 && !app.shared)
        std::fputs("failed to start Playtally\n", stderr);
    std::fflush(nullptr);
    // The tracker and pairing threads never return; ending here skips the destructors that would
    // pull the app-wide record from under them.
    std::_Exit(code);
}
