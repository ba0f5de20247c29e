// The window in its own process, as the program runs it: the page's calls reach the shell from
// there, and the tracker's process outlives whatever happens to that process.

#include "gtk_test_support.h"
#include "shell/gtk/frame_channel.h"
#include "shell/gtk/gtk_shell.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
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

public: // for the tables of cases below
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

// Events until one is refused: each one differs, so none is dropped as a repeat.
void emitUntilTheQueueFills(GtkShell& shell) {
    const std::string pad(std::size_t{1024} * 1024, 'p');
    for (int i = 0; i < 64 && shell.windowProcessId(); ++i) {
        shell.emitEvent("status", R"({"n":)" + std::to_string(i) + R"(,"pad":")" + pad + "\"}");
        spinUntil([] { return !g_main_context_pending(nullptr); });
    }
}

TEST_F(WindowProcessTest, stopped_window_process_is_ended_and_the_next_show_starts_another) {
    const std::optional<pid_t> first = openPage();
    ASSERT_TRUE(first);
    ASSERT_EQ(::kill(*first, SIGSTOP), 0); // it reads nothing more
    emitUntilTheQueueFills(*shell);
    ASSERT_EQ(shell->windowProcessId(), std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return !processExists(*first); })) << "the shell ended it";

    const std::optional<pid_t> second = openPage();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
}

// The window's side as a bare socket, to send what no window process would.
class MalformedWindowSide : public WindowProcessTest {
protected:
    void SetUp() override {
        startWindow = [this](UniqueFd windowEnd) -> std::optional<StartedWindow> {
            ++started;
            far = std::move(windowEnd);
            return StartedWindow{.process = ::getpid(), .kill = [this] { ++killed; }};
        };
        WindowProcessTest::SetUp();
    }

public:
    int started = 0;
    int killed = 0;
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

// Writes all of bytes to the window's end from a thread of its own, while the test turns the
// loop that reads them.
class Writer {
public:
    Writer(int fd, std::string bytes)
        : thread_([fd, bytes = std::move(bytes)] {
              for (std::size_t at = 0; at < bytes.size();) {
                  const ssize_t sent =
                      ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                  if (sent <= 0) {
                      return;
                  }
                  at += static_cast<std::size_t>(sent);
              }
          }) {}
    ~Writer() { thread_.join(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

private:
    std::thread thread_;
};

std::string statusCall(int id) {
    return encodeFrame(R"({"id":)" + std::to_string(id) + R"(,"command":"get_status"})");
}

struct HostileCase {
    const char* name;
    // What the window's side does, with its own checks of how the shell took it.
    std::function<void(MalformedWindowSide&)> act;
    bool windowKept; // otherwise the shell ended it, and the next show starts another
};

class HostileWindowSide : public MalformedWindowSide,
                          public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileWindowSide, the_shell_survives_and_keeps_or_replaces_the_window) {
    shell->showWindow();
    ASSERT_TRUE(far);
    ::testing::internal::CaptureStderr();
    GetParam().act(*this);
    spinUntil([] { return !g_main_context_pending(nullptr); });
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(shell->windowProcessId().has_value(), GetParam().windowKept);
    EXPECT_EQ(killed, GetParam().windowKept ? 0 : 1);
    EXPECT_EQ(log.find("stopped answering") == std::string::npos, GetParam().windowKept) << log;
    shell->showWindow();
    EXPECT_EQ(started, GetParam().windowKept ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Window, HostileWindowSide,
    ::testing::Values(
        HostileCase{"call_nested_a_million_deep_goes_unread",
                    [](MalformedWindowSide& t) {
                        const std::string deep = R"({"id":1,"command":"get_status","args":)" +
                                                 std::string(1'000'000, '[') +
                                                 std::string(1'000'000, ']') + "}";
                        {
                            Writer writer(t.far.get(), encodeFrame(deep) + statusCall(2));
                            ASSERT_TRUE(spinUntil([&] { return t.statusCalls == 1; }));
                        }
                        spinUntil([] { return !g_main_context_pending(nullptr); });
                        EXPECT_EQ(t.statusCalls, 1) << "only the call after it ran";
                    },
                    true},
        HostileCase{"flood_of_calls_leaves_turns_for_other_work",
                    [](MalformedWindowSide& t) {
                        constexpr int kCalls = 500;
                        std::string calls;
                        for (int id = 1; id <= kCalls; ++id) {
                            calls += statusCall(id);
                        }
                        ASSERT_EQ(::send(t.far.get(), calls.data(), calls.size(), MSG_NOSIGNAL),
                                  ssize_t(calls.size()));
                        // Posted before any call is read: it runs after the first batch.
                        int callsBeforeIt = -1;
                        t.shell->dispatch([&] { callsBeforeIt = t.statusCalls; });
                        ASSERT_TRUE(spinUntil([&] { return t.statusCalls == kCalls; }));
                        EXPECT_GE(callsBeforeIt, 0);
                        EXPECT_LE(callsBeforeIt, int(kMaxFramesPerTurn));
                    },
                    true},
        HostileCase{"window_that_stops_reading_is_ended",
                    [](MalformedWindowSide& t) { emitUntilTheQueueFills(*t.shell); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally::gtk
