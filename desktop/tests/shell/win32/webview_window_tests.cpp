// The window with its browser, run for real against the stand-in WebView2 runtime: what the page
// is served, what the host sets, how web messages travel, and that opening and closing leaves
// no browser object behind. The stand-in records every call and catches the host's faults.

#include "dialog_probe.h"
#include "shell/page_messages.h"
#include "shell/win32/page_origin.h"
#include "shell/win32/renderer_recovery.h"
#include "shell/win32/win32_shell.h"
#include "stand_in_window.h"
#include "ui/assets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <shellapi.h>
#include <thread>

namespace playtally::win32 {
namespace {

using namespace std::chrono_literals;
using test_support::StandInRegistration;
using test_support::StandInWindow;

const std::string kPage = std::string(kPageOrigin) + "/index.html";
const std::string kTrayTestApp = "app.playtally.window-tests.tray";

// Every test leaves the process as it found it: no window, and of the browser's objects only the
// environment, which is kept for the next window while its browser lives.
class WindowTest : public StandInWindow {
protected:
    void SetUp() override {
        if (const auto standIn = control()) {
            standIn.clearJournal();
        }
    }
    void TearDown() override {
        window_.reset();
        pumpFor(50ms);
        // A test whose environment was dropped may have seen the runtime's library let go, and
        // its journal with it; a library is only let go once nothing of it is held.
        if (!control()) {
            return;
        }
        EXPECT_EQ(faults(), std::vector<std::string>());
        EXPECT_EQ(liveObjects(), 1) << "a browser object outlived its window";
        EXPECT_EQ(journal()["environments"], environmentsMade_);
    }

    void openLoaded() {
        window_ = open();
        ASSERT_TRUE(window_);
        ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << journal().dump(1);
        control().clearJournal();
    }

