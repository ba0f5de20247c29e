// The shell's event loop in this process, under another application id: work handed over from
// other threads, the tray icon and its menu, the dialog in the window's place without a WebView2
// runtime, and the ways the session ends.

#include "dialog_probe.h"
#include "fake_notification_area.h"
#include "platform/win32/wide_text.h"
#include "shell/win32/win32_shell.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <shellapi.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace playtally::win32 {
namespace {

using Kind = MenuItem::Kind;

// Builds a menu entry from a kind, an id and a text, leaving the last two fields false and empty,
// so each test writes its menu in one line.
MenuItem item(Kind kind, const char* id = "", const char* text = "") {
    return {kind, id, text, false, {}};
}

// Joins the running test's name and this process id, so the hidden window that tests look up
// through shellWindowClass(config.appId) has a class that differs between tests and between
// processes running the suite.
std::string testAppId() {
    // current_test_info is read from ShellLoop's member initializer, which runs while a test is
    // being set up, so it is not null here.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("app.playtally.desktop.test.") + test->name() + "." +
           std::to_string(::GetCurrentProcessId());
}

// Waits up to a few seconds for `done` to hold.
template <class Done> bool waitUntil(Done done) {
    // 100 checks, 50 ms apart, give about five seconds. done is checked before the first sleep, so
    // a condition that already holds returns at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Callers either check this result or let later expectations fail on the state they left
    // behind.
    return false;
}

// Waits up to a few seconds for `found` to return a window.
template <class Find> HWND waitForWindow(Find found) {
    // window keeps whatever found() last returned. After a timeout that is nullptr, so every
    // caller must handle a missing window.
    HWND window = nullptr;
    // The assignment inside the comparison lets the generic poller hand back the window itself
    // rather than only true.
    waitUntil([&] { return (window = found()) != nullptr; });
    return window;
}

// Each test fills hooks and config before calling run. runShellWith then holds this thread until
// something calls exit, so all checks against the running shell come from helper threads.
class ShellLoop : public ::testing::Test {
protected:
    // Runs the shell with `setup`; other threads started by it are joined afterwards.
    int run(const std::function<bool(Shell&)>& setup) {
        // Setup runs on the loop thread. Recording its id here is what lets the tests check that
        // dispatched work and session hooks ran on that same thread.
        hooks.setup = [this, setup](Shell& shell) {
            loopThread = ::GetCurrentThreadId();
            return setup(shell);
        };
        // Returns the code that was given to exit, or 1 when setup returned false.
        const int code = runShellWith(hooks, config);
        // Joining only after the loop ends lets helpers dispatch work and wait on the loop. It
        // also keeps the test's locals, which helpers capture by reference, alive until every
        // helper is done. A std::thread destroyed while still joinable would end the program.
        for (std::thread& helper : helpers) {
            helper.join();
        }
        return code;
    }

