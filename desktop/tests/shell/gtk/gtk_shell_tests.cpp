// The GTK shell against a real display and session bus: its window, the page served from the
// program, the bridge in both directions, the page's security rules, and the tray. The window's
// side runs in this process, on the far end of the same socket pair the window process gets, so
// that the tests can look into the page (window_process_tests.cpp starts the real process).

#include "fake_tray_host.h"
#include "gtk_test_support.h"
#include "menu_items.h"
#include "shell/gtk/bridge_messages.h"
#include "shell/gtk/frame_channel.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/page_view.h"
#include "shell/gtk/window_messages.h"
#include "shell/gtk/window_side.h"
#include "ui/assets.h"

#include <algorithm>
#include <atomic>
#include <expected>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace playtally::gtk {
namespace {

using test_support::checkItem;
using test_support::commandItem;
using test_support::FakeTrayHost;
using test_support::idleStatusJson;
using test_support::infoItem;
using test_support::pageText;
using test_support::playingStatusJson;
using test_support::PublishedItem;
using test_support::runPageScript;
using test_support::separatorItem;
using test_support::spinUntil;
using test_support::submenuItem;
using test_support::TempDir;

// One bridge call from the page, in arrival order. Tests look at the first call or the latest one.
struct Call {
    std::string name;
    std::string args;
};

// Builds a GtkShell whose window start hook makes a WindowSide in this process instead of
// launching one. Tests can then reach the real GtkWindow and WebKitWebView.
class GtkShellTest : public ::testing::Test {
protected:
    // gtk_init_check returns false without a display, which stops the whole suite before any shell
    // is made.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        ShellHooks hooks;
        // Every command is recorded first. get_status is answered here with the idle snapshot, so
        // each fresh page draws "Not playing". Any other name goes to the test's onCommand; with
        // none set, the reply is never called and the page's promise stays pending.
        hooks.onCommand = [this](std::string_view name, std::string_view args, ReplyFn reply) {
            calls.push_back({std::string(name), std::string(args)});
            if (name == "get_status") {
                reply({true, idleStatusJson()});
                return;
            }
            if (onCommand) {
                onCommand(name, args, std::move(reply));
            }
        };
        // Ids of clicked tray items, in click order.
        hooks.onMenu = [this](std::string_view id) { menuClicks.push_back(std::string(id)); };
        GtkShellOptions options;
        options.applicationId = test_support::uniqueApplicationId();
        options.runtimeDir = runtime.path();
        // Each start replaces side with a fresh WindowSide on the socket end and counts one start.
        // Navigation refusals land in refused. The reported process is this one, and kill resets
        // side, which destroys the window and its page.
        options.startWindow = [this](UniqueFd windowEnd) -> std::optional<StartedWindow> {
            ++windowsStarted;
            side = std::make_unique<WindowSide>(
                std::move(windowEnd), WindowSide::Hooks{.onNavigationRefused =
                                                            [this](std::string_view uri) {
                                                                refused.push_back(std::string(uri));
                                                            },
                                                        .onEnded = nullptr});
            return StartedWindow{.process = ::getpid(), .kill = [this] { side.reset(); }};
        };
        // The shell gets the session bus connection. The tray tests expect their FakeTrayHost to
        // be found on that bus.
        bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        shell = std::make_unique<GtkShell>(hooks, options, nullptr, bus.get());
    }

    void TearDown() override {
        // The shell goes first; its kill hook resets side, which is declared before shell so it is
        // still alive then.
        shell.reset();
        // Let the destroyed window's page wind down before the next test.
        spinUntil([] { return !g_main_context_pending(nullptr); });
    }

    // These are null before any start and after kill has reset side.
    GtkWindow* window() const { return side ? side->window() : nullptr; }
    WebKitWebView* pageView() const { return side ? side->pageView() : nullptr; }

    // Shows the window and waits until it exists.
    GtkWindow* showWindow() {
        shell->showWindow();
        // showWindow may only queue work for the loop, so the window appears only once the loop
        // spins. On timeout this returns null and callers assert on it.
        spinUntil([&] { return window() != nullptr; });
        return window();
    }