    std::unique_ptr<WebViewWindow> window_;
    // By the library loaded at the end: one, unless a test held it through a dropped one.
    int environmentsMade_ = 1;
};

size_t positionOf(const std::vector<nlohmann::json>& entries, const std::string& call) {
    const auto found = std::ranges::find_if(
        entries, [&](const nlohmann::json& entry) { return entry.value("call", "") == call; });
    return static_cast<size_t>(found - entries.begin());
}

TEST_F(WindowTest, serves_the_page_with_its_policy_after_the_bridge_is_in) {
    window_ = open();
    ASSERT_TRUE(window_);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << journal().dump(1);

    const auto all = journal()["entries"].get<std::vector<nlohmann::json>>();
    const size_t script = positionOf(all, "CoreWebView2.AddScriptToExecuteOnDocumentCreated");
    const size_t navigate = positionOf(all, "CoreWebView2.Navigate");
    ASSERT_LT(script, all.size());
    EXPECT_EQ(all[script]["with"], std::string(ui::bridgeScript()));
    ASSERT_LT(navigate, all.size());
    EXPECT_LT(script, navigate) << "the page could run before its bridge exists";
    EXPECT_EQ(all[navigate]["with"], kPage);
    for (const auto& document : entries("DocumentCreated")) {
        EXPECT_EQ(document["scriptsRun"], 1);
    }

    // The page and each file it links to, from the page's own origin, with the exact policy;
    // the icon the engine asks for on its own is not there.
    const std::string origin(kPageOrigin);
    std::vector<std::string> served;
    for (const auto& entry : entries("Served")) {
        served.push_back(entry["uri"]);
        EXPECT_EQ(entry["contentSecurityPolicy"], std::string(ui::contentSecurityPolicy()));
        if (entry["uri"] == origin + "/favicon.ico") {
            EXPECT_EQ(entry["status"], 404);
            EXPECT_EQ(entry["bytes"], 0);
            continue;
        }
        EXPECT_EQ(entry["status"], 200) << entry["uri"];
        const auto asset =
            ui::findAsset(entry["uri"].get<std::string>().substr(kPageOrigin.size()));
        ASSERT_TRUE(asset) << entry["uri"];
        EXPECT_EQ(entry["contentType"], asset->contentType);
        EXPECT_EQ(entry["bytes"], asset->bytes.size());
    }
    std::ranges::sort(served);
    EXPECT_EQ(served, (std::vector<std::string>{origin + "/app.js", origin + "/favicon.ico",
                                                origin + "/index.html", origin + "/style.css"}));
    EXPECT_TRUE(entries("NotIntercepted").empty());
}

TEST_F(WindowTest, turns_off_what_the_page_must_not_offer) {
    window_ = open();
    ASSERT_TRUE(window_);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    const struct {
        const char* setting;
        bool value;
    } expected[] = {
        {"Settings.put_AreDevToolsEnabled", false},
        {"Settings.put_AreDefaultContextMenusEnabled", false},
        {"Settings.put_AreBrowserAcceleratorKeysEnabled", false},
        {"Settings.put_IsStatusBarEnabled", false},
        {"Settings.put_IsZoomControlEnabled", false},
        {"Settings.put_AreDefaultScriptDialogsEnabled", true}, // the page's confirm()
    };
    for (const auto& setting : expected) {
        const auto set = entries(setting.setting);
        ASSERT_EQ(set.size(), 1u) << setting.setting;
        EXPECT_EQ(set[0]["with"], setting.value) << setting.setting;
    }
    HWND host = ::FindWindowW(L"Playtally.Window", nullptr);
    ASSERT_TRUE(host);
    EXPECT_TRUE(::GetWindowLongPtrW(host, GWL_STYLE) & WS_CLIPCHILDREN);
}

TEST_F(WindowTest, page_calls_are_answered_once_and_events_delivered) {
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    answer_ = [](const Call& call) -> std::optional<CommandReply> {
        if (call.name == "get_status") {
            return CommandReply{true, R"({"paired":false})"};
        }
        return CommandReply{false, "Pick a program and a game."};
    };
    ASSERT_EQ(control().postWebMessage(LR"({"id":1,"command":"get_status","args":{}})", nullptr),
              S_OK);
    ASSERT_EQ(control().postWebMessage(
                  LR"({"id":2,"command":"bind_program","args":{"exe":"x.exe"}})", nullptr),
              S_OK);
    ASSERT_TRUE(pumpUntil([&] { return postedToPage().size() == 2; }));
    window_->post(*eventMessage("status", R"({"paired":true})"));
    ASSERT_TRUE(pumpUntil([&] { return postedToPage().size() == 3; }));

    const auto posted = postedToPage();
    EXPECT_EQ(posted[0], nlohmann::json::parse(R"({"id":1,"result":{"paired":false}})"));
    EXPECT_EQ(posted[1], nlohmann::json::parse(R"({"id":2,"error":"Pick a program and a game."})"));
    EXPECT_EQ(posted[2], nlohmann::json::parse(R"({"event":"status","payload":{"paired":true}})"));
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[1].argsJson, R"({"exe":"x.exe"})");
}

TEST_F(WindowTest, messages_of_other_origins_and_malformed_calls_go_unanswered) {
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    // Written out again, the arguments nested this deep would take the window's 1 MiB stack.
    const std::wstring deep = LR"({"id":1,"command":"get_status","args":)" +
                              std::wstring(100'000, L'[') + std::wstring(100'000, L']') + L"}";
    const struct {
        std::wstring text;
        const wchar_t* source;
    } ignored[] = {
        {LR"({"id":1,"command":"get_status","args":{}})", L"https://evil.example/index.html"},
        {LR"({"id":1,"command":"get_status","args":{}})",
         L"https://app.playtally.invalid.evil.example/"},
        {L"not json", nullptr},
        {LR"({"command":"get_status"})", nullptr},
        {deep, nullptr},
    };
    for (const auto& message : ignored) {
        ASSERT_EQ(control().postWebMessage(message.text.c_str(), message.source), S_OK);
    }
    ASSERT_TRUE(pumpUntil([&] { return entries("WebMessageReceived").size() == 5; }));
    pumpFor(20ms);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(postedToPage().empty());
}

TEST_F(WindowTest, navigation_away_and_new_windows_are_refused) {
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    ASSERT_EQ(control().navigate(L"https://example.com/"), S_OK);
    ASSERT_EQ(control().openWindow(L"https://example.com/"), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !entries("NewWindowRequested").empty(); }));
    ASSERT_TRUE(pumpUntil([&] { return !entries("NavigationStarting").empty(); }));
    EXPECT_EQ(entries("NavigationStarting")[0]["cancelled"], true);
    EXPECT_EQ(entries("NewWindowRequested")[0]["opened"], false);
    EXPECT_TRUE(entries("Served").empty());
}

