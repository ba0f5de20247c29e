// Sign-out as Windows delivers it, through the real shell, the app and the WinHTTP transport,
// while the service has stalled (the trickling peer sends an answer's head one byte every half
// second, so no time-out of WinHTTP's own ends the call): the program answers inside the time
// Windows waits, with the session in the state file.

#include "../app_harness.h"
#include "app/tray_actions.h"
#include "shell/win32/win32_shell.h"
#include "trickle_peer.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace playtally::test_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr Instant kTick = 30'000;
// Windows shows its "apps are preventing sign-out" screen about 5 s after the end-of-session
// messages; the program must have answered well before.
constexpr auto kWindowsPatience = 4s;

// The device's calls go to the fake service until it stalls, then to the trickling peer.
class StallingService final : public HttpTransport {
public:
    explicit StallingService(FakeService& healthy) : healthy_(healthy) {}

    HttpResult send(const HttpRequest& request, std::chrono::milliseconds timeLimit) override {
        if (!stalled) {
            return healthy_.send(request, timeLimit);
        }
        HttpRequest toPeer = request;
        toPeer.url = "https://127.0.0.1:" + std::to_string(tricklePeer().ports.at("head-trickle")) +
                     request.url.substr(baseUrl().size());
        return tricklePeer().transport->send(toPeer, timeLimit);
    }

    // Both sides note the cut-off; the fake keeps it for the test to read.
    void endCallsBy(Clock::time_point latest) override {
        healthy_.endCallsBy(latest);
        tricklePeer().transport->endCallsBy(latest);
    }

    std::atomic<bool> stalled{false};

private:
    FakeService& healthy_;
};

TEST(SessionEndWin32, sign_out_while_the_service_stalls_answers_in_time_with_the_session_saved) {
    AppHarness h;
    StallingService service(*h.service);
    h.pair();
    h.gameRuns(true);
    const win32::ShellConfig config{"app.playtally.desktop.test.session-end." +
                                    std::to_string(::GetCurrentProcessId())};

    Clock::time_point sent{};
    Clock::duration took{};
    std::thread signOut;
    ShellHooks hooks = appHooks(h.app, h.services(service));
    hooks.setup = [&, setup = hooks.setup](Shell& shell) {
        if (!setup(shell)) {
            return false;
        }
        for (int i = 0; i <= 2; ++i) {
            h.tickAt(kStart + i * kTick); // a session is open and counts
        }
        service.stalled = true;
        HWND hidden = ::FindWindowW(win32::shellWindowClass(config.appId).c_str(), nullptr);
        signOut = std::thread([&, hidden] {
            ::SendMessageW(hidden, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            sent = Clock::now();
            h.monotonic = sent; // the app's clock reads the moment the message went
            ::SendMessageW(hidden, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            took = Clock::now() - sent;
        });
        return true;
    };
    const int code = win32::runShellWith(hooks, config);
    signOut.join();

    EXPECT_EQ(code, 0);
    EXPECT_LT(took, kWindowsPatience)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // The tracker's calls ended at once, then the closing upload's share of the budget.
    ASSERT_GE(h.service->cutoffs.size(), 2u);
    EXPECT_EQ(h.service->cutoffs[0], sent);
    EXPECT_EQ(h.service->cutoffs[1], sent + kSessionEndUploadTime);
    const State saved = h.savedState();
    EXPECT_TRUE(saved.tracker.open.empty());
    ASSERT_EQ(saved.queue.size(), 1u) << "the session waits in the file for the next start";
    EXPECT_EQ(saved.queue[0].key.storeGameId, "1145360");
}

} // namespace
} // namespace playtally::test_support
