// The Linux shell with stand-in hooks: a window showing a sample status, a tray menu, and the
// commands answered with sample data. For trying the shell by hand and for screenshots.
//
//   playtally_shell_demo [--unpaired] [--screenshot <file.png>]
//
// With --screenshot the demo saves the window's picture once the page has drawn, then ends.

#include "menu_items.h"
#include "shell/gtk/gtk_shell.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using playtally::gtk::testing::checkItem;
using playtally::gtk::testing::commandItem;
using playtally::gtk::testing::infoItem;
using playtally::gtk::testing::separatorItem;
using playtally::gtk::testing::submenuItem;

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string pairedStatus() {
    const long long now = nowMs();
    return R"({"paired":true,"apiBase":"https://playtally.example","pairing":{"state":"idle","code":null,)"
           R"("secondsLeft":0,"offline":false,"message":null},)"
           R"("playing":[{"title":"Hades II","startedAt":)" + std::to_string(now - 42 * 60'000) + R"(}],)"
           R"("today":[{"title":"Celeste","minutes":95,"status":"logged"},)"
           R"({"title":"Balatro","minutes":45,"status":"queued"}],)"
           R"("notTracked":["Aseprite"],)"
           R"("binds":[{"path":"/home/player/Games/Noita/noita.exe","program":"noita.exe","title":"Noita",)"
           R"("coverUrl":null}],"knownGames":812,"pause":"off","pausedUntil":null,"queued":1,)"
           R"("gamesIndexed":14,"startAtLogin":true,"now":)" + std::to_string(now) + "}";
}

std::string unpairedStatus() {
    return R"({"paired":false,"apiBase":"https://playtally.example","pairing":{"state":"waiting",)"
           R"("code":"K7P-4QX","secondsLeft":287,"offline":false,"message":null},"playing":[],"today":[],)"
           R"("notTracked":[],"binds":[],"knownGames":0,"pause":"off","pausedUntil":null,"queued":0,)"
           R"("gamesIndexed":0,"startAtLogin":false,"now":)" + std::to_string(nowMs()) + "}";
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
    playtally::gtk::GtkShell* shell = nullptr;
};

gboolean saveScreenshot(gpointer data) {
    auto& demo = *static_cast<Demo*>(data);
    GtkWindow* window = demo.shell->window();
    GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    GdkPixbuf* picture = surface != nullptr
                             ? gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                                          gdk_window_get_height(surface))
                             : nullptr;
    const bool saved = picture != nullptr && gdk_pixbuf_save(picture, demo.screenshot.c_str(), "png", nullptr, nullptr);
    if (picture != nullptr) {
        g_object_unref(picture);
    }
    std::printf(saved ? "saved %s\n" : "could not save %s\n", demo.screenshot.c_str());
    demo.shell->exit(saved ? 0 : 1);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    Demo demo;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unpaired") == 0) {
            demo.unpaired = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            demo.screenshot = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--unpaired] [--screenshot <file.png>]\n", argv[0]);
            return 2;
        }
    }

    playtally::ShellHooks hooks;
    hooks.setup = [&demo](playtally::Shell& shell) {
        demo.shell = &dynamic_cast<playtally::gtk::GtkShell&>(shell);
        const bool tray = shell.createTrayIcon("main", "Playtally · Playing Hades II");
        std::printf(tray ? "tray icon shown\n" : "no tray on this desktop\n");
        if (tray) {
            shell.setTrayMenu(sampleMenu());
        }
        shell.showWindow();
        return true;
    };
    hooks.onCommand = [&demo](std::string_view name, std::string_view args, playtally::ReplyFn reply) {
        std::printf("command %.*s %.*s\n", int(name.size()), name.data(), int(args.size()), args.data());
        if (name == "get_status") {
            reply({true, demo.unpaired ? unpairedStatus() : pairedStatus()});
            if (!demo.screenshot.empty()) {
                // The page draws as soon as the answer is in; the pause covers painting.
                g_timeout_add(1500, &saveScreenshot, &demo);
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
    return playtally::runShell(hooks);
}