TEST_F(WindowTest, a_late_reply_never_reaches_a_newer_document) {
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    ASSERT_EQ(control().postWebMessage(LR"({"id":1,"command":"search_games","args":{}})", nullptr),
              S_OK);
    ASSERT_TRUE(pumpUntil([&] { return calls_.size() == 1; }));
    // The page reloads while the search runs; the new page's call 1 is another call.
    ASSERT_EQ(control().navigate(std::wstring(kPage.begin(), kPage.end()).c_str()), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    calls_[0].reply({true, "[]"});
    pumpFor(50ms);
    EXPECT_TRUE(postedToPage().empty());
}

TEST_F(WindowTest, a_minimised_window_hides_its_browser) {
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    window_->bringForward();
    HWND host = ::FindWindowW(L"Playtally.Window", nullptr);
    ASSERT_TRUE(host);
    ::ShowWindow(host, SW_MINIMIZE);
    ASSERT_TRUE(pumpUntil([&] { return !entries("Controller.put_IsVisible").empty(); }));
    EXPECT_EQ(entries("Controller.put_IsVisible").back()["with"], false);
    window_->bringForward();
    ASSERT_TRUE(pumpUntil([&] { return entries("Controller.put_IsVisible").size() == 2; }));
    EXPECT_EQ(entries("Controller.put_IsVisible").back()["with"], true);
}

TEST_F(WindowTest, opening_and_closing_twenty_times_leaves_one_environment) {
    for (int round = 0; round < 20; ++round) {
        window_ = open();
        ASSERT_TRUE(window_);
        ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << "round " << round;
        control().clearJournal();
        // Closed by the user: the window goes, and the shell hears of it.
        ::SendMessageW(::FindWindowW(L"Playtally.Window", nullptr), WM_CLOSE, 0, 0);
        ASSERT_FALSE(window_->alive());
        window_.reset();
        pumpFor(5ms);
        EXPECT_EQ(liveObjects(), 1) << "round " << round;
    }
    EXPECT_EQ(closed_, 20);
    EXPECT_EQ(browserFailed_, 0);
}

TEST_F(WindowTest, closing_while_the_controller_is_made) {
    for (int round = 0; round < 3; ++round) {
        window_ = open();
        ASSERT_TRUE(window_);
        if (round > 0) {
            // Later rounds close once the controller is asked for, before it arrives.
            ASSERT_TRUE(pumpUntil(
                [&] { return !entries("Environment.CreateCoreWebView2Controller").empty(); }));
        }
        window_.reset();
        pumpFor(30ms);
        control().clearJournal();
    }
    EXPECT_EQ(browserFailed_, 0);
}

TEST_F(WindowTest, a_controller_the_runtime_refuses_for_good_tells_the_shell_why) {
    const HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    window_ = open(); // loads the runtime when an earlier test let it go
    ASSERT_TRUE(window_);
    control().failNextCreation(S_OK, invalidState);
    ASSERT_TRUE(pumpUntil([&] { return browserFailed_ == 1 && closed_ == 1; }));
    EXPECT_FALSE(window_->alive());
    ASSERT_TRUE(lastFailure_);
    EXPECT_FALSE(lastFailure_->runtimeMissing());
    EXPECT_EQ(lastFailure_->stage, "controller");
    EXPECT_EQ(lastFailure_->code, invalidState);
    EXPECT_EQ(lastFailure_->runtimeVersion, StandInRegistration::kCurrentVersion);
}

TEST_F(WindowTest, a_controller_that_fails_for_a_moment_is_asked_for_again) {
    window_ = open();
    ASSERT_TRUE(window_);
    control().failNextCreation(S_OK, E_FAIL);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    EXPECT_EQ(browserFailed_, 0);
    EXPECT_EQ(closed_, 0);
}

TEST_F(WindowTest, the_browser_is_made_only_for_a_shown_window_and_takes_the_focus) {
    for (int round = 0; round < 2; ++round) {
        // The second window finds its environment ready, before it is shown.
        window_ = open();
        ASSERT_TRUE(window_);
        ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << "round " << round;
        const auto created = entries("Environment.CreateCoreWebView2Controller");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0]["with"]["parentVisible"], true) << "round " << round;
        const auto focused = entries("Controller.MoveFocus");
        ASSERT_FALSE(focused.empty()) << "round " << round;
        EXPECT_EQ(focused[0]["with"], COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        window_.reset();
        pumpFor(10ms);
        control().clearJournal();
    }
}