    ShellHooks hooks;
    ShellConfig config{testAppId()};
    // Stays 0 until setup has run.
    DWORD loopThread = 0;
    std::vector<std::thread> helpers;
};

TEST_F(ShellLoop, work_from_another_thread_runs_on_the_loop_and_exit_code_is_returned) {
    // Written by the dispatched task and read once run has returned.
    std::atomic<DWORD> ranOn = 0;
    const int code = run([&](Shell& shell) {
        helpers.emplace_back([&] {
            // The task is handed over from the helper thread, yet it must run on the loop thread,
            // and its exit(7) becomes run's result.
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
                  // exit is called straight from the helper thread, without dispatch, and must
                  // still stop the loop and carry its code out.
                  helpers.emplace_back([&] { shell.exit(3); });
                  return true;
              }),
              3);
}

TEST_F(ShellLoop, failed_setup_ends_with_1_and_takes_the_window_away) {
    // A setup that returns false ends the shell with code 1 and destroys the hidden window, so no
    // window of this test's class remains.
    EXPECT_EQ(run([](Shell&) { return false; }), 1);
    EXPECT_EQ(::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr), nullptr);
}

TEST_F(ShellLoop, tray_icon_is_added_kept_across_explorer_restarts_and_changed_from_any_thread) {
    bool added = false;
    bool knowsIcon = false;
    bool knowsOtherIcon = true;
    // Starts out as an error, so if setTrayMenu is never reached the failure message reads "not
    // set".
    std::expected<void, std::string> menuSet = std::unexpected(std::string("not set"));
    int itemsShown = 0;
    // An info line, a separator and a command, so a menu that took all three entries reports 3
    // items.
    const MenuModel menu{item(Kind::info, "", "Not playing"), item(Kind::separator),
                         item(Kind::command, "quit", "Quit")};
    const int code = run([&](Shell& shell) {
        // createTrayIcon runs on the loop thread. The calls in the helper below test the same icon
        // from another thread.
        added = shell.createTrayIcon("main", "Playtally");
        // Explorer restarted: the icon is put back, one notification-area call per turn of the
        // loop, so it is known again once the loop has turned.
        ::SendMessageW(::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr),
                       ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        helpers.emplace_back([&] {
            // Polls until the icon, put back after the TaskbarCreated message, is known again.
            knowsIcon = waitUntil([&] { return shell.hasTrayIcon("main"); });
            // An id that was never created must not be reported as present.
            knowsOtherIcon = shell.hasTrayIcon("other");
            menuSet = shell.setTrayMenu(menu);
            shell.setTrayTooltip("Playtally · Playing Hades");
            // Queued behind the menu, so it sees the menu in place.
            shell.dispatch([&] {
                // The separator is counted as well, so all three entries give 3.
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
    EXPECT_TRUE(menuSet.has_value()) << menuSet.error();
    EXPECT_EQ(itemsShown, 3);
}

TEST_F(ShellLoop, tray_icon_refused_while_explorer_starts_comes_on_a_later_attempt) {
    // As the expected log below shows, each refused attempt is an add and then a modify; the third
    // add is taken, the version is set, and the icon is deleted when the shell ends.
    test_support::FakeNotificationArea area(2);
    config.trayNotify = area.call();
    // Retries at the shortest timer interval. Sixty attempts easily outlast the two refusals.
    config.trayRetry = {.intervalMs = USER_TIMER_MINIMUM, .attempts = 60};
    bool addedAtOnce = true;
    bool shownLater = false;
    const int code = run([&](Shell& shell) {
        // The first add is refused, so createTrayIcon reports false even though the icon appears
        // later on the retry timer.
        addedAtOnce = shell.createTrayIcon("main", "Playtally");
        helpers.emplace_back([&] {
            // Succeeds only once a timer retry has got the icon in, while the loop keeps running.
            shownLater = waitUntil([&] { return shell.hasTrayIcon("main"); });
            shell.exit(0);
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(addedAtOnce);
    EXPECT_TRUE(shownLater);
    EXPECT_EQ(area.calls,
              (std::vector<std::string>{"add refused", "modify refused", "add refused",
                                        "modify refused", "add", "version 4", "delete"}));
}

TEST_F(ShellLoop, clicking_the_tray_icon_opens_the_menu_and_reports_the_chosen_item) {
    std::vector<std::string> chosen;
    hooks.onMenu = [&](std::string_view id) { chosen.emplace_back(id); };
    const int code = run([&](Shell& shell) {
        shell.createTrayIcon("main", "Playtally");
        EXPECT_TRUE(shell.setTrayMenu({item(Kind::command, "quit", "Quit")}).has_value());
        // The posted NIN_SELECT packs the click position into wParam and the event into the low
        // word of lParam. It is only queued, so the loop handles it after setup returns, and the
        // helper drives the menu from its own thread.
        HWND hidden = ::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr);
        ::PostMessageW(hidden, kTrayCallbackMessage, MAKEWPARAM(200, 200),
                       MAKELPARAM(NIN_SELECT, 1));
        helpers.emplace_back([&, hidden] {
            // The open menu is a window of class #32768; choose its only item by keyboard.
            HWND popup = waitForWindow([] {
                // Only a visible menu window counts, so a menu window that is not yet shown is not
                // picked.
                HWND menu = ::FindWindowW(L"#32768", nullptr);
                return menu && ::IsWindowVisible(menu) ? menu : nullptr;
            });
            EXPECT_NE(popup, nullptr) << "the tray menu did not open";
            // Down highlights the only item and Return chooses it. The keys go to the hidden
            // window when no menu was found, which still lets the test reach exit.
            for (WPARAM key : {VK_DOWN, VK_RETURN}) {
                ::PostMessageW(popup ? popup : hidden, WM_KEYDOWN, key, 0);
                // Gives the menu time to handle each key before the next one arrives.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Dispatched, so exit runs on the loop after the chosen item has been handled.
            shell.dispatch([&] { shell.exit(0); });
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    // The item must be reported exactly once, with its id.
    EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
}

// Without a WebView2 runtime (none is installed in the test prefix) the window's place is taken
// by a dialog. Its app answers "get_status" with `status` and records the page's commands.
class FallbackDialogLoop : public ShellLoop {
protected:
    void SetUp() override {
        // Installed in SetUp, before each test's run. A test that sets its own handler in its body
        // replaces this one, since the body runs after SetUp.
        hooks.onCommand = [this](std::string_view name, std::string_view, const ReplyFn& reply) {
            {
                // The handler runs on the loop thread while helpers read commands through
                // commandsSoFar, so both sides take the mutex.
                std::lock_guard lock(mutex);
                commands.emplace_back(name);
            }
            // Every command is answered as a success: "get_status" with the fixture's current
            // status, anything else with an empty JSON object.
            reply({true, name == "get_status" ? status : "{}"});
        };
    }

    static HWND waitForDialog() {
        // Looks the dialog up by this process's id; nullptr after the timeout.
        return waitForWindow([] { return findFallbackDialog(::GetCurrentProcessId()); });
    }

    // Waits up to a few seconds for the dialog to hold `text`; what it held last otherwise.
    static std::wstring waitForText(HWND dialog, const std::wstring& text) {
        std::wstring shown;
        waitForWindow([&]() -> HWND {
            // shown is refreshed on every poll, so after a timeout the caller still gets the last
            // text, which then goes into the failure message.
            shown = dialogText(dialog);
            return shown.find(text) != std::wstring::npos ? dialog : nullptr;
        });
        return shown;
    }

    // Returns once the loop has run everything handed to it before.
    static void drain(Shell& shell) {
        std::promise<void> done;
        // done lives on this stack, and the wait below keeps it alive until the loop has set it.
        shell.dispatch([&] { done.set_value(); });
        done.get_future().wait();
    }

    std::vector<std::string> commandsSoFar() {
        // Returns a copy taken under the lock, so the caller can read it without racing the
        // handler.
        std::lock_guard lock(mutex);
        return commands;
    }

    // The starting state with no code yet, which the dialog shows as "Getting a code…".
    std::string status = R"({"paired":false,"pairing":{"state":"starting","code":null}})";
    std::mutex mutex;
    std::vector<std::string> commands;
};

constexpr const char* kWaitingStatus =
    R"({"paired":false,"pairing":{"state":"waiting","code":"K7Q-M2X","secondsLeft":600}})";

TEST_F(FallbackDialogLoop, shows_the_pairing_code_from_the_status_and_follows_its_changes) {
    std::wstring first;
    std::wstring withCode;
    const int code = run([&](Shell& shell) {
        shell.createTrayIcon("main", "Playtally");
        // The dialog's text comes from one "get_status" answer and then from status events; the
        // check at the end expects no second request.
        shell.showWindow(); // before the loop runs, as the program's setup does
        helpers.emplace_back([&] {
            HWND dialog = waitForDialog();
            EXPECT_NE(dialog, nullptr) << "no dialog in the window's place";
            if (dialog) {
                first = waitForText(dialog, L"Getting a code");
                // Emitted from the helper thread. The dialog must pick up the new code from the
                // event alone.
                shell.emitEvent("status", kWaitingStatus);
                withCode = waitForText(dialog, L"K7Q-M2X");
            }
            shell.exit(0);
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(first.find(L"Connect this PC"), std::wstring::npos) << first;
    EXPECT_NE(first.find(L"Getting a code\u2026"), std::wstring::npos) << first;
    EXPECT_NE(first.find(L"WebView2 Runtime"), std::wstring::npos) << first;
    EXPECT_NE(withCode.find(L"K7Q-M2X"), std::wstring::npos) << withCode;
    EXPECT_NE(withCode.find(L"Enter it in the app: Settings \u2192 PC tracker."),
              std::wstring::npos)
        << withCode;
    // Exactly one "get_status" proves that the code arrived through the event, not through a new
    // request.
    EXPECT_EQ(commandsSoFar(), std::vector<std::string>{"get_status"});
    // Once the loop has ended, no fallback dialog of this process is left.
    EXPECT_EQ(findFallbackDialog(::GetCurrentProcessId()), nullptr);
}

TEST_F(FallbackDialogLoop, once_paired_it_drops_the_code_and_its_button) {
    // Starts in the waiting state, so the new-code button exists before the paired event.
    status = kWaitingStatus;
    HWND buttonBefore = nullptr;
    std::wstring after;
    HWND buttonAfter = nullptr;
    const int code = run([&](Shell& shell) {
        shell.showWindow();
        helpers.emplace_back([&] {
            HWND dialog = waitForDialog();
            if (dialog) {
                waitForText(dialog, L"K7Q-M2X");
                // dialogButton gives nullptr when the dialog holds no button with that caption,
                // which is how the test detects that the button is gone.
                buttonBefore = dialogButton(dialog, L"Get a new code");
                shell.emitEvent("status", R"({"paired":true,"pairing":{"state":"idle"}})");
                after = waitForText(dialog, L"keeps tracking");
                buttonAfter = dialogButton(dialog, L"Get a new code");
            }
            shell.exit(0);
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(buttonBefore, nullptr);
    EXPECT_NE(after.find(L"Playtally keeps tracking your games from the tray."), std::wstring::npos)
        << after;
    EXPECT_EQ(after.find(L"K7Q-M2X"), std::wstring::npos) << after;
    EXPECT_EQ(buttonAfter, nullptr);
}

TEST_F(FallbackDialogLoop, a_second_show_opens_no_second_dialog_and_closing_it_keeps_the_shell) {
    int whileUp = 0;
    bool closed = false;
    bool trayAfterClosing = false;
    HWND reopened = nullptr;
    const int code = run([&](Shell& shell) {
        shell.createTrayIcon("main", "Playtally");
        helpers.emplace_back([&] {
            // Here the first show comes from a helper thread rather than from setup.
            shell.showWindow();
            HWND dialog = waitForDialog();
            shell.showWindow(); // "Open app" from the tray while the dialog is up
            // Makes sure the second show has been handled before the dialogs are counted.
            drain(shell);
            whileUp = countFallbackDialogs(::GetCurrentProcessId());
            if (dialog) {
                ::PostMessageW(dialog, WM_CLOSE, 0, 0); // the user closes it
                // The poller is inverted: it returns the dialog only once IsWindow says it has
                // been destroyed.
                closed = waitForWindow([&] { return ::IsWindow(dialog) ? nullptr : dialog; });
            }
            // Queued before exit, so it runs on the loop first and reads the icon after the dialog
            // has closed.
            shell.dispatch([&] { trayAfterClosing = shell.hasTrayIcon("main"); });
            shell.showWindow(); // tries the window again, and falls back again
            reopened = waitForDialog();
            shell.exit(0);
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(whileUp, 1);
    EXPECT_TRUE(closed) << "the dialog did not close";
    EXPECT_TRUE(trayAfterClosing);
    EXPECT_NE(reopened, nullptr) << "the next show opened no dialog";
    // Each dialog that opens asks for the status once: one request for the first dialog and one
    // for the reopened one.
    EXPECT_EQ(commandsSoFar(), (std::vector<std::string>{"get_status", "get_status"}));
}

TEST_F(FallbackDialogLoop, its_new_code_button_asks_for_one_and_the_dialog_stays) {
    // Expired with no code, the state in which the dialog offers the new-code button.
    status = R"({"paired":false,"pairing":{"state":"expired","code":null}})";
    bool stays = false;
    std::vector<std::string> asked;
    const int code = run([&](Shell& shell) {
        shell.showWindow();
        helpers.emplace_back([&] {
            HWND dialog = waitForDialog();
            HWND button = dialog ? dialogButton(dialog, L"Get a new code") : nullptr;
            EXPECT_NE(button, nullptr) << (dialog ? dialogText(dialog) : L"no dialog");
            if (button) {
                // The click is sent only once the button is enabled.
                waitForWindow([&] { return ::IsWindowEnabled(button) ? button : nullptr; });
                ::SendMessageW(button, BM_CLICK, 0, 0);
                // The click's command reaches the handler through the loop, so the loop is drained
                // before the commands are read.
                drain(shell);
                asked = commandsSoFar();
                stays = ::IsWindow(dialog) && ::IsWindowVisible(dialog);
            }
            shell.exit(0);
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    // The button's command follows the dialog's opening status request.
    EXPECT_EQ(asked, (std::vector<std::string>{"get_status", "new_code"}));
    EXPECT_TRUE(stays);
}

TEST_F(FallbackDialogLoop, quit_while_it_is_up_ends_the_loop_and_takes_it_away) {
    HWND shown = nullptr;
    const int code = run([&](Shell& shell) {
        shell.showWindow();
        helpers.emplace_back([&] {
            shown = waitForDialog();
            // Exits with the dialog still open. The code must come through unchanged, and the
            // dialog must be destroyed.
            shell.exit(4); // the tray's Quit
        });
        return true;
    });
    EXPECT_EQ(code, 4);
    EXPECT_NE(shown, nullptr);
    EXPECT_FALSE(::IsWindow(shown));
}

TEST_F(FallbackDialogLoop, a_throwing_command_handler_leaves_the_dialog_with_its_plain_texts) {
    // Every command throws, including the opening "get_status", so the dialog can only show its
    // built-in texts.
    hooks.onCommand = [](std::string_view, std::string_view, const ReplyFn&) {
        throw std::runtime_error("broken");
    };
    std::wstring shown;
    const int code = run([&](Shell& shell) {
        shell.showWindow();
        helpers.emplace_back([&] {
            HWND dialog = waitForDialog();
            shown = dialog ? waitForText(dialog, L"keeps running") : L"no dialog";
            shell.exit(0);
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(shown.find(L"Playtally keeps running in the tray."), std::wstring::npos) << shown;
}

TEST_F(ShellLoop, end_of_session_runs_the_quit_path_once_on_the_loop_thread) {
    std::vector<DWORD> sessionEnds;
    LRESULT queryAnswer = FALSE;
    Shell* running = nullptr;
    // Records the thread each call runs on. SendMessageW from the helper makes the hidden window's
    // own thread, the loop thread, handle the message.
    hooks.onSessionEnd = [&] {
        sessionEnds.push_back(::GetCurrentThreadId());
        running->exit(0);
    };
    const int code = run([&](Shell& shell) {
        running = &shell;
        helpers.emplace_back([&] {
            HWND hidden = ::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr);
            // The shell must agree that the session may end.
            queryAnswer = ::SendMessageW(hidden, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            // A log-off that another program cancelled: nothing ends.
            ::SendMessageW(hidden, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
            // SendMessageW returns only after the message was handled, so reading the vector here
            // does not race the loop.
            EXPECT_TRUE(sessionEnds.empty());
            ::SendMessageW(hidden, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            ::SendMessageW(hidden, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(queryAnswer, TRUE);
    // Two confirmed session ends run the hook just once, and on the loop thread.
    EXPECT_EQ(sessionEnds, std::vector<DWORD>{loopThread});
}

TEST_F(ShellLoop, the_sign_out_screen_is_given_a_reason_only_while_the_session_end_runs) {
    std::vector<std::string> seen;
    HWND hidden = nullptr;
    bool sameWindow = true;
    // Replaces the real shutdown-block calls with recorders, to see which window they are given,
    // with what reason, and in what order around the hook.
    config.shutdownBlock = {
        .create =
            [&](HWND window, LPCWSTR reason) {
                sameWindow = sameWindow && window == hidden;
                // The reason arrives as wide text and is narrowed for comparison.
                seen.push_back("block: " + narrow(reason));
                return TRUE;
            },
        .destroy =
            [&](HWND window) {
                sameWindow = sameWindow && window == hidden;
                seen.emplace_back("unblock");
                return TRUE;
            },
    };
    Shell* running = nullptr;
    hooks.onSessionEnd = [&] {
        seen.emplace_back("saving");
        running->exit(0);
    };
    const int code = run([&](Shell& shell) {
        running = &shell;
        // Assigned in setup, before the helper starts and before the block callbacks can run. The
        // helper captures its own copy.
        hidden = ::FindWindowW(shellWindowClass(config.appId).c_str(), nullptr);
        helpers.emplace_back([&, hidden] {
            ::SendMessageW(hidden, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            ::SendMessageW(hidden, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
            // Not even the block is created when the sign-out was cancelled.
            EXPECT_TRUE(seen.empty()) << "nothing is saved for a sign-out that was cancelled";
            ::SendMessageW(hidden, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        });
        return true;
    });
    EXPECT_EQ(code, 0);
    // The reason is shown before the hook runs and taken back after it.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"block: Saving your play time", "saving", "unblock"}));
    EXPECT_TRUE(sameWindow);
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
