// The app as a whole on fakes: start-up, the tracker loop's ticks, the tray's items, the
// disconnect and the quit path.

#include "app/disconnect.h"
#include "app/status.h"
#include "app/tray_actions.h"
#include "app_harness.h"
#include "platform/log.h"
#include "state/temp_folder.h"
#include "text/ascii.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace playtally::test_support {
namespace {

using Json = nlohmann::json;
// Thirty seconds between ticks, in the same millisecond unit as Instant (the hour's pause below
// adds 3'600'000). Ticks at kStart, +kTick and +2 * kTick span 60'000, the minute after which a
// game is counted.
constexpr Instant kTick = 30'000;

// Each test gets a fresh AppHarness, so fakes, clocks, storage and threads never carry over from
// one test to the next.
class AppFlow : public ::testing::Test {
protected:
    // Paired and started, a game counted over three ticks; then the game stops and the fourth
    // tick runs on a thread of its own, returned once its first call to `heldPath` is held.
    std::thread tickWithAHeldCall(const char* heldPath) {
        h.pair();
        EXPECT_TRUE(h.start());
        h.gameRuns(true);
        // Ticks at +0, +30'000 and +60'000: the third one reaches a minute of play and opens a
        // counted session.
        for (int i = 0; i <= 2; ++i)
            h.tickAt(kStart + i * kTick);
        h.gameRuns(false);
        // Set only after the game stops, so the held call is one the fourth tick makes and not one
        // from an earlier tick.
        h.service->holdNextCallTo = heldPath;
        // tickAt blocks on the held call until releaseHeld or a cut-off ends it, so the tick needs
        // a thread of its own.
        std::thread tick([this] { h.tickAt(kStart + 3 * kTick); });
        // Waiting here means the caller acts while the tick is inside its call and holds the
        // tracker lock.
        h.service->waitUntilHolding();
        return tick;
    }

    AppHarness h;
};

// Paired at start: tray only, no window, and only the tracker thread, because no pairing thread is
// needed.
TEST_F(AppFlow, starting_paired_creates_the_tray_and_no_window_and_starts_the_tracker) {
    h.pair();
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.shell.trayIcon, "main");
    EXPECT_EQ(h.shell.tooltip, "Playtally");
    EXPECT_EQ(h.shell.windowShows, 0);
    ASSERT_EQ(h.threads.size(), 1u);
    EXPECT_EQ(h.threads[0].first, "tracker");
    EXPECT_TRUE(h.status()["paired"]);
}

TEST_F(AppFlow, starting_unpaired_shows_the_window_and_pairing_gets_a_code) {
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.shell.windowShows, 1);
    // Read before any pairing thread has run, so the state is still the one that start-up set.
    EXPECT_EQ(h.status()["pairing"]["state"], "starting");

    h.runPairingThreads(); // the service never approves: the run polls until the code expires
    EXPECT_EQ(h.status()["pairing"]["state"], "expired");
    const auto starts = h.service->requestsTo("/devices/pair/start");
    ASSERT_EQ(starts.size(), 1u);
    // The start request has no Authorization header, because no token exists before pairing.
    EXPECT_EQ(starts[0].body, R"({"deviceName":"Den PC"})");
    EXPECT_FALSE(starts[0].authorization);
}

// An approval stores the new token, switches start-at-login on and sets the wake signal;
// waitFor(0) reads that signal without blocking.
TEST_F(AppFlow, an_approved_pairing_stores_the_token_and_wakes_the_tracker) {
    ASSERT_TRUE(h.start());
    h.service->approve = true;
    h.runPairingThreads();
    EXPECT_TRUE(h.status()["paired"]);
    EXPECT_EQ(h.credentials.entries.begin()->second, "tok-2");
    EXPECT_TRUE(h.startAtLogin);
    EXPECT_TRUE(h.status()["startAtLogin"]);
    EXPECT_TRUE(h.shared().wake.waitFor(std::chrono::milliseconds(0)));
}

// Without the folder, start-up fails before any thread is started.
TEST_F(AppFlow, start_up_fails_without_an_application_data_folder) {
    h.storage.folder.reset();
    EXPECT_FALSE(h.start());
    EXPECT_TRUE(h.threads.empty());
}

// Every way start-up can fail ends with the same line; a shell that stands in for the real one
// runs the setup step and answers 1 when it fails, as the real ones do.
struct StartFailureCase {
    const char* name;
    bool noAppDataFolder;
    bool threadsFail;
};

