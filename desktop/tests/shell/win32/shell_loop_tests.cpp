// The shell's event loop in this process, under another application id: work handed over from
// other threads, the tray icon and its menu, the window without a WebView2 runtime, and the
// ways the session ends.

#include "shell/win32/win32_shell.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <shellapi.h>
#include <string>
#include <thread>
#include <vector>

namespace playtally::win32 {
namespace {

using Kind = MenuItem::Kind;

MenuItem item(Kind kind, const char* id = "", const char* text = "") {
    return {kind, id, text, false, {}};
}

std::string testAppId() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("app.playtally.desktop.test.") + test->name() + "." +
           std::to_string(::GetCurrentProcessId());
}

// Waits up to a few seconds for `found` to return a window.
template <class Find> HWND waitForWindow(Find found) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (HWND window = found()) {
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

class ShellLoop : public ::testing::Test {
protected:
    // Runs the shell with `setup`; other threads started by it are joined afterwards.
    int run(std::function<bool(Shell&)> setup) {
        hooks.setup = [this, setup](Shell& shell) {
            loopThread = ::GetCurrentThreadId();
            return setup(shell);
        };
        const int code = runShellWith(hooks, config);
        for (std::thread& helper : helpers) {
            helper.join();
        }
        return code;
    }

    ShellHooks hooks;
    ShellConfig config{testAppId()};
    DWORD loopThread = 0;
    std::vector<std::thread> helpers;
};

TEST_F(ShellLoop, work_from_another_thread_runs_on_the_loop_and_exit_code_is_returned) {
    std::atomic<DWORD> ranOn = 0;
    const int code = run([&](Shell& shell) {
        helpers.emplace_back([&] {
            shell.dispatch([&] {
                ranOn = ::GetCurrentThreadId();
                shell.exit(7);
            });
        });
        return true;
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(ranOn, loopThread);
}

TEST_F(ShellLoop, exit_from_another_thread_ends_the_loop) {
    EXPECT_EQ(run([&](Shell& shell) {
                  helpers.emplace_back([&] { shell.exit(3); });
                  return true;
              }),
              3);
}

TEST_F(ShellLoop, failed_setup_ends_with_1_and_takes_the_window_away) {
    EXPECT_EQ(run([](Shell&) { return false; }), 1);
    EXPECT_EQ(::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr), nullptr);
}

TEST_F(ShellLoop, tray_icon_is_added_kept_across_explorer_restarts_and_changed_from_any_thread) {
    bool added = false;
    bool knowsIcon = false;
    bool knowsOtherIcon = true;
    std::optional<std::string> menuError = "not set";
    int itemsShown = 0;
    const MenuModel menu{item(Kind::Info, "", "Not playing"), item(Kind::Separator),
                         item(Kind::Command, "quit", "Quit")};
    const int code = run([&](Shell& shell) {
        added = shell.createTrayIcon("main", "Playtally");
        // Explorer restarted: the icon is put back.
        ::SendMessageW(::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr),
                       ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        knowsIcon = shell.hasTrayIcon("main");
        knowsOtherIcon = shell.hasTrayIcon("other");
        helpers.emplace_back([&] {
            menuError = shell.setTrayMenu(menu);
            shell.setTrayTooltip("Playtally · Playing Hades");
            // Queued behind the menu, so it sees the menu in place.
            shell.dispatch([&] {
                itemsShown = ::GetMenuItemCount(currentTrayMenu(shell));
                shell.exit(0);
            });
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(added) << "Shell_NotifyIconW refused the icon";
    EXPECT_TRUE(knowsIcon);
    EXPECT_FALSE(knowsOtherIcon);
    EXPECT_EQ(menuError, std::nullopt);
    EXPECT_EQ(itemsShown, 3);
}

TEST_F(ShellLoop, clicking_the_tray_icon_opens_the_menu_and_reports_the_chosen_item) {
    std::vector<std::string> chosen;
    hooks.onMenu = [&](std::string_view id) { chosen.emplace_back(id); };
    const int code = run([&](Shell& shell) {
        shell.createTrayIcon("main", "Playtally");
        EXPECT_EQ(shell.setTrayMenu({item(Kind::Command, "quit", "Quit")}), std::nullopt);
        HWND hidden = ::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr);
        ::PostMessageW(hidden, kTrayCallbackMessage, MAKEWPARAM(200, 200),
                       MAKELPARAM(NIN_SELECT, 1));
        helpers.emplace_back([&, hidden] {
            // The open menu is a window of class #32768; choose its only item by keyboard.
            HWND popup = waitForWindow([] {
                HWND menu = ::FindWindowW(L"#32768", nullptr);
                return menu && ::IsWindowVisible(menu) ? menu : nullptr;
            });
            EXPECT_NE(popup, nullptr) << "the tray menu did not open";
            for (WPARAM key : {VK_DOWN, VK_RETURN}) {
                ::PostMessageW(popup ? popup : hidden, WM_KEYDOWN, key, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            shell.dispatch([&] { shell.exit(0); });
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
}

TEST_F(ShellLoop, window_without_a_webview2_runtime_fails_quietly_and_the_tray_goes_on) {
    bool trayAfter = false;
    int commands = 0;
    hooks.onCommand = [&](std::string_view, std::string_view, ReplyFn) { ++commands; };
    const int code = run([&](Shell& shell) {
        shell.createTrayIcon("main", "Playtally");
        shell.showWindow();
        shell.emitEvent("status", R"({"paired":false})");
        helpers.emplace_back([&] {
            shell.showWindow(); // from another thread, too
            shell.emitEvent("status", "{}");
            shell.dispatch([&] {
                trayAfter = shell.hasTrayIcon("main") &&
                            !shell.setTrayMenu({item(Kind::Command, "quit", "Quit")});
                shell.exit(0);
            });
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(trayAfter);
    EXPECT_EQ(::FindWindowW(L"Playtally.Window", nullptr), nullptr);
    EXPECT_EQ(commands, 0);
}

TEST_F(ShellLoop, end_of_session_runs_the_quit_path_once_on_the_loop_thread) {
    std::vector<DWORD> sessionEnds;
    LRESULT queryAnswer = FALSE;
    Shell* running = nullptr;
    hooks.onSessionEnd = [&] {
        sessionEnds.push_back(::GetCurrentThreadId());
        running->exit(0);
    };
    const int code = run([&](Shell& shell) {
        running = &shell;
        helpers.emplace_back([&] {
            HWND hidden = ::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr);
            queryAnswer = ::SendMessageW(hidden, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            // A log-off that another program cancelled: nothing ends.
            ::SendMessageW(hidden, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
            EXPECT_TRUE(sessionEnds.empty());
            ::SendMessageW(hidden, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            ::SendMessageW(hidden, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(queryAnswer, TRUE);
    EXPECT_EQ(sessionEnds, std::vector<DWORD>{loopThread});
}

TEST_F(ShellLoop, close_request_to_the_hidden_window_quits_like_the_session_end) {
    int sessionEnds = 0;
    Shell* running = nullptr;
    hooks.onSessionEnd = [&] {
        ++sessionEnds;
        running->exit(0);
    };
    const int code = run([&](Shell& shell) {
        running = &shell;
        ::PostMessageW(::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr), WM_CLOSE, 0,
                       0);
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sessionEnds, 1);
}

TEST_F(ShellLoop, without_a_session_end_hook_the_session_end_just_exits) {
    EXPECT_EQ(run([&](Shell&) {
                  ::PostMessageW(::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr),
                                 WM_CLOSE, 0, 0);
                  return true;
              }),
              0);
}

} // namespace
} // namespace playtally::win32
