// The Linux shell with stand-in hooks: a window showing a sample status, a tray menu, and the
// commands answered with sample data. For trying the shell by hand and for screenshots.
//
//   playtally_shell_demo [--unpaired] [--screenshot <file.png>] [--cycles <n>]
//
// With --screenshot the demo saves the window's picture once the page has drawn, then ends; the
// window then runs in the demo's own process, to be photographed. With --cycles it opens the
// window, waits for the page to ask for its status, closes it, n times over, and prints the
// resident memory before and after, and the helper processes left.

#include "menu_items.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_side.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using playtally::gtk::test_support::checkItem;
using playtally::gtk::test_support::commandItem;
using playtally::gtk::test_support::infoItem;
using playtally::gtk::test_support::separatorItem;
using playtally::gtk::test_support::submenuItem;

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string pairedStatus() {
    const long long now = nowMs();
    return R"({"paired":true,"apiBase":"https://playtally.example","pairing":{"state":"idle","code":null,)"
           R"("secondsLeft":0,"offline":false,"message":null},)"
           R"("playing":[{"title":"Hades II","startedAt":)" +
           std::to_string(now - 42LL * 60'000) +
           R"(}],)"
           R"("today":[{"title":"Celeste","minutes":95,"status":"logged"},)"
           R"({"title":"Balatro","minutes":45,"status":"queued"}],)"
           R"("notTracked":["Aseprite"],)"
           R"("binds":[{"path":"/home/player/Games/Noita/noita.exe","program":"noita.exe","title":"Noita",)"
           R"("coverUrl":null}],"knownGames":812,"pause":"off","pausedUntil":null,"queued":1,)"
           R"("gamesIndexed":14,"startAtLogin":true,"now":)" +
           std::to_string(now) + "}";
}

std::string unpairedStatus() {
    return R"({"paired":false,"apiBase":"https://playtally.example","pairing":{"state":"waiting",)"
           R"("code":"K7P-4QX","secondsLeft":287,"offline":false,"message":null},"playing":[],"today":[],)"
           R"("notTracked":[],"binds":[],"knownGames":0,"pause":"off","pausedUntil":null,"queued":0,)"
           R"("gamesIndexed":0,"startAtLogin":false,"now":)" +
           std::to_string(nowMs()) + "}";
}

playtally::MenuModel sampleMenu() {
    return {
        infoItem("Playing Hades II · 0:42"),
        separatorItem(),
        infoItem("Today"),
        infoItem("    Celeste · 1h 35m"),
        infoItem("    Balatro · 45m (waiting to upload)"),
        submenuItem("Not tracked (1)", {infoItem("Aseprite")}),
        separatorItem(),
        commandItem("pause_hour", "Pause for 1 hour"),
        commandItem("pause_indefinite", "Pause until I resume"),
        checkItem("start_at_login", "Start at login", true),
        separatorItem(),
        commandItem("open", "Open app"),
        commandItem("quit", "Quit"),
    };
}

struct Demo {
    bool unpaired = false;
    std::string screenshot;
    int cycles = 0;
    long idleKb = 0; // before the first window
    playtally::gtk::GtkShell* shell = nullptr;
    std::unique_ptr<playtally::gtk::WindowSide> window; // with --screenshot
};

// The --cycles count: a whole number of at least 1.
bool parseCycles(std::string_view text, int& cycles) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cycles);
    return error == std::errc{} && end == text.data() + text.size() && cycles > 0;
}

// "VmRSS" of this process, in kB.
long residentKb() {
    FILE* status = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        // The kernel's own figure, never out of range.
        // NOLINTNEXTLINE(bugprone-unchecked-string-to-number-conversion)
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) {
            break;
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return kb;
}

int childProcesses() {
    const std::string command = "pgrep -c -P " + std::to_string(getpid());
    FILE* pipe = popen(command.c_str(), "r"); // NOLINT(bugprone-command-processor): a fixed line
    int count = 0;
    if (pipe != nullptr) {
        // NOLINTNEXTLINE(bugprone-unchecked-string-to-number-conversion): pgrep's own count
        if (std::fscanf(pipe, "%d", &count) != 1) {
            count = 0;
        }
        pclose(pipe);
    }
    return count;
}