// Not derived from AppFlow: each case builds its own harness and changes it before the services
// are taken from it.
class StartFailure : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(StartFailure, ends_with_failed_to_start_playtally) {
    AppHarness h;
    if (GetParam().noAppDataFolder)
        h.storage.folder.reset();
    AppServices services = h.services();
    // A startThread that always refuses makes the tracker thread fail to start.
    if (GetParam().threadsFail)
        services.startThread = [](const std::string&, const std::function<void()>&) {
            return false;
        };
    // Stands in for the real shell: it runs the setup hook once and answers 0 or 1 from its
    // result.
    const auto runShell = [&h](const ShellHooks& hooks) { return hooks.setup(h.shell) ? 0 : 1; };
    std::vector<std::string> toldUser;
    ::testing::internal::CaptureStderr();
    // The last argument collects what the user is told. The test expects the same single line
    // there and on stderr.
    const int code = runApp(h.app, runShell, services,
                            [&](std::string_view line) { toldUser.emplace_back(line); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to start Playtally\n");
    EXPECT_EQ(toldUser, std::vector<std::string>{"failed to start Playtally"});
    EXPECT_EQ(code, 1);
}

// The name field of each case becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Cases, StartFailure,
                         ::testing::Values(StartFailureCase{"no_app_data_folder", true, false},
                                           StartFailureCase{"no_tracker_thread", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the failure sink, a start that succeeds writes nothing to stderr and returns 0.
TEST_F(AppFlow, a_completed_start_prints_nothing) {
    h.pair();
    const auto runShell = [this](const ShellHooks& hooks) { return hooks.setup(h.shell) ? 0 : 1; };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runApp(h.app, runShell, h.services()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(AppFlow, a_play_session_runs_from_first_sighting_to_logged_upload) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    h.tickAt(kStart);
    h.tickAt(kStart + kTick);
    // Only 30'000 has passed since the first sighting, under the minute needed to count.
    EXPECT_TRUE(h.status()["playing"].empty()) << "not counted before a minute";
    EXPECT_TRUE(h.service->requestsTo("/device/heartbeat").empty());

    // At +60'000 the session counts. startedAt is kStart, the first sighting, and not the tick
    // that counted it.
    h.tickAt(kStart + 2 * kTick);
    auto status = h.status();
    ASSERT_EQ(status["playing"].size(), 1u);
    EXPECT_EQ(status["playing"][0]["title"], "Hades");
    EXPECT_EQ(status["playing"][0]["startedAt"], kStart);
    EXPECT_EQ(h.shell.tooltip, "Playtally · Playing Hades");
    const auto heartbeats = h.service->requestsTo("/device/heartbeat");
    ASSERT_EQ(heartbeats.size(), 1u);
    // The heartbeat lists running games by their store id.
    EXPECT_EQ(Json::parse(heartbeats[0].body)["running"][0]["storeGameId"], "1145360");
    EXPECT_EQ(heartbeats[0].authorization, "Bearer tok-1");
    EXPECT_EQ(h.savedState().tracker.open.size(), 1u) << "saved on every tick while playing";

    h.gameRuns(false);
    // The game is gone at +90'000, so the session ends at its last sighting, +60'000. That is 1
    // minute from kStart. It is uploaded in the same tick.
    h.tickAt(kStart + 3 * kTick);
    status = h.status();
    EXPECT_TRUE(status["playing"].empty());
    ASSERT_EQ(status["today"].size(), 1u);
    EXPECT_EQ(status["today"][0], (Json{{"title", "Hades"}, {"minutes", 1}, {"status", "logged"}}));
    EXPECT_EQ(status["queued"], 0);
    const auto uploads = h.service->requestsTo("/device/sessions");
    ASSERT_EQ(uploads.size(), 1u);
    // The end time goes up as a millisecond UTC timestamp.
    EXPECT_EQ(Json::parse(uploads[0].body)["sessions"][0]["endedAt"], "2025-06-15T15:07:40.000Z");
    const auto saved = h.savedState();
    // After the service's answer nothing stays open or queued, and the session remains only in the
    // recent list.
    EXPECT_TRUE(saved.tracker.open.empty());
    EXPECT_TRUE(saved.queue.empty());
    EXPECT_EQ(saved.recent.at(0).status, RecentStatus::logged);
}

// Without a token the loop still ticks, builds the index and publishes lastTick, but opens no
// session.
TEST_F(AppFlow, unpaired_the_tracker_opens_no_session_but_still_ticks) {
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    for (int i = 0; i < 4; ++i)
        h.tickAt(kStart + i * kTick);
    EXPECT_TRUE(h.status()["playing"].empty());
    EXPECT_TRUE(h.published().tracker.open.empty());
    // lastTick is the time of the fourth tick, kStart + 90'000.
    EXPECT_EQ(h.published().tracker.lastTick, kStart + 3 * kTick);
    EXPECT_EQ(h.status()["gamesIndexed"], 1);
}

TEST_F(AppFlow, the_index_is_built_first_and_not_again_while_a_game_is_played) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    h.tickAt(kStart);
    // The index is built on the very first tick, before matching, so the game is matched at once.
    EXPECT_EQ(h.indexBuilds, 1);
    EXPECT_EQ(h.published().tracker.open.size(), 1u) << "matched on the very first tick";

    // An hour of monotonic time would be due for a rebuild, but an open session holds it back.
    h.monotonic += std::chrono::hours(1);
    h.tickAt(kStart + kTick);
    EXPECT_EQ(h.indexBuilds, 1) << "no rebuild while a session is open";

    h.gameRuns(false);
    // The session ends here; the rebuild it held back happens on the following tick.
    h.tickAt(kStart + 2 * kTick); // the session finishes in this tick
    h.tickAt(kStart + 3 * kTick);
    EXPECT_EQ(h.indexBuilds, 2) << "rebuilt once play has stopped";

    // 599 s after the rebuild at +3 * kTick nothing happens. At 600 s another build runs. Only
    // monotonic time since the last build counts, not the wall ticks.
    h.monotonic += std::chrono::seconds(599);
    h.tickAt(kStart + 4 * kTick);
    EXPECT_EQ(h.indexBuilds, 2);
    h.monotonic += std::chrono::seconds(1);
    h.tickAt(kStart + 5 * kTick);
    EXPECT_EQ(h.indexBuilds, 3);
}

TEST_F(AppFlow, pausing_from_the_tray_finishes_the_session_at_its_last_sighting_at_once) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    // Four ticks keep the session open, with its last sighting at +90'000.
    for (int i = 0; i <= 3; ++i)
        h.tickAt(kStart + i * kTick);

    // The pause item reads the wall clock, here 5'000 after the last tick.
    h.clock.wall = kStart + 3 * kTick + 5'000;
    handleMenuItem(h.shared(), "pause_hour");
    ASSERT_TRUE(h.shared().wake.waitFor(std::chrono::milliseconds(0)))
        << "the pause wakes the loop";
    // This tick ends the session at its last sighting, +90'000, not at the moment of the click.
    h.tickAt(kStart + 3 * kTick + 5'000);

    const auto saved = h.savedState();
    EXPECT_TRUE(saved.tracker.open.empty());
    ASSERT_EQ(saved.recent.size(), 1u);
    EXPECT_EQ(saved.recent[0].endedAt, kStart + 3 * kTick);
    const auto status = h.status();
    EXPECT_EQ(status["pause"], "until");
    // The pause runs from the click: kStart + 95'000 + 3'600'000.
    EXPECT_EQ(status["pausedUntil"], kStart + 3 * kTick + 5'000 + 3'600'000);
    // rfind at position 0 checks that the first tray item's text starts with the prefix.
    EXPECT_EQ(h.shell.menu[0].text.rfind("Paused until ", 0), 0u);

    handleMenuItem(h.shared(), "resume");
    // The game still runs, so the tick after resume opens a new session.
    h.tickAt(kStart + 4 * kTick);
    EXPECT_EQ(h.status()["pause"], "off");
    EXPECT_EQ(h.published().tracker.open.size(), 1u) << "tracking again after resume";
}

TEST_F(AppFlow, a_pause_while_nothing_plays_is_saved_by_the_next_tick) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.tickAt(kStart);
    // Writes counted before the pause, so only the pause's own save is measured.
    const auto writes = h.storage.writes.size();

    handleMenuItem(h.shared(), "pause_indefinite");
    h.tickAt(kStart + 1000);
    EXPECT_TRUE(std::holds_alternative<Pause::Indefinite>(h.savedState().pause.value))
        << "a crash now must not resume tracking";
    EXPECT_EQ(h.storage.writes.size(), writes + 1);

    // Nothing plays and the pause is already saved, so this tick writes nothing.
    h.tickAt(kStart + kTick);
    EXPECT_EQ(h.storage.writes.size(), writes + 1) << "saved once, not on every tick after";

    handleMenuItem(h.shared(), "resume");
    h.tickAt(kStart + 2 * kTick);
    EXPECT_TRUE(std::holds_alternative<Pause::Off>(h.savedState().pause.value));
}

TEST_F(AppFlow, a_pause_whose_save_failed_is_saved_by_a_later_tick) {
    h.pair();
    ASSERT_TRUE(h.start());
    handleMenuItem(h.shared(), "pause_indefinite");
    h.storage.failWrites = true;
    ::testing::internal::CaptureStderr();
    h.tickAt(kStart);
    ::testing::internal::GetCapturedStderr();
    h.storage.failWrites = false;
    // The pause is still marked unsaved, so this tick writes it once storage works again.
    h.tickAt(kStart + kTick);
    EXPECT_TRUE(std::holds_alternative<Pause::Indefinite>(h.savedState().pause.value));
}

// A binding change whose save failed is still written by the next tick, which itself changes
// nothing: the change is marked unsaved as a pause is.
struct UnsavedBindCase {
    const char* name;
    const char* command;
    const char* args;
    std::size_t bindsSaved;
};

// Built on AppFlow so it uses the same harness, with one case per command.
class UnsavedBind : public AppFlow, public ::testing::WithParamInterface<UnsavedBindCase> {};

TEST_P(UnsavedBind, a_binding_change_whose_save_failed_is_saved_by_the_next_tick) {
    h.pair();
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.handleCommandSync(
        "bind_program",
        R"({"path":"C:\\Games\\A\\a.exe","igdbId":7,"title":"A","coverUrl":null})"));
    // A working tick that saves the first bind, so the case starts from one saved bind.
    h.tickAt(kStart);
    ASSERT_EQ(h.savedState().binds.size(), 1u);

    h.storage.failWrites = true;
    ::testing::internal::CaptureStderr();
    // The command succeeds even though its own save fails; the binding stays in memory.
    ASSERT_TRUE(h.handleCommandSync(GetParam().command, GetParam().args));
    ::testing::internal::GetCapturedStderr();
    h.storage.failWrites = false;
    // A tick 1'000 later changes nothing itself, yet it writes the unsaved binding change.
    h.tickAt(kStart + 1000);
    EXPECT_EQ(h.savedState().binds.size(), GetParam().bindsSaved);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UnsavedBind,
    ::testing::Values(
        UnsavedBindCase{"bind", "bind_program",
                        R"({"path":"C:\\Games\\B\\b.exe","igdbId":8,"title":"B","coverUrl":null})",
                        2},
        UnsavedBindCase{"unbind", "unbind_program", R"({"path":"c:/games/a/A.EXE"})", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppFlow, binding_a_program_wakes_the_loop_and_it_is_matched_at_that_tick) {
    h.pair();
    // With no known games, only a bind can make the program match.
    h.games.clear();
    ASSERT_TRUE(h.start());
    // Process 77, listed with its full path.
    h.processes.processes =
        std::vector<FakeProcess>{{77, "indie.exe", std::string("C:\\Games\\Indie\\indie.exe")}};
    h.tickAt(kStart);
    EXPECT_TRUE(h.published().tracker.open.empty());

    // The path comes with spaces around it and in another case than the process path, yet it still
    // matches.
    ASSERT_TRUE(h.handleCommandSync(
        "bind_program",
        R"({"path":" C:\\Games\\Indie\\INDIE.EXE ","igdbId":42,"title":"Indie","coverUrl":null})"));
    // The bind sets the wake signal so the loop runs a tick at once.
    EXPECT_TRUE(h.shared().wake.waitFor(std::chrono::milliseconds(0)));
    h.tickAt(kStart + 1000);
    ASSERT_EQ(h.published().tracker.open.size(), 1u);
    // A bound program is keyed as a pc game whose id is the igdbId as text.
    EXPECT_EQ(h.published().tracker.open[0].key, (GameKey{Store::pc, "42"}));
    // The stored path is trimmed of spaces but keeps the case it was sent with.
    EXPECT_EQ(h.status()["binds"][0]["path"], "C:\\Games\\Indie\\INDIE.EXE");
}

TEST_F(AppFlow, a_linux_program_binds_by_the_path_it_was_listed_with_and_plays_at_the_next_tick) {
    // With the Linux rule, only absolute paths the rule accepts can be bound.
    h.bindablePathRule = isBindableLinuxPath;
    h.pair();
    h.games.clear();
    ASSERT_TRUE(h.start());
    const std::string path = "/var/home/ann/Games/Retro Thing/RetroThing";
    h.processes.processes = std::vector<FakeProcess>{{77, "RetroThing", path}};
    h.tickAt(kStart);

    const auto bindArgs = [](std::string_view jsonPath) {
        return R"({"path":")" + std::string(jsonPath) +
               R"(","igdbId":42,"title":"Retro","coverUrl":null})";
    };
    // Refused: a Windows path, a relative path, a path with a newline (the JSON escape), and one
    // over 5 MiB long.
    const std::string refused[] = {
        R"(C:\\Games\\Retro\\retro.exe)",
        "Games/Retro Thing/RetroThing",
        R"(/var/home/ann/Games/Retro\nThing/RetroThing)",
        "/" + std::string(std::size_t{5} * 1024 * 1024, 'a'),
    };
    for (const std::string& bad : refused) {
        std::string error;
        EXPECT_FALSE(h.handleCommandSync("bind_program", bindArgs(bad), nullptr, &error));
        // Every refusal gives the same message. substr keeps the long path's failure output short.
        EXPECT_EQ(error, "Pick a program and a game.") << bad.substr(0, 80);
    }
    EXPECT_TRUE(h.published().binds.empty());

    // Spaces around the listed path are trimmed, and the bind then matches the running process.
    ASSERT_TRUE(h.handleCommandSync("bind_program", bindArgs(" " + path + " ")));
    h.tickAt(kStart + 1000);
    ASSERT_EQ(h.published().tracker.open.size(), 1u);
    EXPECT_EQ(h.published().tracker.open[0].key, (GameKey{Store::pc, "42"}));
    EXPECT_EQ(h.status()["binds"][0]["path"], path);
}

TEST_F(AppFlow, a_refused_token_forgets_the_device_and_starts_pairing_in_the_same_turn) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);
    ASSERT_EQ(h.status()["playing"].size(), 1u);