    // Shows the window and waits until the page has asked for its status and drawn the answer.
    WebKitWebView* openPage() {
        showWindow();
        WebKitWebView* view = pageView();
        if (view == nullptr) {
            return nullptr;
        }
        // The page is drawn once loading is done, "now" shows the idle answer to get_status, and
        // the home section is visible. On timeout the result is null, so callers' assertions fail
        // instead of touching a half-loaded page.
        const bool drawn = spinUntil([&] {
            return !webkit_web_view_is_loading(view) && pageText(view, "now") == "Not playing" &&
                   runPageScript(view, "return document.getElementById('home').hidden;") == "false";
        });
        return drawn ? view : nullptr;
    }

    // This is passed as the shell's runtime folder. It is declared first, so it is destroyed last,
    // after the shell.
    TempDir runtime;
    ObjectRef<GDBusConnection> bus;
    int windowsStarted = 0;
    std::unique_ptr<WindowSide> side; // outlives the shell, which ends it
    std::unique_ptr<GtkShell> shell;
    std::vector<Call> calls;
    // Per-test handler for every command except get_status.
    std::function<void(std::string_view, std::string_view, ReplyFn)> onCommand;
    std::vector<std::string> menuClicks;
    // Addresses the WindowSide refused to navigate to or open.
    std::vector<std::string> refused;
};

// Counts toplevel windows in this process with this title. The WindowSide lives here, so this sees
// the shell's window. g_list_free frees only the list, not the windows, which the list does not
// hold references to.
int windowsTitled(const char* title) {
    int count = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
        if (t != nullptr && g_strcmp0(t, title) == 0) {
            ++count;
        }
    }
    g_list_free(windows);
    return count;
}

// --- window -------------------------------------------------------------------------------

TEST_F(GtkShellTest, no_window_exists_until_it_is_shown) {
    // Before any show, the start hook never ran, no process id is reported and no window exists.
    EXPECT_EQ(windowsStarted, 0);
    EXPECT_EQ(shell->windowProcessId(), std::nullopt);
    EXPECT_EQ(windowsTitled("Playtally"), 0);
}

TEST_F(GtkShellTest, show_window_makes_one_fixed_window_and_reuses_it) {
    GtkWindow* shown = showWindow();
    ASSERT_NE(shown, nullptr);
    // Mapped means the window was actually shown on the display, not just created.
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(shown)); }));

    EXPECT_STREQ(gtk_window_get_title(shown), "Playtally");
    EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(shown)), "main");
    EXPECT_FALSE(gtk_window_get_resizable(shown));
    EXPECT_TRUE(gtk_window_get_decorated(shown));
    GtkWindowPosition position = GTK_WIN_POS_NONE;
    // The placement rule is read through the window-position property.
    g_object_get(shown, "window-position", &position, nullptr);
    EXPECT_EQ(position, GTK_WIN_POS_CENTER);
    // Before the first layout pass the allocation is not yet real, so this waits for a width above
    // 1. Then it checks the fixed 380 by 560 page size.
    ASSERT_TRUE(
        spinUntil([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(pageView())) > 1; }));
    EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(pageView())), 380);
    EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(pageView())), 560);

    // A second show while the window is open must not start another window. After draining the
    // loop, it is the same window, counted once, started once.
    shell->showWindow();
    spinUntil([] { return !g_main_context_pending(nullptr); });
    EXPECT_EQ(window(), shown);
    EXPECT_EQ(windowsTitled("Playtally"), 1);
    EXPECT_EQ(windowsStarted, 1);
}

TEST_F(GtkShellTest, closing_destroys_window_and_page_and_next_show_makes_fresh_ones) {
    ASSERT_NE(openPage(), nullptr);
    // The close starts on the window's side. The shell learns of it over the socket and clears the
    // process id.
    gtk_window_close(window());
    ASSERT_TRUE(spinUntil([&] { return !shell->windowProcessId(); }))
        << "the shell heard that the window closed";
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(pageView(), nullptr);
    EXPECT_EQ(windowsTitled("Playtally"), 0);

    // Events for a page that is gone are dropped.
    shell->emitEvent("status", idleStatusJson());
    spinUntil([] { return !g_main_context_pending(nullptr); });

    // The count taken before reopening must grow because the new page sends its own get_status.
    const auto statusCallsBefore = calls.size();
    ASSERT_NE(openPage(), nullptr);
    EXPECT_GT(calls.size(), statusCallsBefore) << "the fresh page asks for its status itself";
    EXPECT_EQ(windowsStarted, 2);
}

