// runShell's life cycle: setup, the exit code, the session's end, the window that comes and goes
// while the loop runs on, and the hand-over of a second start.

#include "fake_session_manager.h"
#include "gtk_test_support.h"
#include "shell/gtk/gtk_shell.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace playtally::gtk {
namespace {

using test_support::spinUntil;
using test_support::TempDir;

class RunShellTest : public ::testing::Test {
protected:
    GtkShellOptions options() {
        GtkShellOptions result;
        result.applicationId = test_support::uniqueApplicationId();
        result.runtimeDir = runtime.path();
        // This test program cannot be the window process.
        result.startWindow = windowProcessStarter(PLAYTALLY_SHELL_PROBE);
        return result;
    }

    TempDir runtime;
};

// Runs fn on the loop once the loop runs.
void later(Shell& shell, std::function<void()> fn) {
    shell.dispatch(std::move(fn));
}

TEST_F(RunShellTest, failed_setup_returns_one_without_a_quit_path) {
    int sessionEnds = 0;
    ShellHooks hooks;
    hooks.setup = [](Shell&) { return false; };
    hooks.onSessionEnd = [&] { ++sessionEnds; };
    EXPECT_EQ(runShellWith(hooks, options()), 1);
    EXPECT_EQ(sessionEnds, 0);
}

TEST_F(RunShellTest, setup_runs_once_on_the_calling_thread_and_exit_code_is_returned) {
    const auto caller = std::this_thread::get_id();
    int setups = 0;
    bool onCaller = false;
    ShellHooks hooks;
    hooks.setup = [&](Shell& shell) {
        ++setups;
        onCaller = std::this_thread::get_id() == caller;
        later(shell, [&shell] { shell.exit(7); });
        return true;
    };
    EXPECT_EQ(runShellWith(hooks, options()), 7);
    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(onCaller);
}

TEST_F(RunShellTest, exit_from_a_worker_thread_ends_the_loop) {
    std::thread worker;
    ShellHooks hooks;
    hooks.setup = [&](Shell& shell) {
        worker = std::thread([&shell] { shell.exit(0); });
        return true;
    };
    EXPECT_EQ(runShellWith(hooks, options()), 0);
    worker.join();
}

// Watches for the window to be gone, then checks that the loop still runs work.
struct CloseWatch {
    GtkShell* shell = nullptr;
    bool opened = false;
    bool closed = false;
    bool ranAfterClose = false;