    h.service->forcedStatus["/device/heartbeat"] = 401;
    // The last heartbeat went at +60'000; at +150'000 another is due, and it is the call that gets
    // the 401.
    h.clock.wall = kStart + 5 * kTick; // a heartbeat is due again
    h.tickAt(kStart + 5 * kTick);

    // Everything is done in the same tick as the 401: token deleted, open session dropped, window
    // shown, and a pairing thread started last.
    EXPECT_TRUE(h.credentials.entries.empty()) << "stored token deleted";
    const auto status = h.status();
    EXPECT_FALSE(status["paired"]);
    EXPECT_EQ(status["pairing"]["state"], "starting");
    EXPECT_EQ(h.shell.windowShows, 1);
    const auto saved = h.savedState();
    EXPECT_TRUE(saved.tracker.open.empty());
    EXPECT_TRUE(saved.queue.empty());
    EXPECT_EQ(h.threads.back().first, "pairing");

    // With no token there is no client, so the still-running game opens nothing.
    h.tickAt(kStart + 6 * kTick);
    EXPECT_TRUE(h.published().tracker.open.empty()) << "no client, no session";
}

TEST_F(AppFlow, a_token_paired_while_the_refused_call_ran_is_kept) {
    h.pair("tok-1");
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);

    // The user disconnects and pairs again while the tick's heartbeat with the old token is on
    // its way; the service then refuses the old token.
    h.service->forcedStatus["/device/heartbeat"] = 401;
    // Runs inside the heartbeat call, before the 401 comes back to the tick.
    h.service->whileAnswering = [this](const std::string& path) {
        if (path != "/device/heartbeat")
            return;
        // Simulates a new pairing that finished while the old token's call was on its way.
        h.credentials.entries.begin()->second = "tok-2";
        // On a thread of its own, as the pairing run that stores it is: this thread holds the
        // tracker lock, and the slot's lock is never taken within another.
        std::thread([this] { h.shared().tokenSlot.replace("tok-2"); }).join();
    };
    h.tickAt(kStart + 5 * kTick);

    const auto heartbeats = h.service->requestsTo("/device/heartbeat");
    ASSERT_FALSE(heartbeats.empty());
    // The refused call carried tok-1. The slot now holds tok-2, so the 401 is for a token no
    // longer in use and causes no disconnect.
    EXPECT_EQ(heartbeats.back().authorization, "Bearer tok-1");
    EXPECT_EQ(h.shared().tokenSlot.get(), "tok-2");
    ASSERT_EQ(h.credentials.entries.size(), 1u);
    EXPECT_EQ(h.credentials.entries.begin()->second, "tok-2");
    EXPECT_TRUE(h.status()["paired"]);
    EXPECT_EQ(h.status()["pairing"]["state"], "idle");
    EXPECT_EQ(h.shell.windowShows, 0);
    EXPECT_EQ(h.savedState().tracker.open.size(), 1u) << "the session goes on";
}

