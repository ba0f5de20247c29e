#include "shell/gtk/window_process.h"

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/window_side.h"

#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>

namespace playtally::gtk {
namespace {

// The descriptor the window process finds its end of the socket pair on.
constexpr int kChildSocketFd = 3;

// A whole decimal number of at least 0 (a descriptor, a process id), or nothing.
std::optional<int> nonNegativeNumber(std::string_view text) {
    int number = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size() || number < 0) {
        return std::nullopt;
    }
    return number;
}

// The program's own file name, which GTK makes the window's X class: the class the desktop
// entry's StartupWMClass names, so that a dock matches the window to the menu entry. Started as
// /proc/self/exe, GTK would take "exe"; a file replaced by an upgrade reads " (deleted)".
std::string programFileName() {
    std::error_code error;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    constexpr std::string_view kReplaced = " (deleted)";
    if (name.ends_with(kReplaced)) {
        name.resize(name.size() - kReplaced.size());
    }
    return name;
}

} // namespace

WindowStarter windowProcessStarter(std::string program) {
    return [program = std::move(program)](UniqueFd windowEnd) -> std::optional<StartedWindow> {
        const std::string executable = program.empty() ? "/proc/self/exe" : program;
        const std::string fd = std::to_string(kChildSocketFd);
        const char* const argv[] = {executable.c_str(), kWindowProcessArgument, fd.c_str(),
                                    nullptr};
        // The launcher closes every other descriptor in the child; standard output and error
        // are shared so that the window's complaints land where the tracker's do.
        ObjectRef<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
        g_subprocess_launcher_take_fd(launcher.get(), windowEnd.release(), kChildSocketFd);
        auto process = std::make_shared<ObjectRef<GSubprocess>>(
            g_subprocess_launcher_spawnv(launcher.get(), argv, nullptr));
        const char* id = *process ? g_subprocess_get_identifier(process->get()) : nullptr;
        const std::optional<int> pid = id != nullptr ? nonNegativeNumber(id) : std::nullopt;
        if (!pid) {
            return std::nullopt;
        }
        // GLib reaps the child when it ends and signals it only while it has not: no process
        // that reuses the id is ever hit.
        return StartedWindow{.process = *pid,
                             .kill = [process] { g_subprocess_force_exit(process->get()); }};
    };
}

std::optional<int> runWindowProcessIfAsked(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], kWindowProcessArgument) != 0) {
        return std::nullopt;
    }
    const std::optional<int> fd = nonNegativeNumber(argv[2]);
    if (!fd) {
        return 2;
    }
    UniqueFd socket(*fd);
    // The tracker's end closing ends this process too; this covers a tracker killed outright.
    // Had it died before this line, the socket is already at its end and the loop stops at once.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The engine's own helper processes must not hold the connection open.
    ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC);
    if (const std::string name = programFileName(); !name.empty()) {
        g_set_prgname(name.c_str());
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    {
        WindowSide side(std::move(socket),
                        {.onNavigationRefused = {}, .onEnded = [loop] { g_main_loop_quit(loop); }});
        g_main_loop_run(loop);
    }
    g_main_loop_unref(loop);
    return 0;
}

} // namespace playtally::gtk
