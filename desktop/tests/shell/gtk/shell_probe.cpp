// A program start for the one-instance tests: "first" sets up, says "ready" on standard output
// and ends with 42 when a second start is handed over to it; "second" must never set up. Started
// as the window process, it is one, as the program is.
//
//   playtally_shell_probe first|second <application id> <runtime folder>
//   playtally_shell_probe --window-process <fd>

#include "shell/gtk/gtk_shell.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (const auto code = playtally::gtk::runWindowProcessIfAsked(argc, argv)) {
        return *code;
    }
    if (argc != 4) {
        return 2;
    }
    const std::string mode = argv[1];
    playtally::gtk::GtkShellOptions options;
    options.applicationId = argv[2];
    options.runtimeDir = argv[3];

    playtally::Shell* shell = nullptr;
    playtally::ShellHooks hooks;
    if (mode == "first") {
        hooks.setup = [&shell](playtally::Shell& s) {
            shell = &s;
            std::printf("ready\n");
            std::fflush(stdout);
            // Nobody came: end rather than hang the test.
            g_timeout_add_seconds(
                30,
                [](gpointer data) {
                    static_cast<playtally::Shell*>(data)->exit(4);
                    return G_SOURCE_REMOVE;
                },
                &s);
            return true;
        };
        hooks.onSecondInstance = [&shell] { shell->exit(42); };
    } else {
        hooks.setup = [](playtally::Shell&) { return false; };
    }
    return playtally::gtk::runShellWith(hooks, options);
}
