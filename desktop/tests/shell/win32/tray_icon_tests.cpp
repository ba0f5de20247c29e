// The tray icon against a notification area that refuses it at first: it is tried again on the
// owner window's timer until taken, given its version after every add (taken out and added again
// when the version is refused), one call per turn of the event loop, and no longer tried once
// the attempts are used up or the icon is no longer wanted.

#include "fake_notification_area.h"
#include "platform/win32/integer_pointer.h"
#include "shell/win32/tray_icon.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace playtally::win32 {
namespace {

using test_support::FakeNotificationArea;

// The shortest interval a timer has.
constexpr TrayRetry kQuickRetry{.intervalMs = USER_TIMER_MINIMUM, .attempts = 60};

// Hands the window's timers to the tray icon kept in its user data, as the shell's window does.
LRESULT CALLBACK forwardTimers(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* tray = pointerFromInteger<TrayIcon*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_TIMER && tray && tray->onTimer(wParam)) {
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

class OwnerWindow {
public:
    OwnerWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = forwardTimers;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PlaytallyTrayIconTest";
        ::RegisterClassW(&windowClass);
        window_.reset(::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0,
                                        0, nullptr, nullptr, windowClass.hInstance, nullptr));
    }
    HWND get() const { return window_.get(); }
    void forwardTo(TrayIcon& tray) {
        ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&tray));
    }

private:
    UniqueWindow window_;
};

// Runs this thread's messages until `done` holds, for at most ten seconds.
bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        MSG message{};
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, USER_TIMER_MINIMUM, QS_ALLINPUT);
        }
    }
    return done();
}

// Runs this thread's messages for as long as `ticks` retries would take.
void pumpFor(int ticks) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(std::int64_t{ticks} * USER_TIMER_MINIMUM);
    pumpUntil([until] { return std::chrono::steady_clock::now() >= until; });
}

int refusedAdds(const FakeNotificationArea& area) {
    return static_cast<int>(std::ranges::count(area.calls, std::string("add refused")));
}

class TrayIconRetry : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(owner.get(), nullptr); }
    OwnerWindow owner;
};

TEST_F(TrayIconRetry, refused_icon_is_tried_again_until_taken_and_then_given_its_version) {
    FakeNotificationArea area(2);
    TrayIcon tray(owner.get(), WM_APP, area.call(), kQuickRetry);
    owner.forwardTo(tray);

    EXPECT_FALSE(tray.add(L"Playtally"));
    ASSERT_TRUE(pumpUntil([&] { return tray.shown(); })) << "never tried again";
    pumpFor(10); // nothing more is sent once the icon is there
    EXPECT_EQ(area.calls, (std::vector<std::string>{"add refused", "modify refused", "add refused",
                                                    "modify refused", "add", "version 4"}));
}

TEST_F(TrayIconRetry, attempts_end_and_only_explorers_restart_brings_the_icon_then) {
    FakeNotificationArea area(1000);
    TrayIcon tray(owner.get(), WM_APP, area.call(),
                  {.intervalMs = USER_TIMER_MINIMUM, .attempts = 3});
    owner.forwardTo(tray);

    EXPECT_FALSE(tray.add(L"Playtally"));
    ASSERT_TRUE(pumpUntil([&] { return refusedAdds(area) == 4; }));
    pumpFor(10);
    EXPECT_EQ(refusedAdds(area), 4) << "the first add and three attempts";

    area.becomeReady();
    tray.restoreAfterExplorerRestart();
    ASSERT_TRUE(pumpUntil([&] { return tray.shown(); }));
    EXPECT_EQ(area.calls.back(), "version 4");
}

TEST_F(TrayIconRetry, removed_icon_is_not_tried_again) {
    FakeNotificationArea area(1000);
    TrayIcon tray(owner.get(), WM_APP, area.call(), kQuickRetry);
    owner.forwardTo(tray);

    EXPECT_FALSE(tray.add(L"Playtally"));
    tray.remove();
    pumpFor(10);
    EXPECT_EQ(area.calls, (std::vector<std::string>{"add refused"}));
}

TEST_F(TrayIconRetry, icon_taken_at_once_is_added_once_with_its_version) {
    FakeNotificationArea area(0);
    TrayIcon tray(owner.get(), WM_APP, area.call(), kQuickRetry);
    owner.forwardTo(tray);

    EXPECT_TRUE(tray.add(L"Playtally"));
    ASSERT_TRUE(pumpUntil([&] { return tray.shown(); }));
    pumpFor(10); // nothing more is sent once the icon is there
    EXPECT_EQ(area.calls, (std::vector<std::string>{"add", "version 4"}));
}

TEST_F(TrayIconRetry, icon_whose_version_was_refused_is_taken_out_and_added_again) {
    FakeNotificationArea area(0, 1);
    TrayIcon tray(owner.get(), WM_APP, area.call(), kQuickRetry);
    owner.forwardTo(tray);

    EXPECT_TRUE(tray.add(L"Playtally"));
    ASSERT_TRUE(pumpUntil([&] { return tray.shown(); })) << "left in the old mode";
    pumpFor(10);
    EXPECT_EQ(area.calls,
              (std::vector<std::string>{"add", "version 4 refused", "delete", "add", "version 4"}));
    EXPECT_TRUE(area.holdsIcon);
    EXPECT_EQ(area.iconVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
}

// Each call to a busy Explorer may wait seconds: one turn of the event loop makes one at most.
TEST_F(TrayIconRetry, each_turn_of_the_event_loop_makes_one_call_at_most) {
    FakeNotificationArea area(2, 1);
    TrayIcon tray(owner.get(), WM_APP, area.call(), kQuickRetry);
    owner.forwardTo(tray);

    tray.add(L"Playtally");
    EXPECT_EQ(area.calls.size(), 1u);
    std::size_t mostInOneTurn = 0;
    ASSERT_TRUE(pumpUntil([&] {
        const std::size_t before = area.calls.size();
        MSG message{};
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
        mostInOneTurn = std::max(mostInOneTurn, area.calls.size() - before);
        return tray.shown();
    }));
    EXPECT_EQ(mostInOneTurn, 1u);
    EXPECT_EQ(area.iconVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
}

} // namespace
} // namespace playtally::win32