TEST_F(WindowTest, a_crashed_page_is_loaded_again) {
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    ASSERT_EQ(control().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    EXPECT_EQ(entries("CoreWebView2.Reload").size(), 1u);
    EXPECT_EQ(closed_, 0);
    EXPECT_TRUE(window_->alive());
}

// A page that crashes on every load is not reloaded for ever: the third crash within a minute
// closes the window, and the dialog in its place says why.
TEST_F(WindowTest, a_page_crashing_three_times_in_a_minute_is_not_loaded_again) {
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    for (std::size_t crash = 1; crash <= 2; ++crash) {
        ASSERT_EQ(control().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED),
                  S_OK);
        ASSERT_TRUE(pumpUntil([&] { return entries("CoreWebView2.Reload").size() == crash; }));
    }
    ASSERT_EQ(control().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return browserFailed_ == 1 && closed_ == 1; }));
    EXPECT_EQ(entries("CoreWebView2.Reload").size(), 2u);
    ASSERT_TRUE(lastFailure_);
    EXPECT_EQ(lastFailure_->stage, BrowserFailure::kPage);
}

// A page that stops answering is reported every few seconds; it is reloaded once it has not
// answered for 15 s, not before, and the window stays. The test moves the window's clock.
TEST_F(WindowTest, a_page_unresponsive_for_15_s_is_loaded_again) {
    const auto start = RendererRecovery::Clock::now();
    auto now = start;
    clock_ = [&now] { return now; };
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    const struct {
        std::chrono::seconds at;
        std::size_t reloads;
    } reports[] = {{0s, 0}, {5s, 0}, {10s, 0}, {15s, 1}};
    std::size_t reported = 0;
    for (const auto& r : reports) {
        now = start + r.at;
        ASSERT_EQ(
            control().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE),
            S_OK);
        ++reported;
        ASSERT_TRUE(pumpUntil([&] { return entries("ProcessFailed").size() == reported; }));
        // The handler runs as the report arrives: a reload is in the journal by now.
        EXPECT_EQ(entries("CoreWebView2.Reload").size(), r.reloads)
            << "at " << r.at.count() << " s";
    }
    EXPECT_EQ(closed_, 0);
    EXPECT_EQ(browserFailed_, 0);
    EXPECT_TRUE(window_->alive());
}

TEST_F(WindowTest, after_the_browser_process_ends_the_next_open_starts_afresh) {
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    ASSERT_EQ(control().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return closed_ == 1; }));
    EXPECT_EQ(browserFailed_, 0) << "a crash is not the runtime's absence";
    window_.reset();
    // Nothing holds the runtime now: its library goes, and a new one is loaded for the next
    // window, whose environment fails for a moment first.
    ASSERT_TRUE(pumpUntil([&] { return !control(); }));
    window_ = open();
    ASSERT_TRUE(window_);
    // Held by the test too, so that its journal outlives the failed environment.
    HMODULE held = nullptr;
    ASSERT_TRUE(::GetModuleHandleExW(0, L"EmbeddedBrowserWebView.dll", &held));
    control().failNextCreation(E_FAIL, S_OK);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    const auto created = entries("EnvironmentCreated");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0]["result"], E_FAIL);
    EXPECT_EQ(created[1]["result"], 0);
    EXPECT_EQ(browserFailed_, 0);
    ::FreeLibrary(held);
}