// The window's side with the test as the tracker: it reads what the side sent only when told.
TEST_F(GtkShellTest, closed_window_sends_everything_queued_before_its_side_ends) {
    // The WindowSide is built directly on a socketpair with no shell. The test holds the tracker
    // end and reads nothing until after the close, so the side's writes back up.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd tracker(ends[0]);
    bool ended = false;
    WindowSide window(UniqueFd(ends[1]),
                      {.onNavigationRefused = nullptr, .onEnded = [&] { ended = true; }});
    // The show message is framed the way a tracker sends it.
    const std::string show = encodeFrame(windowMessageText(WindowMessage::show));
    ASSERT_EQ(::send(tracker.get(), show.data(), show.size(), 0), ssize_t(show.size()));
    ASSERT_TRUE(spinUntil([&] {
        return window.pageView() != nullptr && !webkit_web_view_is_loading(window.pageView());
    }));
    // Far more than the socket holds: most of it waits in the side's queue.
    runPageScript(window.pageView(), R"(for (let i = 0; i < 8; ++i)
        window.webkit.messageHandlers.playtally.postMessage("p".repeat(1 << 20));)");
    // The window goes away at once, but onEnded must wait: nobody is reading, so the queue cannot
    // drain, and ended stays false.
    gtk_window_close(window.window());
    ASSERT_TRUE(spinUntil([&] { return window.window() == nullptr; }));
    spinUntil([] { return !g_main_context_pending(nullptr); });
    EXPECT_FALSE(ended) << "the process would exit with the queue unsent";

    ::fcntl(tracker.get(), F_SETFL, O_NONBLOCK);
    FrameReader reader;
    // Chunks of up to 64 KiB are fed into the FrameReader, which puts frames back together across
    // chunk borders.
    const auto readWhatCame = [&] {
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::recv(tracker.get(), buffer, sizeof buffer, 0)) > 0) {
            reader.feed(std::string_view(buffer, std::size_t(got)));
        }
    };
    // Each read frees socket space, so the side keeps sending from the loop. ended turns true only
    // after the queue is empty.
    ASSERT_TRUE(spinUntil([&] {
        readWhatCame();
        return ended;
    }));
    readWhatCame(); // the last of it went into the socket just before the end
    std::vector<std::string> received;
    // next() yields complete messages until only a partial frame or nothing is left.
    while (std::optional<std::string> message = reader.next()) {
        received.push_back(std::move(*message));
    }
    ASSERT_FALSE(received.empty());
    // closed comes last, after every queued message.
    EXPECT_TRUE(received.back() == windowMessageText(WindowMessage::closed))
        << received.back().substr(0, 40);
    // All eight 1 MiB payloads arrive whole and separate.
    EXPECT_EQ(std::ranges::count(received, std::string(std::size_t{1} << 20, 'p')), 8);
}

TEST_F(GtkShellTest, close_request_from_the_shell_ends_the_window) {
    ASSERT_NE(showWindow(), nullptr);
    // Closing from the shell's end also clears the process id and removes the window.
    shell->closeWindow();
    ASSERT_TRUE(spinUntil([&] { return !shell->windowProcessId(); }));
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(windowsTitled("Playtally"), 0);
}

TEST_F(GtkShellTest, destroying_the_shell_closes_the_window) {
    ASSERT_NE(showWindow(), nullptr);
    // The shell's destructor runs the kill hook, which resets side.
    shell.reset();
    EXPECT_TRUE(spinUntil([&] { return window() == nullptr; }));
}

TEST_F(GtkShellTest, show_window_from_another_thread_runs_on_the_loop) {
    // The call returns to the worker without starting anything. The window is made only when the
    // test thread spins the loop.
    std::thread worker([&] { shell->showWindow(); });
    worker.join();
    EXPECT_EQ(windowsStarted, 0) << "nothing is made off the loop";
    ASSERT_TRUE(spinUntil([&] { return window() != nullptr; }));
}