TEST_F(AppFlow, disconnect_drops_the_open_session_but_keeps_recent_ones) {
    h.pair();
    ASSERT_TRUE(h.start());
    // The service answers that it does not know the game, so the finished session ends up as
    // notTracked.
    h.service->uploadVerdict = "unmatched";
    h.gameRuns(true);
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);
    h.gameRuns(false);
    h.tickAt(kStart + 3 * kTick); // finished and uploaded: "notTracked"
    h.gameRuns(true);
    // The game is seen again, and a second session opens at +120'000.
    h.tickAt(kStart + 4 * kTick); // a new session opens

    // Disconnect drops the open session and clears the notTracked list. Today's entry, with its
    // status, is kept.
    ASSERT_TRUE(h.handleCommandSync("disconnect", "{}"));
    const auto status = h.status();
    EXPECT_FALSE(status["paired"]);
    EXPECT_EQ(status["pairing"]["state"], "starting");
    EXPECT_TRUE(status["notTracked"].empty());
    ASSERT_EQ(status["today"].size(), 1u);
    EXPECT_EQ(status["today"][0]["status"], "notTracked");
    EXPECT_TRUE(h.savedState().tracker.open.empty());
    EXPECT_EQ(h.shell.windowShows, 1);
}

TEST_F(AppFlow, quitting_finishes_uploads_and_saves_the_counted_session_then_exits_0) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);

    // Quit is clicked 10'000 after the last tick.
    h.clock.wall = kStart + 2 * kTick + 10'000;
    // Quit runs the closing tick before returning, so the exit code and the saved state are
    // already set.
    handleMenuItem(h.shared(), "quit");
    EXPECT_EQ(h.shell.exitCode, 0);
    const auto saved = h.savedState();
    EXPECT_TRUE(saved.tracker.open.empty());
    ASSERT_EQ(saved.recent.size(), 1u);
    EXPECT_EQ(saved.recent[0].status, RecentStatus::logged);
    // The session ends at its last sighting, +60'000, not at the time of the quit.
    EXPECT_EQ(saved.recent[0].endedAt, kStart + 2 * kTick);
    EXPECT_EQ(h.service->requestsTo("/device/sessions").size(), 1u);

    // A tick that was waiting for the lock finds the tracker closed and writes nothing more.
    const auto writes = h.storage.writes.size();
    // Stands for a tick that waited for the lock during quit: the tracker is closed, so it saves
    // nothing.
    h.tickAt(kStart + 3 * kTick);
    EXPECT_EQ(h.storage.writes.size(), writes);
}