// The whole shell: its tray icon's menu opens the window, by keyboard, as a user may.
TEST_F(WindowTest, the_tray_menu_opens_the_window) {
    ShellHooks hooks;
    Shell* running = nullptr;
    std::thread user;
    hooks.onMenu = [&](std::string_view id) {
        if (id == "open") {
            running->showWindow();
        }
    };
    hooks.setup = [&](Shell& shell) {
        running = &shell;
        shell.createTrayIcon("main", "Playtally");
        EXPECT_TRUE(shell.setTrayMenu({{MenuItem::Kind::command, "open", "Open app", false, {}}})
                        .has_value());
        HWND hidden = ::FindWindowW(shellWindowClass(kTrayTestApp).c_str(), nullptr);
        ::PostMessageW(hidden, kTrayCallbackMessage, MAKEWPARAM(200, 200),
                       MAKELPARAM(NIN_SELECT, 1));
        user = std::thread([&] {
            HWND popup = nullptr;
            for (int attempt = 0; attempt < 100 && !popup; ++attempt) {
                std::this_thread::sleep_for(50ms);
                HWND menu = ::FindWindowW(L"#32768", nullptr);
                popup = menu && ::IsWindowVisible(menu) ? menu : nullptr;
            }
            EXPECT_TRUE(popup) << "the tray menu did not open";
            for (WPARAM key : {VK_DOWN, VK_RETURN}) {
                ::PostMessageW(popup, WM_KEYDOWN, key, 0);
                std::this_thread::sleep_for(100ms);
            }
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!loaded() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            running->exit(0);
        });
        return true;
    };
    EXPECT_EQ(runShellWith(hooks, {kTrayTestApp}), 0);
    user.join();
    EXPECT_TRUE(loaded()) << "no page in a window opened from the tray";
}

// The dialog in the window's place, and "Open app" while it is up: the runtime is looked up
// again, and once it starts, the dialog goes and the window opens.
TEST_F(WindowTest, open_app_while_the_dialog_is_up_tries_the_runtime_again) {
    ShellHooks hooks;
    std::thread user;
    bool dialogShown = false;
    bool dialogGone = false;
    hooks.setup = [&](Shell& shell) {
        user = std::thread([&] {
            const DWORD self = ::GetCurrentProcessId();
            const auto waitFor = [](const std::function<bool()>& done) {
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (!done() && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(20ms);
                }
                return done();
            };
            // The first start of the browser fails for good: the dialog says so.
            shell.showWindow();
            dialogShown = waitFor([&] { return findFallbackDialog(self) != nullptr; });
            shell.showWindow(); // "Open app" with the dialog up
            dialogGone = waitFor([&] { return findFallbackDialog(self) == nullptr; });
            waitFor([&] { return loaded(); });
            shell.exit(0);
        });
        return true;
    };
    hooks.onCommand = [](std::string_view, std::string_view, const ReplyFn& reply) {
        reply({true, R"({"paired":true})"});
    };
    // The runtime loaded, so that its next controller can be made to fail, and held by the test
    // while the user's thread reads its journal.
    ASSERT_NO_FATAL_FAILURE(openLoaded());
    window_.reset();
    HMODULE held = nullptr;
    ASSERT_TRUE(::GetModuleHandleExW(0, L"EmbeddedBrowserWebView.dll", &held));
    control().failNextCreation(S_OK, HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    pumpFor(10ms);
    control().clearJournal();
    EXPECT_EQ(runShellWith(hooks, {kTrayTestApp}), 0);
    user.join();
    ::FreeLibrary(held);
    environmentsMade_ = 2; // the one that failed, dropped, and the fresh one
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(dialogGone) << "the dialog stayed although the runtime started";
    EXPECT_TRUE(loaded()) << "no page in the window opened from the dialog";
}

// These need a process of their own: they watch the process's first environment being made, or
// the runtime's library being let go.
using FreshProcess = StandInWindow;

TEST_F(FreshProcess, closing_while_the_environment_is_made) {
    auto window = open();
    ASSERT_TRUE(window);
    window.reset();
    ASSERT_TRUE(pumpUntil([&] { return !entries("EnvironmentCreated").empty(); }));
    pumpFor(30ms);
    EXPECT_EQ(faults(), std::vector<std::string>());
    EXPECT_EQ(liveObjects(), 1);

    // The next window uses the environment made for the first.
    window = open();
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    window.reset();
    pumpFor(30ms);
    EXPECT_EQ(journal()["environments"], 1);
    EXPECT_EQ(liveObjects(), 1);
    EXPECT_EQ(browserFailed_, 0);
}

TEST_F(FreshProcess, an_environment_the_runtime_could_not_make_is_asked_for_again) {
    auto window = open();
    ASSERT_TRUE(window);
    control().failNextCreation(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return browserFailed_ == 1 && closed_ == 1; }));
    EXPECT_FALSE(window->alive());
    EXPECT_EQ(lastFailure_->stage, "environment");

    window = open();
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    window.reset();
    pumpFor(30ms);
    EXPECT_EQ(journal()["environments"], 1);
    EXPECT_EQ(faults(), std::vector<std::string>());
}