// --- page and bridge ------------------------------------------------------------------------

TEST_F(GtkShellTest, page_loads_from_the_program_and_draws_the_status_it_asked_for) {
    WebKitWebView* view = openPage();
    ASSERT_NE(view, nullptr);
    // The page is the program's embedded start address, not a file or network address.
    EXPECT_EQ(webkit_web_view_get_uri(view), pageStartUri());
    ASSERT_FALSE(calls.empty());
    // The page asked for its status on its own, with empty arguments.
    EXPECT_EQ(calls.front().name, "get_status");
    EXPECT_EQ(calls.front().args, "{}");
    // The stylesheet came through the same scheme, under the policy's 'self'.
    EXPECT_EQ(runPageScript(view, "return getComputedStyle(document.body).backgroundColor;"),
              "\"rgb(19, 19, 19)\"");
    // Drawn from gamesIndexed 3 in the idle snapshot.
    EXPECT_EQ(pageText(view, "meta"), "3 installed games watched");
}

TEST_F(GtkShellTest, events_from_any_thread_reach_the_page) {
    WebKitWebView* view = openPage();
    ASSERT_NE(view, nullptr);
    // emitEvent is called off the loop thread. "Hades · 5m" comes from startedAt being 300000 ms
    // before now.
    std::thread tracker([&] { shell->emitEvent("status", playingStatusJson("Hades")); });
    tracker.join();
    EXPECT_TRUE(spinUntil([&] { return pageText(view, "now") == "Hades · 5m"; }))
        << pageText(view, "now");
}

TEST_F(GtkShellTest, event_with_broken_payload_is_dropped) {
    WebKitWebView* view = openPage();
    ASSERT_NE(view, nullptr);
    // The truncated JSON is dropped, and the valid event after it still reaches the page.
    shell->emitEvent("status", "{\"paired\":");
    shell->emitEvent("status", playingStatusJson("Celeste"));
    EXPECT_TRUE(spinUntil([&] { return pageText(view, "now") == "Celeste · 5m"; }));
}

TEST_F(GtkShellTest, unchanged_event_goes_to_the_page_once) {
    WebKitWebView* view = openPage();
    ASSERT_NE(view, nullptr);
    // A page-side listener counts the status events that actually arrive.
    runPageScript(view, R"(window.statusEvents = 0;
        window.playtally.listen("status", () => { window.statusEvents += 1; });)");
    shell->emitEvent("status", playingStatusJson("Hades"));
    // The repeated Hades snapshot is dropped as unchanged, so three emits give two events.
    shell->emitEvent("status", playingStatusJson("Hades"));
    shell->emitEvent("status", playingStatusJson("Celeste"));
    ASSERT_TRUE(spinUntil([&] { return pageText(view, "now") == "Celeste · 5m"; }));
    EXPECT_EQ(runPageScript(view, "return window.statusEvents;"), "2");
}