TEST_F(AppFlow, the_end_of_the_session_saves_before_any_call_and_bounds_the_upload) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);

    std::optional<State> savedWhenUploading;
    std::size_t cutoffsWhenUploading = 0;
    // Read from storage directly: the closing tick holds the tracker lock during its calls.
    const std::string stateFile = h.stateFilePath();
    h.service->whileAnswering = [&](const std::string& path) {
        if (path != "/device/sessions")
            return;
        // Decodes the file as it is at the moment of the upload, to show the finished session was
        // saved first.
        savedWhenUploading = decode(h.storage.files.at(stateFile));
        cutoffsWhenUploading = h.service->cutoffs.size();
    };
    h.clock.wall = kStart + 2 * kTick + 10'000;
    endDesktopSession(h.shared());

    EXPECT_EQ(h.shell.exitCode, 0);
    ASSERT_TRUE(savedWhenUploading) << "the closing upload was made";
    EXPECT_TRUE(savedWhenUploading->tracker.open.empty());
    ASSERT_EQ(savedWhenUploading->queue.size(), 1u) << "finished and saved before the call";
    // The tracker's calls were ended at once, the closing upload given its share of the session
    // end.
    ASSERT_EQ(cutoffsWhenUploading, 2u);
    EXPECT_EQ(h.service->cutoffs[0], h.monotonic);
    EXPECT_EQ(h.service->cutoffs[1], h.monotonic + kSessionEndUploadTime);
    const auto saved = h.savedState();
    EXPECT_TRUE(saved.queue.empty());
    ASSERT_EQ(saved.recent.size(), 1u);
    EXPECT_EQ(saved.recent[0].status, RecentStatus::logged);
}

// Quitting and the end of the session both end a call the tracker has in flight; the tracker
// does not take that for a failure of the service, so the closing tick still uploads.
struct EndingCase {
    const char* name;
    void (*end)(Shared& shared);
};

class EndingWithACallInFlight : public AppFlow, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingWithACallInFlight, the_closing_tick_uploads_what_the_cut_off_call_carried) {
    // The fourth tick is held inside its upload of the finished session.
    std::thread tick = tickWithAHeldCall("/device/sessions");