// Right after an update the window is closed and opened at once: the newer runtime's
// environment is refused while the old browser process is still exiting, and is made once that
// process reports its exit. The window opens; no dialog is shown.
TEST_F(FreshProcess, reopened_at_once_after_an_update_waits_for_the_old_browser_to_exit) {
    auto window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    control().announceNewVersion();
    ASSERT_TRUE(pumpUntil([&] { return !entries("NewBrowserVersionAvailable").empty(); }));
    window.reset();
    ASSERT_EQ(control().beginBrowserExits(), S_OK);
    control().clearJournal();

    window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pumpUntil([&] { return !entries("EnvironmentCreated").empty(); }));
    control().finishBrowserExits();
    ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << journal().dump(1);
    const auto created = entries("EnvironmentCreated");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0]["result"], HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_EQ(created[1]["result"], 0);
    EXPECT_EQ(browserFailed_, 0) << "the dialog was shown";
    EXPECT_EQ(closed_, 0);
    EXPECT_TRUE(window->alive());
    window.reset();
    pumpFor(30ms);
    EXPECT_EQ(faults(), std::vector<std::string>());
}

// An Evergreen update: a newer version is installed beside the one in use, which is then
// removed. The stand-in's journal goes to a file, which outlives each version's library.
TEST_F(FreshProcess, an_updated_runtime_is_found_again) {
    const std::wstring journalFile =
        webview2_stand_in::installedBesideTest(L"update-journal.jsonl");
    ::DeleteFileW(journalFile.c_str());
    ::SetEnvironmentVariableW(L"WEBVIEW2_STAND_IN_JOURNAL", journalFile.c_str());
    auto window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    window.reset();

    // Announced while no window is open: the old environment goes at once, its library after.
    const StandInRegistration second(L"121.0.2277.83");
    control().retireVersion();
    control().announceNewVersion();
    ASSERT_TRUE(pumpUntil([&] { return !control(); }));
    window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    window.reset();

    // Not announced: the old environment's controller fails, and a fresh one is found before
    // anything is shown.
    const StandInRegistration third(L"122.0.2365.52");
    control().retireVersion();
    control().clearJournal();
    window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    EXPECT_EQ(browserFailed_, 0);
    window.reset();
    pumpFor(30ms);

    std::vector<std::string> versions;
    std::vector<nlohmann::json> unloaded;
    std::ifstream lines{std::filesystem::path(journalFile)};
    for (std::string line; std::getline(lines, line);) {
        const auto entry = nlohmann::json::parse(line);
        if (entry.value("event", "") == "EnvironmentCreated" && entry["result"] == 0) {
            versions.push_back(entry["version"]);
        }
        if (entry.value("event", "") == "Unloaded") {
            unloaded.push_back(entry);
        }
        EXPECT_FALSE(entry.contains("fault")) << line;
    }
    EXPECT_EQ(versions,
              (std::vector<std::string>{"120.0.2210.91", "121.0.2277.83", "122.0.2365.52"}));
    ASSERT_EQ(unloaded.size(), 2u) << "each replaced version's library is let go";
    for (const auto& entry : unloaded) {
        EXPECT_EQ(entry["liveObjects"], 0) << "let go with objects still held";
        EXPECT_EQ(entry["queued"], 0) << "let go with answers still queued";
    }
    ::SetEnvironmentVariableW(L"WEBVIEW2_STAND_IN_JOURNAL", nullptr);
}

TEST_F(FreshProcess, a_runtime_older_than_the_declarations_is_never_loaded) {
    // Registered in place of the fixture's current one.
    const StandInRegistration old(StandInRegistration::kTooOldVersion);
    EXPECT_FALSE(open());
    EXPECT_FALSE(::GetModuleHandleW(L"EmbeddedBrowserWebView.dll"));
}

} // namespace
} // namespace playtally::win32