TEST_F(GtkShellTest, events_without_a_window_wake_nobody) {
    // Draining first means anything still pending afterwards came from emitEvent.
    spinUntil([] { return !g_main_context_pending(nullptr); });
    std::thread tracker([&] { shell->emitEvent("status", idleStatusJson()); });
    tracker.join();
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

// One parameterised case: name is the test suffix, answer drives the reply, and expected is
// runPageScript's JSON result.
struct ReplyCase {
    const char* name;
    // How the handler answers the page's call "probe".
    std::function<void(ReplyFn)> answer;
    const char* expected; // what the page's promise settles with
};

class GtkShellReplies : public GtkShellTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(GtkShellReplies, page_calls_settle_with_the_answer) {
    WebKitWebView* view = openPage();
    ASSERT_NE(view, nullptr);
    std::vector<std::thread> workers;
    // The case's answer gets the reply for "probe". get_status is still handled by the fixture.
    onCommand = [&](std::string_view, std::string_view, ReplyFn reply) {
        GetParam().answer(std::move(reply));
    };
    // The argument holds a non-ASCII letter and an escaped quote to test how the bridge encodes
    // it. The result wraps either the resolved value or the rejection's text.
    const std::string result = runPageScript(view, R"(
        try { return {ok: await window.playtally.invoke("probe", {query: "hä \"x\""})}; }
        catch (e) { return {error: String(e)}; })");
    EXPECT_EQ(result, GetParam().expected);
    ASSERT_EQ(calls.back().name, "probe");
    // The arguments arrive as JSON text: the quote stays escaped and the ä is passed through
    // unescaped.
    EXPECT_EQ(calls.back().args, R"({"query":"hä \"x\""})");
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, GtkShellReplies,
    ::testing::Values(ReplyCase{"result",
                                [](const ReplyFn& r) {
                                    // A success result is JSON and becomes the promise's value.
                                    r({true, R"({"games":[{"title":"Hades","year":2018}]})"});
                                },
                                R"({"ok":{"games":[{"title":"Hades","year":2018}]}})"},
                      ReplyCase{"error_text",
                                [](const ReplyFn& r) {
                                    // A failure text rejects the promise, and String(e) gives
                                    // exactly that text.
                                    r({false, "Pick a program and a game."});
                                },
                                R"({"error":"Pick a program and a game."})"},
                      ReplyCase{"answer_from_a_worker_thread",
                                [](const ReplyFn& r) {
                                    // The reply is copied into a detached thread, so the answer
                                    // comes from off the loop.
                                    std::thread([r] { r({true, "[1,2,3]"}); }).detach();
                                },
                                R"({"ok":[1,2,3]})"},
                      ReplyCase{"only_the_first_answer_counts",
                                [](const ReplyFn& r) {
                                    // The second answer is ignored; the promise keeps 1.
                                    r({true, "1"});
                                    r({true, "2"});
                                },
                                R"({"ok":1})"},
                      ReplyCase{"broken_result",
                                [](const ReplyFn& r) {
                                    // A success result that is not valid JSON is turned into the
                                    // generic error text.
                                    r({true, "{"});
                                },
                                R"({"error":"Something went wrong. Please try again."})"},
                      ReplyCase{"handler_throws",
                                [](const ReplyFn&) { throw std::runtime_error("boom"); },
                                R"({"error":"Something went wrong. Please try again."})"}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer held back past a window close must not reach the next page.
TEST_F(GtkShellTest, answer_for_a_closed_page_goes_nowhere) {
    ASSERT_NE(openPage(), nullptr);
    ReplyFn late;
    onCommand = [&](std::string_view, std::string_view, ReplyFn reply) { late = std::move(reply); };
    // Fire and forget: nothing waits for the promise, which stays pending until the reply is
    // called.
    webkit_web_view_evaluate_javascript(pageView(), "window.playtally.invoke('probe', {})", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(spinUntil([&] { return static_cast<bool>(late); }));
    gtk_window_close(window());
    ASSERT_TRUE(spinUntil([&] { return !shell->windowProcessId(); }));
    ASSERT_NE(openPage(), nullptr);
    // The new page still shows the idle status from its own get_status after the stale reply.
    late({true, "{}"}); // must not reach (or break) the new page
    spinUntil([] { return !g_main_context_pending(nullptr); });
    EXPECT_EQ(pageText(pageView(), "now"), "Not playing");
}

// --- the page's security rules --------------------------------------------------------------

TEST_F(GtkShellTest, inline_script_is_refused_by_the_policy_header) {
    WebKitWebView* view = openPage();
    ASSERT_NE(view, nullptr);
    // The script waits for the securitypolicyviolation event instead of polling, so the check is
    // timed by the engine. It reports whether the inline code ran, the blocking directive and the
    // policy text.
    const std::string result = runPageScript(view, R"(
        const violation = new Promise(resolve => document.addEventListener(
            "securitypolicyviolation", e => resolve(e), {once: true}));
        const script = document.createElement("script");
        script.textContent = "window.inlineRan = true;";
        document.body.appendChild(script);
        const e = await violation;
        return {ran: window.inlineRan === true, directive: e.effectiveDirective, policy: e.originalPolicy};)");
    // The reported policy must equal ui::contentSecurityPolicy() exactly.
    const std::string expected = R"({"ran":false,"directive":"script-src-elem","policy":")" +
                                 std::string(ui::contentSecurityPolicy()) + R"("})";
    EXPECT_EQ(result, expected);
}

