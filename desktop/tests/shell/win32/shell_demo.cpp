// The Windows shell with stand-in hooks: a tray icon with a small menu, nothing behind it.
//   shell_demo [--app-id ID] [--log FILE]
// With --log it writes one line per thing that happened ("ready tray=1", "menu quit",
// "second-instance", "session-end"), which the hand-over test reads.

#include "shell/win32/win32_shell.h"

#include <fstream>
#include <string>
#include <string_view>

namespace {

std::string logPath;

void note(const std::string& line) {
    if (!logPath.empty()) {
        std::ofstream(logPath, std::ios::app) << line << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    playtally::win32::ShellConfig config;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--app-id") {
            config.appId = argv[i + 1];
        } else if (option == "--log") {
            logPath = argv[i + 1];
        }
    }
    using Kind = playtally::MenuItem::Kind;
    playtally::Shell* shell = nullptr;
    playtally::ShellHooks hooks;
    hooks.setup = [&](playtally::Shell& built) {
        shell = &built;
        const bool tray = built.createTrayIcon("main", "Playtally");
        const auto item = [](Kind kind, const char* id, const char* text) {
            return playtally::MenuItem{kind, id, text, false, {}};
        };
        const auto menuSet = built.setTrayMenu({
            item(Kind::info, "", "Shell demo"),
            item(Kind::separator, "", ""),
            item(Kind::command, "open", "Open app"),
            item(Kind::command, "quit", "Quit"),
        });
        note("ready tray=" + std::to_string(tray) +
             " menu=" + (menuSet ? std::string("ok") : menuSet.error()));
        return true;
    };
    hooks.onMenu = [&](std::string_view id) {
        note("menu " + std::string(id));
        if (id == "open") {
            shell->showWindow();
        } else if (id == "quit") {
            shell->exit(0);
        }
    };
    // An unpaired PC waiting for its code to be entered, for whatever shows the status.
    hooks.onCommand = [](std::string_view name, std::string_view, const playtally::ReplyFn& reply) {
        if (name == "get_status") {
            return reply({true, R"({"paired":false,"pairing":{"state":"waiting","code":"K7Q-M2X",)"
                                R"("secondsLeft":600,"offline":false,"message":null}})"});
        }
        reply({false, "The demo has no commands."});
    };
    hooks.onSecondInstance = [&] {
        note("second-instance");
        shell->showWindow();
    };
    hooks.onSessionEnd = [&] {
        note("session-end");
        shell->exit(0);
    };
    return playtally::win32::runShellWith(hooks, config);
}