    // The ending cuts off the held upload; joining waits for the tick to finish its closing work.
    GetParam().end(h.shared());
    tick.join();

    EXPECT_EQ(h.shell.waitForExit(), 0);
    // Two uploads: the one that was cut off, and the closing tick's upload of the same session.
    EXPECT_EQ(h.service->requestsTo("/device/sessions").size(), 2u) << "the closing upload went";
    const auto saved = h.savedState();
    EXPECT_TRUE(saved.queue.empty());
    ASSERT_EQ(saved.recent.size(), 1u);
    EXPECT_EQ(saved.recent[0].status, RecentStatus::logged);
    // The cut-off call is not counted as a failed upload.
    EXPECT_EQ(h.shared().tracker.lock()->core.sync.uploadFailures, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingWithACallInFlight,
    ::testing::Values(EndingCase{"quit", [](Shared& shared) { handleMenuItem(shared, "quit"); }},
                      EndingCase{"session_end", endDesktopSession}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppFlow, a_second_quit_leaves_the_closing_upload_of_the_first_alone) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);
    // Holds the first quit's closing upload.
    h.service->holdNextCallTo = "/device/sessions";
    // The first quit runs on its own thread, since it waits on the held upload.
    std::thread first([this] { handleMenuItem(h.shared(), "quit"); });
    h.service->waitUntilHolding();
    // Read under the fake's mutex, because the held call's thread uses the same fields.
    const auto cutoffsBefore = [this] {
        const std::lock_guard lock(h.service->mutex);
        return h.service->cutoffs.size();
    }();

    // The second quit returns without adding a cut-off, so the first quit's upload keeps its time.
    handleMenuItem(h.shared(), "quit");
    {
        const std::lock_guard lock(h.service->mutex);
        EXPECT_EQ(h.service->cutoffs.size(), cutoffsBefore) << "the second Quit cut calls off";
    }
    h.service->releaseHeld();
    first.join();

    EXPECT_EQ(h.shell.waitForExit(), 0);
    const auto saved = h.savedState();
    // Once released, the first quit's closing upload finishes and the queue is empty.
    EXPECT_TRUE(saved.queue.empty()) << "the closing upload was cut off";
    ASSERT_EQ(saved.recent.size(), 1u);
    EXPECT_EQ(saved.recent[0].status, RecentStatus::logged);
}

// A command run on a thread of its own, so that one that waits for a held call fails the test
// instead of hanging it.
class CommandOnTheSide {
public:
    // reply_ is declared before thread_, so it exists before the thread starts and takes its
    // callback. The arguments are moved into the thread's lambda.
    CommandOnTheSide(AppHarness& h, std::string name, std::string args)
        : thread_([&h, name = std::move(name), args = std::move(args), fn = reply_.fn()] {
              handleCommand(h.shared(), name, args, fn);
          }) {}
    // Joining waits for handleCommand to return after it has replied.
    ~CommandOnTheSide() { thread_.join(); }
    CommandOnTheSide(const CommandOnTheSide&) = delete;
    CommandOnTheSide& operator=(const CommandOnTheSide&) = delete;

    // The reply, while the tick's call is still held.
    std::optional<CommandReply> reply() { return reply_.waitAtMost(std::chrono::seconds(30)); }

private:
    AwaitedReply reply_;
    std::thread thread_;
};

TEST_F(AppFlow, a_bind_made_while_an_upload_waits_is_answered_and_saved_before_the_answer) {
    std::thread tick = tickWithAHeldCall("/device/sessions");

    {
        CommandOnTheSide bind(h, "bind_program",
                              R"({"path":"C:\\Games\\Indie\\indie.exe","igdbId":42,)"
                              R"("title":"Indie","coverUrl":null})");
        // The reply comes while the tick still holds its upload, so the bind does not wait on the
        // call.
        const auto reply = bind.reply();
        ASSERT_TRUE(reply) << "the bind waited for the upload";
        EXPECT_TRUE(reply->ok) << reply->body;
        ASSERT_EQ(h.savedState().binds.size(), 1u);
        // The finished session is still queued, since the upload's answer has not come.
        EXPECT_EQ(h.savedState().queue.size(), 1u) << "the upload is still on its way";
    }
    h.service->releaseHeld();
    tick.join();

    const auto saved = h.savedState();
    EXPECT_EQ(saved.binds.size(), 1u);
    // The upload's answer, applied after the bind, clears the queue and leaves the bind in place.
    EXPECT_TRUE(saved.queue.empty()) << "the upload's answer was applied after the bind";
    ASSERT_EQ(saved.recent.size(), 1u);
    EXPECT_EQ(saved.recent[0].status, RecentStatus::logged);
}

TEST_F(AppFlow, an_answer_that_comes_after_a_disconnect_is_dropped_and_the_sync_ends) {
    // The game stopped: a heartbeat goes, and then the finished session.
    std::thread tick = tickWithAHeldCall("/device/heartbeat");
    // Counted under the fake's mutex, because the held tick's thread uses the same list.
    const auto callsBefore = [this] {
        const std::lock_guard lock(h.service->mutex);
        return h.service->requests.size();
    }();

    {
        CommandOnTheSide disconnect(h, "disconnect", "{}");
        const auto reply = disconnect.reply();
        ASSERT_TRUE(reply) << "the disconnect waited for the heartbeat";
        EXPECT_TRUE(reply->ok) << reply->body;
    }
    h.service->releaseHeld();
    tick.join();

    {
        const std::lock_guard lock(h.service->mutex);
        // After the disconnect, the tick sends no further call, not even the upload that was due.
        EXPECT_EQ(h.service->requests.size(), callsBefore) << "a call after the disconnect";
    }
    const auto tracker = h.shared().tracker.lock();
    // The heartbeat's late answer belongs to the old pairing and is dropped, so no heartbeat time
    // or games are kept.
    EXPECT_FALSE(tracker->core.sync.lastHeartbeatAt) << "the old pairing's answer was applied";
    EXPECT_TRUE(tracker->core.sync.lastHeartbeatGames.empty());
}