TEST_F(GtkShellTest, navigation_away_from_the_page_is_refused) {
    WebKitWebView* view = openPage();
    ASSERT_NE(view, nullptr);
    // (The engine itself keeps a page of this scheme from opening file: addresses.)
    const char* const targets[] = {
        "https://example.com/",
        "http://127.0.0.1:8080/",
        "playtally://elsewhere/index.html",
        "about:blank",
    };
    // For each target, the assignment must be refused and reported with the exact address, and the
    // page must stay at its start address. refused is cleared so each target is checked alone.
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        refused.clear();
        runPageScript(view, std::string("location.href = \"") + target + "\";");
        EXPECT_TRUE(spinUntil([&] { return !refused.empty(); }));
        EXPECT_EQ(refused, std::vector<std::string>{target});
        EXPECT_EQ(webkit_web_view_get_uri(view), pageStartUri());
    }
}

TEST_F(GtkShellTest, links_opening_new_windows_are_refused) {
    WebKitWebView* view = openPage();
    ASSERT_NE(view, nullptr);
    // A _blank link click asks for a new window rather than a navigation.
    runPageScript(view, R"(
        const a = document.createElement("a");
        a.href = "https://example.com/"; a.target = "_blank";
        document.body.appendChild(a); a.click();)");
    EXPECT_TRUE(spinUntil([&] { return !refused.empty(); }));
    // The refusal reports the link's address, and the window count stays at one.
    EXPECT_EQ(refused, std::vector<std::string>{"https://example.com/"});
    EXPECT_EQ(windowsTitled("Playtally"), 1);
}

TEST(PageUri, only_the_embedded_page_is_a_page_address) {
    // Accepted: the scheme, the host app, index.html, and an optional fragment.
    EXPECT_TRUE(isPageUri("playtally://app/index.html"));
    EXPECT_TRUE(isPageUri("playtally://app/index.html#top"));
    for (const char* other :
         {"playtally://app.evil/index.html", "playtally://app@evil/", "playtally://apps/",
          "playtally:app/index.html", "https://app/index.html", "about:blank", ""}) {
        EXPECT_FALSE(isPageUri(other)) << other;
    }
}

// --- tray ---------------------------------------------------------------------------------

TEST_F(GtkShellTest, without_an_indicator_host_there_is_no_tray) {
    // The plain fixture runs no FakeTrayHost, so no host is found and no icon is made.
    EXPECT_FALSE(shell->createTrayIcon("main", "Playtally"));
    EXPECT_FALSE(shell->hasTrayIcon("main"));
    // The program still hands over its menu; it goes nowhere.
    EXPECT_TRUE(shell->setTrayMenu({commandItem("quit", "Quit")}).has_value());
    EXPECT_EQ(shell->trayMenu(), nullptr);
}

// The FakeTrayHost member is built before SetUp runs. SetUp asserts it is ready, creates the icon,
// then waits for the item to register.
class GtkShellTray : public GtkShellTest {
protected:
    void SetUp() override {
        GtkShellTest::SetUp();
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(shell->createTrayIcon("main", "Playtally"));
        host.waitForItem();
    }

    FakeTrayHost host;
};

TEST_F(GtkShellTray, icon_registers_with_the_host_and_shows_the_program_icon) {
    EXPECT_TRUE(shell->hasTrayIcon("main"));
    EXPECT_FALSE(shell->hasTrayIcon("other"));
    // Title comes from the second argument of createTrayIcon.
    EXPECT_EQ(host.itemProperty("Title"), "Playtally");
    const auto iconName = host.itemProperty("IconName");
    const auto themePath = host.itemProperty("IconThemePath");
    ASSERT_TRUE(iconName && themePath);
    // The file is found the way a host would find it, themePath/iconName.png, and must be the
    // 256-pixel icon.
    GdkPixbuf* image =
        gdk_pixbuf_new_from_file((*themePath + "/" + *iconName + ".png").c_str(), nullptr);
    ASSERT_NE(image, nullptr) << "the host finds the icon where the item says it is";
    EXPECT_EQ(gdk_pixbuf_get_width(image), 256);
    g_object_unref(image);
}

