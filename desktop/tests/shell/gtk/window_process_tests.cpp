// The window in its own process, as the program runs it: the page's calls reach the shell from
// there, and the tracker's process outlives whatever happens to that process.

#include "gtk_test_support.h"
#include "shell/gtk/gtk_shell.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

namespace playtally::gtk {
namespace {

using test_support::idleStatusJson;
using test_support::spinUntil;
using test_support::TempDir;

bool processExists(pid_t process) {
    return ::kill(process, 0) == 0;
}

bool mapsLibrary(pid_t process, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class WindowProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        ShellHooks hooks;
        hooks.onCommand = [this](std::string_view name, std::string_view, const ReplyFn& reply) {
            if (name == "get_status") {
                ++statusCalls;
                reply({true, idleStatusJson()});
                return;
            }
            reply({false, "unknown"});
        };
        GtkShellOptions options;
        options.applicationId = test_support::uniqueApplicationId();
        options.runtimeDir = runtime.path();
        options.startWindow =
            startWindow ? startWindow : windowProcessStarter(PLAYTALLY_SHELL_PROBE);
        shell = std::make_unique<GtkShell>(hooks, options, nullptr, nullptr);
    }

    void TearDown() override {
        shell.reset();
        spinUntil([] { return !g_main_context_pending(nullptr); });
    }

    // Shows the window and waits until its page has asked for its status; the window's process.
    std::optional<pid_t> openPage() {
        const int before = statusCalls;
        shell->showWindow();
        if (!spinUntil([&] { return statusCalls > before; })) {
            return std::nullopt;
        }
        return shell->windowProcessId();
    }

    TempDir runtime;
    WindowStarter startWindow; // set before SetUp to stand in for the window's side
    std::unique_ptr<GtkShell> shell;
    int statusCalls = 0;
};

TEST_F(WindowProcessTest, page_runs_in_a_process_of_its_own_and_reaches_the_shell) {
    const std::optional<pid_t> window = openPage();
    ASSERT_TRUE(window);
    EXPECT_NE(*window, ::getpid());
    EXPECT_TRUE(mapsLibrary(*window, "libwebkit2gtk")) << "the web engine lives over there";
}

TEST_F(WindowProcessTest, killed_window_process_leaves_the_shell_running_and_opens_again) {
    const std::optional<pid_t> first = openPage();
    ASSERT_TRUE(first);
    ASSERT_EQ(::kill(*first, SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] { return !shell->windowProcessId(); }))
        << "the shell noticed the window is gone";

    // The tracker's next tick publishes and hands work to the loop as before.
    std::atomic<bool> ticked = false;
    std::thread tracker([&] {
        shell->emitEvent("status", idleStatusJson());
        shell->dispatch([&] { ticked = true; });
    });
    tracker.join();
    EXPECT_TRUE(spinUntil([&] { return ticked.load(); }));

    const std::optional<pid_t> second = openPage();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(statusCalls, 2);
}

TEST_F(WindowProcessTest, window_process_ends_with_the_shell) {
    const std::optional<pid_t> window = openPage();
    ASSERT_TRUE(window);
    shell.reset();
    EXPECT_TRUE(spinUntil([&] { return !processExists(*window); }));
}

// The window's side as a bare socket, to send what no window process would.
class MalformedWindowSide : public WindowProcessTest {
protected:
    void SetUp() override {
        startWindow = [this](UniqueFd windowEnd) -> std::optional<pid_t> {
            ++started;
            far = std::move(windowEnd);
            return ::getpid();
        };
        WindowProcessTest::SetUp();
    }

    int started = 0;
    UniqueFd far;
};

TEST_F(MalformedWindowSide, malformed_frame_ends_only_the_connection) {
    shell->showWindow();
    ASSERT_TRUE(far);
    const char oversized[] = {'\x7f', '\xff', '\xff', '\xff', 'x'};
    ASSERT_EQ(::send(far.get(), oversized, sizeof oversized, MSG_NOSIGNAL),
              ssize_t(sizeof oversized));
    ASSERT_TRUE(spinUntil([&] { return !shell->windowProcessId(); }));
    // The shell closed its end: what it had sent ("show") drains, then the stream ends.
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::recv(far.get(), buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(got, 0);

    shell->showWindow();
    EXPECT_EQ(started, 2) << "the next show starts a new window";
}

} // namespace
} // namespace playtally::gtk