    static gboolean look(gpointer data) {
        auto& watch = *static_cast<CloseWatch*>(data);
        if (watch.shell->windowProcessId()) {
            watch.opened = true;
            return G_SOURCE_CONTINUE;
        }
        if (!watch.opened) {
            return G_SOURCE_CONTINUE;
        }
        watch.closed = true;
        watch.shell->dispatch([&watch] {
            watch.ranAfterClose = true;
            watch.shell->exit(5);
        });
        return G_SOURCE_REMOVE;
    }
};

TEST_F(RunShellTest, closing_the_last_window_keeps_the_program_running) {
    CloseWatch watch;
    ShellHooks hooks;
    hooks.setup = [&](Shell& shell) {
        watch.shell = &dynamic_cast<GtkShell&>(shell);
        shell.showWindow();
        later(shell, [&] { watch.shell->closeWindow(); });
        g_timeout_add(20, &CloseWatch::look, &watch);
        return true;
    };
    EXPECT_EQ(runShellWith(hooks, options()), 5);
    EXPECT_TRUE(watch.closed);
    EXPECT_TRUE(watch.ranAfterClose);
}

struct SignalCase {
    const char* name;
    int number;
};

class RunShellSignals : public RunShellTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(RunShellSignals, ending_signal_runs_the_quit_path_on_the_loop) {
    const auto caller = std::this_thread::get_id();
    int sessionEnds = 0;
    bool onLoop = false;
    Shell* running = nullptr;
    ShellHooks hooks;
    hooks.setup = [&](Shell& shell) {
        running = &shell;
        later(shell, [] { std::raise(GetParam().number); });
        return true;
    };
    hooks.onSessionEnd = [&] {
        ++sessionEnds;
        onLoop = std::this_thread::get_id() == caller;
        running->exit(0);
    };
    EXPECT_EQ(runShellWith(hooks, options()), 0);
    EXPECT_EQ(sessionEnds, 1);
    EXPECT_TRUE(onLoop);
}

INSTANTIATE_TEST_SUITE_P(Session, RunShellSignals,
                         ::testing::Values(SignalCase{"terminate", SIGTERM},
                                           SignalCase{"interrupt", SIGINT},
                                           SignalCase{"hangup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunShellTest, end_of_the_desktop_session_runs_the_quit_path) {
    test_support::FakeSessionManager manager;
    ASSERT_TRUE(manager.ready());
    int sessionEnds = 0;
    Shell* running = nullptr;
    ShellHooks hooks;
    hooks.setup = [&](Shell& shell) {
        running = &shell;
        later(shell, [&] { manager.endSession(); });
        return true;
    };
    hooks.onSessionEnd = [&] {
        ++sessionEnds;
        running->exit(0);
    };
    EXPECT_EQ(runShellWith(hooks, options()), 0);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(manager.registered(g_dbus_connection_get_unique_name(bus)))
        << "the program registers with the session manager";
    g_object_unref(bus);
    EXPECT_EQ(sessionEnds, 1);
}

TEST_F(RunShellTest, quit_path_that_does_not_exit_still_ends_the_program) {
    ShellHooks hooks;
    hooks.setup = [](Shell& shell) {
        later(shell, [] { std::raise(SIGTERM); });
        return true;
    };
    hooks.onSessionEnd = [] {};
    EXPECT_EQ(runShellWith(hooks, options()), 0);
}

// --- one instance ---------------------------------------------------------------------------

struct InstanceCase {
    const char* name;
    bool sessionBus;
};

class RunShellSecondStart : public RunShellTest,
                            public ::testing::WithParamInterface<InstanceCase> {
protected:
    GSubprocess* start(const char* mode, const std::string& applicationId, GSubprocessFlags flags) {
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
        if (!GetParam().sessionBus) {
            // An address nobody answers on: the program finds no session bus.
            g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS",
                                         "unix:path=/nonexistent/bus", TRUE);
        }
        const char* argv[] = {PLAYTALLY_SHELL_PROBE, mode, applicationId.c_str(),
                              runtime.path().c_str(), nullptr};
        GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, nullptr);
        g_object_unref(launcher);
        return process;
    }

    // The exit status, or -1 when the process did not end in time (it is then killed).
    static int exitStatus(GSubprocess* process) {
        bool done = false;
        g_subprocess_wait_async(
            process, nullptr,
            [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
            &done);
        if (!spinUntil([&] { return done; })) {
            g_subprocess_force_exit(process);
            spinUntil([&] { return done; });
            return -1;
        }
        return g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
    }
};

TEST_P(RunShellSecondStart, second_start_hands_over_to_the_first_and_ends) {
    const std::string applicationId = test_support::uniqueApplicationId();
    if (!GetParam().sessionBus) {
        // A socket file left by a start that crashed must not stand in the way.
        g_file_set_contents((runtime.path() + "/" + applicationId + ".socket").c_str(), "", 0,
                            nullptr);
    }
    GSubprocess* first = start("first", applicationId, G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    ASSERT_NE(first, nullptr);
    GDataInputStream* output = g_data_input_stream_new(g_subprocess_get_stdout_pipe(first));
    char* line = g_data_input_stream_read_line(output, nullptr, nullptr, nullptr);
    EXPECT_STREQ(line, "ready");
    g_free(line);
    g_object_unref(output);

    GSubprocess* second = start("second", applicationId, G_SUBPROCESS_FLAGS_NONE);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(exitStatus(second), 0) << "the second start ends without setting up";
    EXPECT_EQ(exitStatus(first), 42) << "the first heard of it";
    g_object_unref(second);
    g_object_unref(first);
}

INSTANTIATE_TEST_SUITE_P(Instances, RunShellSecondStart,
                         ::testing::Values(InstanceCase{"session_bus", true},
                                           InstanceCase{"no_session_bus", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally::gtk