TEST_F(GtkShellTray, tooltip_is_published_as_the_title) {
    // The tooltip replaces the published Title.
    shell->setTrayTooltip("Playtally · Playing Hades");
    EXPECT_TRUE(
        spinUntil([&] { return host.itemProperty("Title") == "Playtally · Playing Hades"; }));
}

TEST_F(GtkShellTray, menu_set_from_another_thread_is_published) {
    // One item of each kind, with a submenu nested one level deep.
    const MenuModel model = {
        infoItem("Not playing"),
        separatorItem(),
        submenuItem("Not tracked (1)", {infoItem("Aseprite")}),
        checkItem("start_at_login", "Start at login", true),
        commandItem("quit", "Quit"),
    };
    // This starts as an error, so a value afterwards proves the call returned success.
    std::expected<void, std::string> menuSet = std::unexpected(std::string("not called"));
    std::thread tracker([&] { menuSet = shell->setTrayMenu(model); });
    tracker.join();
    EXPECT_TRUE(menuSet.has_value()) << menuSet.error();

    // Info items are published disabled. The check item becomes a checkmark toggle with state 1.
    // The command stays enabled with no toggle.
    const std::vector<PublishedItem> expected = {
        {.label = "Not playing", .type = "standard", .enabled = false},
        {.type = "separator"},
        {.label = "Not tracked (1)",
         .type = "standard",
         .children = {{.label = "Aseprite", .type = "standard", .enabled = false}}},
        {.label = "Start at login", .type = "standard", .toggle = "checkmark", .toggleState = 1},
        {.label = "Quit", .type = "standard"},
    };
    std::optional<std::vector<PublishedItem>> published;
    // The host reads the menu over the bus, so it is compared again until it matches or patience
    // runs out.
    EXPECT_TRUE(spinUntil([&] {
        published = host.menu();
        return published == expected;
    }));
}

TEST_F(GtkShellTray, bad_model_is_refused_and_the_old_menu_stays) {
    // A valid menu is set first so there is an old menu to keep.
    ASSERT_TRUE(shell->setTrayMenu({commandItem("quit", "Quit")}).has_value());
    GtkMenu* before = shell->trayMenu();
    // An empty id is refused, and the error names the item by its text.
    const auto refused = shell->setTrayMenu({commandItem("", "Quit")});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the item \"Quit\" has no id");
    // The loop is drained so any queued rebuild would have run before the pointer is compared.
    spinUntil([] { return !g_main_context_pending(nullptr); });
    EXPECT_EQ(shell->trayMenu(), before);
}

TEST_F(GtkShellTray, clicks_reach_the_menu_handler_on_the_loop) {
    ASSERT_TRUE(shell->setTrayMenu({commandItem("open", "Open app")}).has_value());
    // The first child of the tray menu is activated directly, as a click would.
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell->trayMenu()));
    ASSERT_NE(items, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
    g_list_free(items);
    // The handler does not run inside the activation; it runs only after the loop spins.
    EXPECT_TRUE(menuClicks.empty()) << "handled once GTK's signal has unwound";
    EXPECT_TRUE(spinUntil([&] { return menuClicks == std::vector<std::string>{"open"}; }));
}

// --- loop -----------------------------------------------------------------------------------

TEST_F(GtkShellTest, dispatch_runs_work_on_the_loop_thread_in_order) {
    // The test thread is the loop thread, so each closure records whether it ran there.
    const auto loopThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int> order;
    bool allOnLoop = true;
    // Twenty closures are queued from a worker. Each one appends its index under the mutex, which
    // the spin also takes to read the count.
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            shell->dispatch([&, i] {
                std::lock_guard lock(mutex);
                allOnLoop = allOnLoop && std::this_thread::get_id() == loopThread;
                order.push_back(i);
            });
        }
    });
    worker.join();
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 20;
    }));
    EXPECT_TRUE(allOnLoop);
    // Order is kept: 0 through 19.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST_F(GtkShellTest, first_exit_code_stands) {
    // exit(3) then exit(0): the second call does not replace the code, which stays 3.
    shell->exit(3);
    shell->exit(0);
    EXPECT_TRUE(shell->exitRequested());
    EXPECT_EQ(shell->exitCode(), 3);
}

} // namespace
} // namespace playtally::gtk