// A refused token on an upload or on the known-games call disconnects, as on a heartbeat.
class RefusedTokenOn : public AppFlow, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedTokenOn, a_tick_whose_call_is_refused_401_disconnects) {
    h.pair();
    // The 401 is forced before start, so the chosen call is refused whenever it is made.
    h.service->forcedStatus[GetParam()] = 401;
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);
    h.gameRuns(false); // the session finishes and goes up
    h.tickAt(kStart + 3 * kTick);

    // The call was made, so the disconnect came from its 401.
    EXPECT_FALSE(h.service->requestsTo(GetParam()).empty());
    EXPECT_TRUE(h.credentials.entries.empty()) << "stored token deleted";
    const auto status = h.status();
    EXPECT_FALSE(status["paired"]);
    EXPECT_EQ(status["pairing"]["state"], "starting");
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedTokenOn,
                         ::testing::Values("/device/sessions", "/device/known-games"));

TEST_F(AppFlow, a_401_during_the_closing_tick_of_quit_keeps_the_token) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.gameRuns(true);
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);

    // The closing upload of the quit is refused with 401.
    h.service->forcedStatus["/device/sessions"] = 401;
    handleMenuItem(h.shared(), "quit");
    EXPECT_EQ(h.shell.waitForExit(), 0);
    EXPECT_EQ(h.service->requestsTo("/device/sessions").size(), 1u);
    // While quitting, the 401 keeps the token, starts no pairing and leaves the session queued.
    EXPECT_FALSE(h.credentials.entries.empty());
    EXPECT_TRUE(h.shared().tokenSlot.get());
    // Only the tracker thread was ever started.
    EXPECT_EQ(h.threads.size(), 1u) << "no pairing started";
    EXPECT_EQ(h.savedState().queue.size(), 1u) << "kept for the next start";
}

TEST_F(AppFlow, start_at_login_item_switches_and_shows_what_was_read_back) {
    h.pair();
    ASSERT_TRUE(h.start());
    // Each click switches the setting. The tray's check mark shows the value read back afterwards.
    handleMenuItem(h.shared(), "start_at_login");
    EXPECT_TRUE(h.startAtLogin);
    const auto item = std::find_if(h.shell.menu.begin(), h.shell.menu.end(),
                                   [](const MenuItem& i) { return i.id == "start_at_login"; });
    ASSERT_NE(item, h.shell.menu.end());
    EXPECT_TRUE(item->checked);
    handleMenuItem(h.shared(), "start_at_login");
    EXPECT_FALSE(h.startAtLogin);
    EXPECT_FALSE(h.status()["startAtLogin"]);
}

TEST_F(AppFlow, open_items_show_the_window_and_unknown_ids_do_nothing) {
    h.pair();
    ASSERT_TRUE(h.start());
    // Open shows the window once. An unknown id changes nothing and does not quit.
    handleMenuItem(h.shared(), "open");
    handleMenuItem(h.shared(), "nonsense");
    EXPECT_EQ(h.shell.windowShows, 1);
    EXPECT_FALSE(h.shell.exitCode);
}

TEST_F(AppFlow, every_publication_sends_the_status_event_with_the_snapshot) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.tickAt(kStart);
    ASSERT_FALSE(h.shell.events.empty());
    EXPECT_EQ(h.shell.events.back().name, "status");
    // The event's payload is the snapshot, its now being the tick's time.
    EXPECT_EQ(Json::parse(h.shell.events.back().payload)["now"], kStart);
}

TEST_F(AppFlow, a_snapshot_built_before_a_newer_one_went_out_is_dropped) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.tickAt(kStart);
    // Built by one thread, which is then overtaken by a tick that pauses and publishes.
    const NumberedStatus older = buildNumberedStatus(h.shared());
    handleMenuItem(h.shared(), "pause_indefinite");
    h.tickAt(kStart + 1000);
    const auto events = h.shell.events.size();
    const int menuSets = h.shell.menuSets;

    // The older snapshot is dropped: no event and no menu update.
    deliverStatus(h.shared(), older);
    EXPECT_EQ(h.shell.events.size(), events) << "the page keeps the newer status";
    EXPECT_EQ(h.shell.menuSets, menuSets);
    EXPECT_EQ(h.shell.menu[0].text, "Paused") << "the tray keeps the newer status";
    EXPECT_EQ(Json::parse(h.shell.events.back().payload)["pause"], "indefinite");

    // The same snapshot again is no older than itself: a repeat still goes out.
    const NumberedStatus newest = buildNumberedStatus(h.shared());
    // The same number twice is delivered both times: only a lower number is refused.
    deliverStatus(h.shared(), newest);
    deliverStatus(h.shared(), newest);
    EXPECT_EQ(h.shell.events.size(), events + 2);
}