// Called when a page has asked for its status: closes the window, and opens the next one or ends.
void nextCycle(Demo& demo) {
    static int done = 0;
    static long before = residentKb();
    g_timeout_add(
        300,
        [](gpointer data) {
            auto& d = *static_cast<Demo*>(data);
            d.shell->closeWindow();
            if (++done < d.cycles) {
                g_timeout_add(
                    300,
                    [](gpointer inner) {
                        static_cast<Demo*>(inner)->shell->showWindow();
                        return G_SOURCE_REMOVE;
                    },
                    data);
                return G_SOURCE_REMOVE;
            }
            // Give the engine's helper processes a moment to leave.
            g_timeout_add(
                3000,
                [](gpointer inner) {
                    auto& last = *static_cast<Demo*>(inner);
                    // popen's shell is one child of its own.
                    std::printf("resident memory: %ld kB before the first window, %ld kB with the "
                                "first page, "
                                "%ld kB after %d open/close cycles; %d helper processes left\n",
                                last.idleKb, before, residentKb(), last.cycles,
                                childProcesses() - 1);
                    last.shell->exit(0);
                    return G_SOURCE_REMOVE;
                },
                data);
            return G_SOURCE_REMOVE;
        },
        &demo);
}

gboolean saveScreenshot(gpointer data) {
    auto& demo = *static_cast<Demo*>(data);
    GtkWindow* window = demo.window ? demo.window->window() : nullptr;
    GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    GdkPixbuf* picture =
        surface != nullptr
            ? gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                         gdk_window_get_height(surface))
            : nullptr;
    const bool saved = picture != nullptr &&
                       gdk_pixbuf_save(picture, demo.screenshot.c_str(), "png", nullptr, nullptr);
    if (picture != nullptr) {
        g_object_unref(picture);
    }
    std::printf(saved ? "saved %s\n" : "could not save %s\n", demo.screenshot.c_str());
    demo.shell->exit(saved ? 0 : 1);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto code = playtally::gtk::runWindowProcessIfAsked(argc, argv)) {
        return *code;
    }
    Demo demo;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unpaired") == 0) {
            demo.unpaired = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            demo.screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc &&
                   parseCycles(argv[i + 1], demo.cycles)) {
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--unpaired] [--screenshot <file.png>] [--cycles <n>]\n",
                         argv[0]);
            return 2;
        }
    }

    playtally::ShellHooks hooks;
    hooks.setup = [&demo](playtally::Shell& shell) {
        demo.shell = &dynamic_cast<playtally::gtk::GtkShell&>(shell);
        demo.idleKb = residentKb();
        const bool tray = shell.createTrayIcon("main", "Playtally · Playing Hades II");
        std::printf(tray ? "tray icon shown\n" : "no tray on this desktop\n");
        if (tray) {
            if (const auto shown = shell.setTrayMenu(sampleMenu()); !shown) {
                std::printf("tray menu not shown: %s\n", shown.error().c_str());
            }
        }
        shell.showWindow();
        return true;
    };
    hooks.onCommand = [&demo](std::string_view name, std::string_view args,
                              const playtally::ReplyFn& reply) {
        std::printf("command %.*s %.*s\n", int(name.size()), name.data(), int(args.size()),
                    args.data());
        if (name == "get_status") {
            reply({true, demo.unpaired ? unpairedStatus() : pairedStatus()});
            if (!demo.screenshot.empty()) {
                // The page draws as soon as the answer is in; the pause covers painting.
                g_timeout_add(1500, &saveScreenshot, &demo);
            } else if (demo.cycles > 0) {
                nextCycle(demo);
            }
        } else if (name == "list_programs") {
            reply({true, R"([{"path":"/home/player/Games/Celeste/Celeste","name":"Celeste"}])"});
        } else if (name == "search_games") {
            reply({true, R"([{"igdbId":26226,"title":"Celeste","year":2018,"coverUrl":null}])"});
        } else if (name == "bind_program") {
            reply({false, "Pick a program and a game."});
        } else {
            reply({true, "null"});
        }
    };
    hooks.onMenu = [&demo](std::string_view id) {
        std::printf("menu %.*s\n", int(id.size()), id.data());
        if (id == "open") {
            demo.shell->showWindow();
        } else if (id == "quit") {
            demo.shell->exit(0);
        }
    };
    hooks.onSecondInstance = [&demo] { demo.shell->showWindow(); };
    hooks.onSessionEnd = [&demo] { demo.shell->exit(0); };
    playtally::gtk::GtkShellOptions options;
    if (!demo.screenshot.empty()) {
        options.startWindow =
            [&demo](playtally::UniqueFd windowEnd) -> std::optional<playtally::gtk::StartedWindow> {
            demo.window = std::make_unique<playtally::gtk::WindowSide>(
                std::move(windowEnd), playtally::gtk::WindowSide::Hooks{});
            return playtally::gtk::StartedWindow{.process = getpid(),
                                                 .kill = [&demo] { demo.window.reset(); }};
        };
    }
    return playtally::gtk::runShellWith(hooks, options);
}