TEST_F(AppFlow, a_failing_disk_keeps_tracking_in_memory_and_reports_each_save) {
    h.pair();
    ASSERT_TRUE(h.start());
    h.storage.failWrites = true;
    h.gameRuns(true);
    ::testing::internal::CaptureStderr();
    // Each tick's failed save prints one line, and tracking goes on in memory.
    h.tickAt(kStart);
    h.tickAt(kStart + kTick);
    const auto errors = ::testing::internal::GetCapturedStderr();
    const std::string line = "couldn't save tracker state to " + h.stateFilePath() + "\n";
    EXPECT_EQ(errors, line + line);
    EXPECT_EQ(h.published().tracker.open.size(), 1u);
}

class WallClockSetWhilePairing : public AppFlow, public ::testing::WithParamInterface<Instant> {};

// The window's countdown goes on from where it was when the PC's clock is set an hour either way
// while the code is shown.
TEST_P(WallClockSetWhilePairing, the_countdown_shown_goes_on_in_step) {
    ASSERT_TRUE(h.start());
    std::vector<Json> shown;
    // Runs on every poll of the pairing code.
    h.service->whileAnswering = [this, &shown](const std::string& path) {
        if (path != "/devices/pair/p1/collect")
            return;
        // The shift is made after the first poll, so the next reading comes after the clock moved.
        if (shown.size() == 1)
            h.clock.wall += GetParam();
        shown.push_back(h.status()["pairing"]["secondsLeft"]);
        // Approving on the third poll ends the run after three readings.
        h.service->approve = shown.size() == 3;
    };
    h.runPairingThreads();
    // Five-second steps whatever the shift: the countdown follows elapsed time, not the wall
    // clock.
    EXPECT_EQ(shown, (std::vector<Json>{595, 590, 585})) << "a poll every five seconds";
}

INSTANTIATE_TEST_SUITE_P(Shifts, WallClockSetWhilePairing,
                         ::testing::Values(Instant{3'600'000}, Instant{-3'600'000}));

// A process list that cannot be taken keeps the session open, and the log tells each run of
// failures once, with its reason, and once that listing works again.
TEST_F(AppFlow, failed_scans_keep_the_session_and_log_once_per_run_of_failures) {
    TempFolder temp;
    const auto logFile = temp.path() / "playtally.log";
    // The process log goes to a file in the temp folder; passing nullopt later closes it.
    openProcessLog(logFile);
    h.pair();
    ASSERT_TRUE(h.start());
    // Failures at ticks 3 to 5 and at 7 make two runs; ticks 6 and 8 make two recoveries.
    const std::vector<bool> listingFails = {false, false, false, true, true,
                                            true,  false, true,  false};
    std::optional<std::string> sessionId;
    for (std::size_t i = 0; i < listingFails.size(); ++i) {
        h.gameRuns(true);
        // With no process list, listing fails at this tick.
        if (listingFails[i])
            h.processes.processes.reset();
        h.tickAt(kStart + static_cast<Instant>(i) * kTick);
        const auto open = h.published().tracker.open;
        ASSERT_EQ(open.size(), 1u) << "at tick " << i;
        if (!sessionId)
            sessionId = open[0].clientSessionId;
        // The same session id at every tick: failures neither end the session nor start a new one.
        EXPECT_EQ(open[0].clientSessionId, *sessionId) << "at tick " << i;
        EXPECT_EQ(h.savedState().tracker.open, open) << "saved at tick " << i;
    }
    // Closed before reading, so the file holds all that was written.
    openProcessLog(std::nullopt);

    const std::string log = readAll(logFile);
    const auto count = [&log](const std::string& line) {
        std::size_t found = 0;
        // Each search starts one past the last match, so each occurrence is counted once.
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("Z couldn't list the running programs: the fake has no process list\n"), 2u)
        << log;
    EXPECT_EQ(count("Z listing the running programs works again\n"), 2u) << log;
    EXPECT_TRUE(h.savedState().queue.empty()) << "the session was never split";
}

// What a user would send when asking for help: the start, the pairing, the index build, a failed
// call and the quit, each after its UTC time, and never the token, the secret or the code.
TEST_F(AppFlow, the_log_tells_what_happened_and_keeps_every_secret_out) {
    TempFolder temp;
    const auto logFile = temp.path() / "playtally.log";
    openProcessLog(logFile);
    ASSERT_TRUE(h.start());
    h.service->approve = true;
    h.runPairingThreads();
    h.gameRuns(true);
    // 503 makes every heartbeat fail as transient, to check the logged form of a failed call.
    h.service->forcedStatus["/device/heartbeat"] = 503;
    for (int i = 0; i <= 2; ++i)
        h.tickAt(kStart + i * kTick);
    handleMenuItem(h.shared(), "quit");
    openProcessLog(std::nullopt);

    const std::string log = readAll(logFile);
    for (const char* line :
         {"Z start: Playtally 0.1.0 on ", "Z pairing completed\n",
          "Z index built: steam 1, epic 0, gog 0 in 0 ms\n",
          "Z service call failed: POST /device/heartbeat: transient, status 503\n", "Z quit\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in:\n" << log;
    // Lower-cased, so a header word or token is found in any case.
    std::string lowered = log;
    std::ranges::transform(lowered, lowered.begin(), asciiLower);
    // None of these strings may appear anywhere in the log.
    for (const char* secret : {"tok-2", "s3cret", "k7q2mx", "k7q-2mx", "bearer"})
        EXPECT_EQ(lowered.find(secret), std::string::npos) << secret << " in:\n" << log;
}

} // namespace
} // namespace playtally::test_support
