/*
 * Tests serviceSync, which on each tick may send a heartbeat of the games being played, upload
 * queued finished sessions in batches and refresh the known-games list. It updates TrackerCore's
 * state and sync bookkeeping and returns a two-flag TickResult. The ServiceSync fixture answers
 * through a FakeHttpTransport, using scripted per-path answers first in order, then a default
 * service that tracks everything and logs every uploaded session. ScriptedRandom supplies the
 * draws that set retry waits and refresh spreads, and the fleet tests run many cores over
 * SeededRandom to check those spreads statistically.
 */
#include "api/fake_http_transport.h"
#include "api/service_sync.h"
#include "test_random_sources.h"

#include <array>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <ranges>
#include <utility>

namespace playtally {
namespace {

using nlohmann::json;

// A fixed starting instant in milliseconds, since Instant counts milliseconds as kSecond = 1000
// shows. Every test states its times as offsets from it.
constexpr Instant kT0 = 1'700'000'000'000;
constexpr Instant kSecond = 1000;
constexpr Instant kMinute = 60 * kSecond;
constexpr Instant kHour = 60 * kMinute;

constexpr const char* kHeartbeat = "/device/heartbeat";
constexpr const char* kSessions = "/device/sessions";
constexpr const char* kKnownGames = "/device/known-games";

// A service behind the fake transport: scripted answers per endpoint first, then a service
// that tracks everything, logs every uploaded session and has a one-game list.
class ServiceSync : public ::testing::Test {
protected:
    // Routes every request to respond. Marking the list fetched at kT0 keeps it fresh for a day,
    // so only tests that reset or age fetchedAt see known-games calls.
    void SetUp() override {
        transport->setResponder([this](const HttpRequest& request) { return respond(request); });
        core.state.known.fetchedAt = kT0; // fresh, so only tests about it fetch the list
    }

    // First runs a pending whileCalling, standing in for other code changing the core while the
    // request is in flight. It then cuts the fixed base off the URL to get the path and consumes
    // that path's scripted answers in FIFO order. Otherwise the heartbeat answers tracked:true,
    // the sessions endpoint echoes every uploaded clientSessionId as logged, and any other path
    // gets a version 7 list with one game.
    HttpResult respond(const HttpRequest& request) {
        if (whileCalling) {
            // std::exchange empties the member before invoking it, so a second request in the same
            // tick finds nothing to run.
            std::exchange(whileCalling, {})(); // what others do to the core meanwhile, once
        }
        const std::string path = request.url.substr(std::string("https://svc.test").size());
        auto& queued = scripted[path];
        if (!queued.empty()) {
            HttpResult next = queued.front();
            queued.pop_front();
            return next;
        }
        if (path == kHeartbeat) {
            return HttpResponse{200, R"({"tracked":true})"};
        }
        if (path == kSessions) {
            json results = json::array();
            // The default upload answer reads the request's own "sessions" array, so every session
            // actually sent comes back logged.
            const json uploaded = json::parse(request.body);
            for (const auto& session : uploaded["sessions"]) {
                results.push_back(
                    {{"clientSessionId", session["clientSessionId"]}, {"status", "logged"}});
            }
            return HttpResponse{200, json{{"results", results}}.dump()};
        }
        return HttpResponse{200,
                            R"({"version":7,"games":[{"gameId":1,"title":"T","exe":["t.exe"]}]})"};
    }

    void script(const std::string& path, int status, std::string body = "{}") {
        scripted[path].push_back(HttpResponse{status, std::move(body)});
    }
    void scriptFailure(const std::string& path) {
        scripted[path].push_back(std::unexpected(TransportFailure{"timed out"}));
    }
    // A call the program itself ended (quit, the end of the session) through the cut-off.
    void scriptCutOff(const std::string& path) {
        scripted[path].push_back(std::unexpected(TransportFailure{"aborted", true}));
    }

    // One sync at the given instant through the fixture's client, core and scripted random source.
    TickResult tick(Instant now) { return serviceSync(core, now, client, random); }

    // Every path sent so far in send order, across all ticks of the test. Tests compare counts
    // before and after a tick to see what that tick sent.
    std::vector<std::string> calls() const {
        std::vector<std::string> paths;
        for (const auto& sent : transport->sent()) {
            paths.push_back(sent.request.url.substr(std::string("https://svc.test").size()));
        }
        return paths;
    }
    std::size_t callsTo(const std::string& path) const {
        const auto all = calls();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), path));
    }
    // Searches newest first and parses that request's body. When nothing matched it records a
    // failure and returns a null JSON value.
    json lastBodyTo(const std::string& path) const {
        for (const auto& sent : std::views::reverse(transport->sent())) {
            if (sent.request.url.ends_with(path)) {
                return json::parse(sent.request.body);
            }
        }
        ADD_FAILURE() << "nothing sent to " << path;
        return {};
    }

    // Adds an open session begun an hour before kT0 whose started flag is true, which is what
    // makes it count towards heartbeats.
    void play(const std::string& id, const std::string& appId, std::string title = "Game") {
        core.state.tracker.open.push_back(OpenSession{id, GameKey{Store::steam, appId},
                                                      std::move(title), kT0 - kHour, kT0, true});
    }
    std::function<void()> whileCalling;

    // Ids are "s" plus the queue length at the time, so after three queued sessions the next is
    // "s3". Each session gets its own game "g" plus id and a matching recent entry marked queued,
    // which the sync later updates.
    void queueSessions(int count, Store store = Store::steam) {
        for (int i = 0; i < count; ++i) {
            const std::string id = "s" + std::to_string(core.state.queue.size());
            core.state.queue.push_back(FinishedSession{id, GameKey{store, "g" + id}, "Title " + id,
                                                       kT0 - kHour, kT0 - kMinute});
            core.state.recent.push_back(
                RecentSession{id, "Title " + id, kT0 - kHour, kT0 - kMinute, RecentStatus::queued});
        }
    }
    // An unknown id records a failure and returns queued, so the caller's comparison does not pass
    // by accident.
    RecentStatus recentStatus(const std::string& id) const {
        for (const auto& recent : core.state.recent) {
            if (recent.clientSessionId == id) {
                return recent.status;
            }
        }
        ADD_FAILURE() << "no recent entry " << id;
        return RecentStatus::queued;
    }

    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    // Token "tok" and the default time limit. Device calls therefore carry a usable token unless a
    // test builds another client.
    ServiceClient client{"https://svc.test", "tok", transport};
    TrackerCore core;
    std::map<std::string, std::deque<HttpResult>> scripted;
    // Empty unless a test scripts the waits: the rules without their spread.
    ScriptedRandom random;
};

// A session whose started flag is false is not counted. With nothing to report, no call goes out
// and neither TickResult flag is set.
TEST_F(ServiceSync, no_heartbeat_while_nothing_counted_has_been_played) {
    play("a", "620");
    core.state.tracker.open.back().started = false;
    EXPECT_EQ(tick(kT0), (TickResult{false, false}));
    EXPECT_TRUE(calls().empty());
}

// Heartbeats go once a minute. Nothing is sent at +30 s or +59,999 ms, and one goes at +60 s. When
// a second game starts at +100 s a heartbeat goes at once, though only 40 s passed. The minute
// then counts from +100 s, so +130 s sends nothing and +160 s does.
TEST_F(ServiceSync, heartbeat_repeats_after_a_minute_and_goes_at_once_when_the_games_change) {
    play("a", "620");
    const struct {
        Instant at;
        bool secondGameCounted;
        bool heartbeat;
    } ticks[] = {
        {kT0, false, true},
        {kT0 + 30 * kSecond, false, false},
        {kT0 + 59'999, false, false},
        {kT0 + 60 * kSecond, false, true},
        {kT0 + 90 * kSecond, false, false},
        {kT0 + 100 * kSecond, true, true},
        {kT0 + 130 * kSecond, true, false},
        {kT0 + 160 * kSecond, true, true},
    };
    std::size_t sent = 0;
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.at - kT0);
        // Adds the second game only on the first row that needs it; later rows find two games
        // open.
        if (t.secondGameCounted && core.state.tracker.open.size() == 1) {
            play("b", "400");
        }
        tick(t.at);
        sent += t.heartbeat ? 1 : 0;
        EXPECT_EQ(callsTo(kHeartbeat), sent);
    }
    EXPECT_EQ(lastBodyTo(kHeartbeat)["running"].size(), 2u);
    EXPECT_EQ(core.sync.lastHeartbeatGames,
              (std::vector<GameKey>{{Store::steam, "620"}, {Store::steam, "400"}}));
}

// Clearing the games at +30 s is a change, so the empty heartbeat goes on that tick. The next one
// is not due at +60 s, and with nothing running none follows even at +10 minutes, making two in
// total.
TEST_F(ServiceSync, exactly_one_empty_heartbeat_follows_the_end_of_play) {
    play("a", "620");
    tick(kT0);
    core.state.tracker.open.clear();
    tick(kT0 + 30 * kSecond);
    tick(kT0 + 60 * kSecond);
    tick(kT0 + 10 * kMinute);
    EXPECT_EQ(callsTo(kHeartbeat), 2u);
    EXPECT_EQ(transport->sent().back().request.body, R"({"running":[]})");
    EXPECT_TRUE(core.sync.lastHeartbeatGames.empty());
}

// tracked:false notes the first running game, 620 not 400, as not tracked, and the first
// TickResult flag reports the change. An answer without "tracked" leaves the note alone and
// reports nothing. tracked:true clears the note, and a repeated true changes nothing.
TEST_F(ServiceSync, tracked_answer_notes_or_clears_the_first_game_with_its_full_title) {
    const std::string longTitle(250, 'x');
    play("a", "620", longTitle);
    play("b", "400");
    const struct {
        const char* answer;
        bool changed;
        std::size_t notTracked;
    } ticks[] = {
        {R"({"tracked":false})", true, 1},
        {R"({})", false, 1},
        {R"({"tracked":true})", true, 0},
        {R"({"tracked":true})", false, 0},
    };
    Instant now = kT0;
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.answer);
        script(kHeartbeat, 200, t.answer);
        EXPECT_EQ(tick(now), (TickResult{t.changed, false}));
        ASSERT_EQ(core.state.notTracked.size(), t.notTracked);
        now += kMinute;
    }
    // Noting the game again after it was cleared shows that the stored title is the full 250
    // characters, not shortened.
    script(kHeartbeat, 200, R"({"tracked":false})");
    tick(now);
    ASSERT_EQ(core.state.notTracked.size(), 1u);
    EXPECT_EQ(core.state.notTracked[0], (NotTracked{GameKey{Store::steam, "620"}, longTitle}));
}

// A failed heartbeat, whether 503 or 400, does not set lastHeartbeatAt. With no draws scripted the
// retry wait is zero, so the tick 30 s later sends again, and that success records its time.
TEST_F(ServiceSync, failed_heartbeat_is_due_again_on_the_next_tick) {
    play("a", "620");
    tick(kT0);
    for (const int status : {503, 400}) {
        SCOPED_TRACE(status);
        const std::size_t before = callsTo(kHeartbeat);
        script(kHeartbeat, status);
        tick(kT0 + kMinute);
        tick(kT0 + kMinute + 30 * kSecond);
        EXPECT_EQ(callsTo(kHeartbeat), before + 2);
        EXPECT_EQ(core.sync.lastHeartbeatAt, kT0 + kMinute + 30 * kSecond);
        // Puts lastHeartbeatAt back so the second status starts a minute after the last success,
        // like the first.
        core.sync.lastHeartbeatAt = kT0;
    }
}

// A current time before the last heartbeat, here an hour earlier, makes a heartbeat due rather
// than an hour away.
TEST_F(ServiceSync, heartbeat_is_due_when_the_clock_was_set_back) {
    play("a", "620");
    tick(kT0);
    tick(kT0 - kHour);
    EXPECT_EQ(callsTo(kHeartbeat), 2u);
}

// The core is free while a call waits: the answer settles the queue as it is by then.
TEST_F(ServiceSync, an_upload_answer_skips_entries_that_left_the_queue_during_the_call) {
    // During the first upload, s3 is queued and s1 removed. The answer logs s0, s1 and s2, but
    // only s0 and s2 are still queued, so s1's recent entry keeps queued. s3 then goes in a second
    // call within the same tick.
    queueSessions(3);
    whileCalling = [this] {
        queueSessions(1); // s3
        std::erase_if(core.state.queue,
                      [](const auto& queued) { return queued.clientSessionId == "s1"; });
    };
    EXPECT_EQ(tick(kT0), (TickResult{true, false}));
    EXPECT_EQ(calls(), (std::vector<std::string>{kSessions, kSessions})) << "s3 went next";
    EXPECT_TRUE(core.state.queue.empty());
    EXPECT_EQ(recentStatus("s0"), RecentStatus::logged);
    EXPECT_EQ(recentStatus("s1"), RecentStatus::queued) << "settled though it had left";
    EXPECT_EQ(recentStatus("s2"), RecentStatus::logged);
    EXPECT_EQ(recentStatus("s3"), RecentStatus::logged);
}

// A 401 heartbeat stops the tick: no upload and no list fetch, though both are due. The queue
// stays at three, lastHeartbeatAt stays empty, and only the second flag is set.
TEST_F(ServiceSync, refused_heartbeat_ends_the_sync) {
    play("a", "620");
    queueSessions(3);
    core.state.known.fetchedAt.reset();
    script(kHeartbeat, 401);
    EXPECT_EQ(tick(kT0), (TickResult{false, true}));
    EXPECT_EQ(calls(), std::vector<std::string>{kHeartbeat});
    EXPECT_EQ(core.state.queue.size(), 3u);
    EXPECT_FALSE(core.sync.lastHeartbeatAt);
}

// Batches hold at most 50 sessions, taken oldest first, and the tick keeps uploading until the
// queue is empty. So 120 sessions go out as 50 + 50 + 20, starting with s0, s50 and s100.
TEST_F(ServiceSync, queue_of_120_is_emptied_in_one_tick_by_calls_of_50_50_and_20) {
    queueSessions(120);
    EXPECT_EQ(tick(kT0), (TickResult{true, false}));
    EXPECT_EQ(calls(), (std::vector<std::string>{kSessions, kSessions, kSessions}));
    std::vector<std::size_t> sizes;
    std::vector<std::string> firstIds;
    for (const auto& sent : transport->sent()) {
        const json sessions = json::parse(sent.request.body)["sessions"];
        sizes.push_back(sessions.size());
        firstIds.push_back(sessions[0]["clientSessionId"]);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
    EXPECT_EQ(firstIds, (std::vector<std::string>{"s0", "s50", "s100"}));
    EXPECT_TRUE(core.state.queue.empty());
    EXPECT_EQ(recentStatus("s119"), RecentStatus::logged);
}

// An OK answer that settles none of the batch keeps all three sessions and reports no change. It
// still resets uploadFailures to 0 and leaves nextUploadAt alone, so the next tick resends the
// same three and the default answer logs them.
TEST_F(ServiceSync, answer_settling_nothing_keeps_the_batch_for_the_next_tick) {
    queueSessions(3);
    core.sync.uploadFailures = 4;
    core.sync.nextUploadAt = kT0 - kSecond;
    script(kSessions, 200, R"({"results":[{"clientSessionId":"elsewhere","status":"logged"}]})");
    EXPECT_EQ(tick(kT0), (TickResult{false, false}));
    EXPECT_EQ(callsTo(kSessions), 1u);
    EXPECT_EQ(core.state.queue.size(), 3u);
    EXPECT_EQ(core.sync.uploadFailures, 0u);
    EXPECT_EQ(core.sync.nextUploadAt, kT0 - kSecond);

    tick(kT0 + 30 * kSecond);
    EXPECT_EQ(callsTo(kSessions), 2u);
    EXPECT_EQ(lastBodyTo(kSessions)["sessions"].size(), 3u);
    EXPECT_TRUE(core.state.queue.empty());
}

// A 400 with an error body drops the first 50 sessions as refused. The remaining 10 go in a second
// call in the same tick and are logged, and the failure count stays 0.
TEST_F(ServiceSync, refused_batch_is_dropped_and_marked_refused_and_the_next_batch_goes) {
    queueSessions(60);
    script(kSessions, 400, R"({"error":{"code":"BAD_BATCH"}})");
    EXPECT_EQ(tick(kT0), (TickResult{true, false}));
    EXPECT_EQ(callsTo(kSessions), 2u);
    EXPECT_TRUE(core.state.queue.empty());
    EXPECT_EQ(recentStatus("s0"), RecentStatus::refused);
    EXPECT_EQ(recentStatus("s49"), RecentStatus::refused);
    EXPECT_EQ(recentStatus("s50"), RecentStatus::logged);
    EXPECT_EQ(core.sync.uploadFailures, 0u);
}

// A refusal, here 422, drops the batch but leaves uploadFailures at 3 and nextUploadAt unchanged.
// A transient failure, by contrast, would count and back off.
TEST_F(ServiceSync, refused_batch_leaves_the_failure_count_and_the_next_upload_time_alone) {
    queueSessions(50);
    core.sync.uploadFailures = 3;
    core.sync.nextUploadAt = kT0 - kSecond;
    script(kSessions, 422, R"({"error":{"code":"BAD_BATCH"}})");
    EXPECT_EQ(tick(kT0), (TickResult{true, false}));
    EXPECT_EQ(callsTo(kSessions), 1u);
    EXPECT_TRUE(core.state.queue.empty());
    EXPECT_EQ(core.sync.uploadFailures, 3u);
    EXPECT_EQ(core.sync.nextUploadAt, kT0 - kSecond);
}

// Each verdict is matched to a session by id, whatever its order: invalid becomes refused,
// unmatched becomes notTracked and logged becomes logged, while the unknown id "nobody" is
// ignored. An unmatched session notes its game with the session's title, but gs2 keeps its
// existing "kept title". gs0 is gone from the final list once s0 is logged.
TEST_F(ServiceSync, verdicts_settle_sessions_in_any_order_and_unknown_ids_are_skipped) {
    queueSessions(4);
    noteNotTracked(core.state, GameKey{Store::steam, "gs0"}, "old title");
    noteNotTracked(core.state, GameKey{Store::steam, "gs2"}, "kept title");
    script(kSessions, 200,
           R"({"results":[{"clientSessionId":"s3","status":"invalid"},)"
           R"({"clientSessionId":"nobody","status":"logged"},)"
           R"({"clientSessionId":"s1","status":"unmatched"},)"
           R"({"clientSessionId":"s2","status":"unmatched"},)"
           R"({"clientSessionId":"s0","status":"logged"}]})");
    // Queued after the answer was scripted, so s4 rides in the first batch of five. The answer
    // omits it, and it goes alone in a second call that the default answer logs.
    queueSessions(1); // s4: left out of the answer, settled by the next batch
    EXPECT_EQ(tick(kT0), (TickResult{true, false}));
    EXPECT_EQ(callsTo(kSessions), 2u);
    EXPECT_EQ(lastBodyTo(kSessions)["sessions"][0]["clientSessionId"], "s4");
    EXPECT_EQ(recentStatus("s0"), RecentStatus::logged);
    EXPECT_EQ(recentStatus("s1"), RecentStatus::notTracked);
    EXPECT_EQ(recentStatus("s2"), RecentStatus::notTracked);
    EXPECT_EQ(recentStatus("s3"), RecentStatus::refused);
    EXPECT_EQ(recentStatus("s4"), RecentStatus::logged);
    EXPECT_EQ(core.state.notTracked,
              (std::vector<NotTracked>{{GameKey{Store::steam, "gs2"}, "kept title"},
                                       {GameKey{Store::steam, "gs1"}, "Title s1"}}));
}

// Each transport failure schedules the next upload at now plus the delay, and a tick one
// millisecond earlier sends nothing. The delays run 60, 120, 240 and 480 s, then stay at 900 s.
// After seven failures, a tick with the default answer empties the queue and resets the count.
TEST_F(ServiceSync, failed_uploads_back_off_60_120_240_480_then_900_seconds) {
    queueSessions(2);
    const Instant expectedDelays[] = {60, 120, 240, 480, 900, 900, 900};
    Instant now = kT0;
    for (const Instant delay : expectedDelays) {
        SCOPED_TRACE(delay);
        scriptFailure(kSessions);
        const std::size_t before = callsTo(kSessions);
        tick(now);
        EXPECT_EQ(callsTo(kSessions), before + 1);
        EXPECT_EQ(core.sync.nextUploadAt, now + delay * kSecond);
        tick(now + delay * kSecond - 1); // too early: nothing goes
        EXPECT_EQ(callsTo(kSessions), before + 1);
        now += delay * kSecond;
    }
    EXPECT_EQ(core.sync.uploadFailures, 7u);
    tick(now);
    EXPECT_EQ(core.sync.uploadFailures, 0u);
    EXPECT_TRUE(core.state.queue.empty());
}

// The delay is 30 s doubled once per failure and capped at 900 s. So 0 failures give 30 s, 1 gives
// 60 s and 4 gives 480 s, while 5 would be 960 s and is held at 900 s. Even UINT32_MAX failures
// stay at 900 s.
TEST(UploadBackoff, doubles_from_a_minute_and_stays_at_fifteen_minutes) {
    const std::pair<std::uint32_t, Instant> cases[] = {
        {0, 30'000}, {1, 60'000}, {4, 480'000}, {5, 900'000}, {6, 900'000}, {UINT32_MAX, 900'000}};
    for (const auto& [failures, delay] : cases) {
        EXPECT_EQ(uploadBackoff(failures), delay) << failures;
    }
}

// A 401 on upload counts as a failure with the 60 s back-off and sets the second flag. The list
// fetch is skipped though it is due, and both sessions stay queued.
TEST_F(ServiceSync, refused_token_on_upload_backs_off_and_skips_known_games) {
    queueSessions(2);
    core.state.known.fetchedAt.reset();
    script(kSessions, 401);
    EXPECT_EQ(tick(kT0), (TickResult{false, true}));
    EXPECT_EQ(calls(), std::vector<std::string>{kSessions});
    EXPECT_EQ(core.sync.uploadFailures, 1u);
    EXPECT_EQ(core.sync.nextUploadAt, kT0 + kMinute);
    EXPECT_EQ(core.state.queue.size(), 2u);
}

// A 503 on upload backs off, yet the tick goes on to fetch the stale list. The first flag is set
// because the list changed to version 7.
TEST_F(ServiceSync, transient_upload_failure_still_refreshes_known_games) {
    queueSessions(2);
    core.state.known.fetchedAt.reset();
    script(kSessions, 503);
    EXPECT_EQ(tick(kT0), (TickResult{true, false}));
    EXPECT_EQ(calls(), (std::vector<std::string>{kSessions, kKnownGames}));
    EXPECT_EQ(core.state.known, (Known{7, {KnownGame{1, "T", {"t.exe"}}}, kT0}));
}

// A heartbeat that is refused, overloaded or unanswered does not stop the tick, unlike a 401. The
// upload and then the list fetch follow in that order.
TEST_F(ServiceSync, failed_heartbeat_still_lets_upload_and_known_games_run) {
    const struct {
        const char* name;
        std::optional<int> status; // none: no answer at all
    } cases[] = {{"refused", 400}, {"overloaded", 503}, {"unreachable", std::nullopt}};
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.name);
        // A fresh core per case leaves fetchedAt unset, hence the fetch. The transport keeps its
        // record, so only calls after `before` are compared.
        core = TrackerCore{};
        const auto before = static_cast<std::ptrdiff_t>(transport->sent().size());
        play("a", "620");
        queueSessions(2);
        if (failure.status)
            script(kHeartbeat, *failure.status);
        else
            scriptFailure(kHeartbeat);
        EXPECT_EQ(tick(kT0), (TickResult{true, false}));
        const auto all = calls();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()),
                  (std::vector<std::string>{kHeartbeat, kSessions, kKnownGames}));
        EXPECT_TRUE(core.state.queue.empty());
        EXPECT_EQ(core.state.known.fetchedAt, kT0);
    }
}

// A cut-off upload ends the tick at once: no list fetch, no failure counted, no back-off, no list
// retry delay, the queue untouched and both flags false. A second tick at the same instant then
// uploads all 60 sessions and fetches the list.
TEST_F(ServiceSync, a_call_the_program_cut_off_is_no_failure_of_the_service_and_the_last_call) {
    queueSessions(60);
    core.state.known.fetchedAt.reset();
    core.sync.uploadFailures = 2;
    core.sync.nextUploadAt = kT0 - kSecond;
    scriptCutOff(kSessions);
    EXPECT_EQ(tick(kT0), (TickResult{false, false}));
    // Every later call would be cut off too, after waiting on its own name lookup.
    EXPECT_EQ(calls(), (std::vector<std::string>{kSessions}));
    EXPECT_EQ(core.sync.uploadFailures, 2u) << "no failure counted";
    EXPECT_EQ(core.sync.nextUploadAt, kT0 - kSecond) << "no back-off";
    EXPECT_EQ(core.sync.nextKnownGamesAt, 0) << "no retry delay";
    EXPECT_EQ(core.state.queue.size(), 60u);

    // The closing tick that follows at once uploads everything and fetches the list.
    EXPECT_EQ(tick(kT0), (TickResult{true, false}));
    EXPECT_TRUE(core.state.queue.empty());
    EXPECT_EQ(core.state.known.fetchedAt, kT0);
}

// The list is stale 24 hours after its fetch; with no draws scripted its extra age is zero.
// Fetched at kT0 − 23 h, it is due at kT0 + 1 h. A 500 there sets a retry 15 minutes later, and a
// 401 at that retry sets the second flag and another 15-minute wait. The fetch at +1 h 30 stores
// version 7, so +2 h sends nothing.
TEST_F(ServiceSync, known_games_are_refreshed_daily_and_retried_a_quarter_hour_after_failure) {
    core.state.known = Known{3, {}, kT0 - 23 * kHour};
    const struct {
        Instant at;
        int status; // 0: the default answer
        bool fetch;
        TickResult outcome;
    } ticks[] = {
        {kT0, 0, false, {false, false}},
        {kT0 + kHour - 1, 0, false, {false, false}},
        {kT0 + kHour, 500, true, {false, false}},
        {kT0 + kHour + 15 * kMinute - 1, 0, false, {false, false}},
        {kT0 + kHour + 15 * kMinute, 401, true, {false, true}},
        {kT0 + kHour + 20 * kMinute, 0, false, {false, false}},
        {kT0 + kHour + 30 * kMinute, 0, true, {true, false}},
        {kT0 + 2 * kHour, 0, false, {false, false}},
    };
    std::size_t fetches = 0;
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.at - kT0);
        if (t.status != 0) {
            script(kKnownGames, t.status);
        }
        EXPECT_EQ(tick(t.at), t.outcome);
        fetches += t.fetch ? 1 : 0;
        EXPECT_EQ(callsTo(kKnownGames), fetches);
    }
    EXPECT_EQ(core.state.known.fetchedAt, kT0 + kHour + 30 * kMinute);
    EXPECT_EQ(core.state.known.version, 7u);
}

// A fetchedAt later than now counts as stale. The list is fetched at once and the time replaced by
// now.
TEST_F(ServiceSync, known_games_fetched_in_the_future_count_as_stale) {
    core.state.known.fetchedAt = kT0 + kMinute;
    tick(kT0);
    EXPECT_EQ(callsTo(kKnownGames), 1u);
    EXPECT_EQ(core.state.known.fetchedAt, kT0);
}

// A 200 answer without "games" is a failed fetch. The old list is kept whole and a retry is set 15
// minutes later.
TEST_F(ServiceSync, failed_fetch_keeps_the_old_list) {
    const Known old{3, {KnownGame{9, "Old", {"old.exe"}}}, kT0 - 25 * kHour};
    core.state.known = old;
    script(kKnownGames, 200, R"({"version":8})");
    EXPECT_EQ(tick(kT0), (TickResult{false, false}));
    EXPECT_EQ(core.state.known, old);
    EXPECT_EQ(core.sync.nextKnownGamesAt, kT0 + 15 * kMinute);
}

// The waits that keep a fleet's calls apart.

TEST(HeartbeatRetrySpread, doubles_from_three_minutes_and_stays_at_six) {
    // The spread is 3 minutes doubled per failure after the first and capped at 6 minutes. So 1
    // failure gives 180,000 ms, while 2, 3 and UINT32_MAX all give 360,000.
    const std::pair<std::uint32_t, Instant> cases[] = {
        {1, 180'000}, {2, 360'000}, {3, 360'000}, {UINT32_MAX, 360'000}};
    for (const auto& [failures, span] : cases) {
        EXPECT_EQ(heartbeatRetrySpread(failures), span) << failures;
    }
}

// Each row's wait matches the draw taken modulo the 180,000 ms span. So 90,000 waits 90,000,
// 180,000 wraps to 0, and UINT64_MAX gives 111,615.
TEST_F(ServiceSync, failed_heartbeat_waits_the_drawn_part_of_its_spread) {
    const struct {
        std::uint64_t draw;
        Instant wait;
    } rows[] = {
        {0, 0},
        {90'000, 90'000},
        {179'999, 179'999},
        {180'000, 0}, // never the whole span
        {UINT64_MAX, 111'615},
    };
    play("a", "620");
    Instant failedAt = kT0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.draw);
        // Each row starts an hour later, so a heartbeat is due anyway. Resetting the failure count
        // keeps every row's span at 180 s.
        failedAt += kHour;
        core.sync.heartbeatFailures = 0;
        script(kHeartbeat, 503);
        random.push(row.draw);
        tick(failedAt);
        const std::size_t before = callsTo(kHeartbeat);
        // A zero wait has no earlier instant to check, so only the send at failedAt itself is
        // tested.
        if (row.wait > 0) {
            tick(failedAt + row.wait - 1);
            EXPECT_EQ(callsTo(kHeartbeat), before) << "sent before its wait ran out";
        }
        tick(failedAt + row.wait);
        EXPECT_EQ(callsTo(kHeartbeat), before + 1);
        EXPECT_EQ(core.sync.lastHeartbeatAt, failedAt + row.wait);
    }
}

// A second game starting during the 40 s retry wait is not sent at once as a change otherwise
// would be. It waits until +40 s and then reports both games.
TEST_F(ServiceSync, changed_games_wait_out_the_spread_too) {
    play("a", "620");
    script(kHeartbeat, 503);
    random.push(40'000);
    tick(kT0);
    play("b", "400");
    tick(kT0 + 30 * kSecond);
    EXPECT_EQ(callsTo(kHeartbeat), 1u);
    tick(kT0 + 40 * kSecond);
    EXPECT_EQ(callsTo(kHeartbeat), 2u);
    EXPECT_EQ(lastBodyTo(kHeartbeat)["running"].size(), 2u);
}

TEST_F(ServiceSync, heartbeat_failures_in_a_row_widen_the_spread_and_a_success_narrows_it) {
    play("a", "620");
    // Each draw is the largest, so each wait is its whole span less a millisecond.
    const Instant waits[] = {179'999, 359'999, 359'999};
    Instant now = kT0;
    for (const Instant wait : waits) {
        SCOPED_TRACE(wait);
        script(kHeartbeat, 503);
        // UINT64_MAX − UINT64_MAX % 360,000 − 1 leaves 359,999 modulo 360,000. Because 180,000
        // divides 360,000, it leaves 179,999 modulo 180,000, so one draw gives the largest wait
        // under either span.
        random.push(UINT64_MAX - UINT64_MAX % 360'000 - 1);
        tick(now);
        EXPECT_EQ(core.sync.heartbeatRetryDelay, wait);
        now += wait;
    }
    // Advancing by each wait made every tick a retry. This tick's default answer succeeds,
    // resetting the failure count.
    tick(now);
    EXPECT_EQ(core.sync.lastHeartbeatAt, now);
    EXPECT_EQ(core.sync.heartbeatFailures, 0u);

    script(kHeartbeat, 503);
    random.push(UINT64_MAX - UINT64_MAX % 360'000 - 1);
    tick(now + kMinute);
    EXPECT_EQ(core.sync.heartbeatRetryDelay, 179'999) << "the first failure after a success";
}

// A draw of 20,000 makes the retry due at +20 s, so the tick at +30 s succeeds. After that the
// usual minute applies: nothing at +30 s or +59,999 ms, a heartbeat at +60 s. The success takes no
// draw, so one remains.
TEST_F(ServiceSync, success_after_a_spread_retry_repeats_a_minute_later_as_ever) {
    play("a", "620");
    script(kHeartbeat, 503);
    random.push(20'000);
    random.push(25'000);              // a draw that the repeat after the success must not take
    core.sync.knownGamesExtraAge = 0; // drawn already: the heartbeat's are the only draws
    tick(kT0);
    const Instant success = kT0 + 30 * kSecond;
    tick(success);
    ASSERT_EQ(core.sync.lastHeartbeatAt, success);
    const struct {
        Instant at;
        std::size_t heartbeats;
    } ticks[] = {{success + 30 * kSecond, 2}, {success + 59'999, 2}, {success + kMinute, 3}};
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.at - success);
        tick(t.at);
        EXPECT_EQ(callsTo(kHeartbeat), t.heartbeats);
    }
    EXPECT_EQ(random.left(), 1u);
}

// A retry wait measured from a later clock time does not hold the heartbeat back. It is sent at
// kT0 − 1 h despite the 50 s draw.
TEST_F(ServiceSync, a_retry_wait_from_a_clock_since_set_back_is_no_wait) {
    play("a", "620");
    script(kHeartbeat, 503);
    random.push(50'000);
    tick(kT0);
    tick(kT0 - kHour);
    EXPECT_EQ(callsTo(kHeartbeat), 2u);
}

// Many PCs whose heartbeats failed in the same tick, as at the end of an outage, each ticking
// every 30 s from then: their retries come back spread over the next six ticks, not together.
TEST(HeartbeatRetryFleet, retries_of_one_failed_tick_spread_over_the_next_six_ticks) {
    // Each of the 1,000 cores fails at kT0, then ticks every 30 s up to seven times and stops at
    // its first retry. Waits fall in [0, 180 s), so each of the six ticks from +30 s to +180 s
    // should catch about 167 retries, within ±50, and none should come later.
    constexpr int kPcs = 1000;
    SeededRandom random(20261215);
    auto transport = std::make_shared<FakeHttpTransport>();
    const ServiceClient client{"https://svc.test", "tok", transport};
    std::vector<TrackerCore> fleet(kPcs);
    std::array<int, 7> retriesAt{}; // at +30 s, +60 s, ... +180 s, later
    for (TrackerCore& core : fleet) {
        core.state.known.fetchedAt = kT0;
        core.state.tracker.open.push_back(
            OpenSession{"a", GameKey{Store::steam, "620"}, "Game", kT0 - kHour, kT0, true});
        // Set anew before each core's first sync. A retry is counted by any request being sent,
        // whatever its answer.
        transport->failWith("connection refused");
        serviceSync(core, kT0, client, random);
        for (std::size_t later = 0; later < retriesAt.size(); ++later) {
            const std::size_t before = transport->sent().size();
            serviceSync(core, kT0 + static_cast<Instant>(later + 1) * 30 * kSecond, client, random);
            if (transport->sent().size() > before) {
                ++retriesAt[later];
                break;
            }
        }
    }
    EXPECT_EQ(retriesAt[6], 0);
    for (std::size_t later = 0; later < 6; ++later) {
        EXPECT_NEAR(retriesAt[later], kPcs / 6.0, kPcs / 20.0)
            << "at +" << (later + 1) * 30 << " s";
    }
}

// Over 1,000 runs of three failures in a row, each wait must lie in [0, span). Across the runs the
// waits must also reach within 2% of both ends. For a 180,000 ms span that means some wait under
// 3,600 and some over 176,400.
TEST(HeartbeatRetryFleet, every_drawn_wait_lies_within_its_span_and_covers_it) {
    constexpr int kRuns = 1000;
    constexpr std::uint32_t kFailures = 3;
    SeededRandom random(7);
    auto transport = std::make_shared<FakeHttpTransport>();
    const ServiceClient client{"https://svc.test", "tok", transport};
    std::array<Instant, kFailures> least{};
    std::array<Instant, kFailures> most{};
    least.fill(INT64_MAX);
    for (int run = 0; run < kRuns; ++run) {
        TrackerCore core;
        core.state.known.fetchedAt = kT0;
        core.state.tracker.open.push_back(
            OpenSession{"a", GameKey{Store::steam, "620"}, "Game", kT0 - kHour, kT0, true});
        Instant now = kT0;
        for (std::uint32_t failure = 0; failure < kFailures; ++failure) {
            transport->failWith("connection refused");
            serviceSync(core, now, client, random);
            const Instant wait = core.sync.heartbeatRetryDelay;
            ASSERT_GE(wait, 0);
            ASSERT_LT(wait, heartbeatRetrySpread(failure + 1));
            least[failure] = std::min(least[failure], wait);
            most[failure] = std::max(most[failure], wait);
            // Ticking exactly when the wait ends makes the next sync a retry that fails again, so
            // the spans checked are those for 1, 2 and 3 failures.
            now += wait;
        }
    }
    for (std::uint32_t failure = 0; failure < kFailures; ++failure) {
        SCOPED_TRACE(failure + 1);
        const Instant span = heartbeatRetrySpread(failure + 1);
        EXPECT_LT(least[failure], span / 50);
        EXPECT_GT(most[failure], span - span / 50);
    }
}

// A saved list already stale at start is refreshed at an extra moment drawn within the first hour.
// A draw of 0 fetches at once, 1,800,000 at +30 min and 3,599,999 in the hour's last millisecond,
// while 3,600,000 wraps to 0. A missing list is fetched at once regardless of the draw.
TEST_F(ServiceSync, saved_stale_list_is_refreshed_at_a_random_moment_of_the_first_hour) {
    const struct {
        std::optional<Instant> fetchedAt;
        std::uint64_t draw;
        Instant firstFetch;
    } rows[] = {
        {kT0 - 64 * kHour, 0, kT0},
        {kT0 - 64 * kHour, 1'800'000, kT0 + 30 * kMinute},
        {kT0 - 24 * kHour, 3'599'999, kT0 + 3'599'999},
        {kT0 - 64 * kHour, 3'600'000, kT0}, // never the whole hour
        {std::nullopt, 1'800'000, kT0},     // a missing list is fetched at once
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.draw);
        // A fresh core stands for a restart, so the extra age is drawn again for the new saved
        // list.
        core = TrackerCore{}; // a new start of the program
        core.state.known.fetchedAt = row.fetchedAt;
        const std::size_t before = callsTo(kKnownGames);
        random.push(row.draw);
        tick(kT0);
        if (row.firstFetch > kT0) {
            tick(row.firstFetch - 1);
            EXPECT_EQ(callsTo(kKnownGames), before);
            tick(row.firstFetch);
        }
        EXPECT_EQ(callsTo(kKnownGames), before + 1);
        EXPECT_EQ(core.state.known.fetchedAt, row.firstFetch);
    }
}

// Each list gets its own extra age. The saved list, fetched at kT0 − 23 h, gets 30 min and is due
// at kT0 + 1 h 30. The list fetched then gets 10 min and is due 24 h 10 min after its fetch.
TEST_F(ServiceSync, each_list_is_refreshed_a_day_and_its_own_extra_after_its_fetch) {
    core.state.known = Known{3, {}, kT0 - 23 * kHour};
    random.push(30 * kMinute); // drawn at the first sync, for the saved list
    random.push(10 * kMinute); // drawn at the fetch, for the new list
    const Instant fetched = kT0 + kHour + 30 * kMinute;
    const struct {
        Instant at;
        std::size_t fetches;
    } ticks[] = {
        {kT0, 0},
        {kT0 + kHour, 0},
        {fetched - 1, 0},
        {fetched, 1},
        {fetched + 24 * kHour, 1},
        {fetched + 24 * kHour + 10 * kMinute - 1, 1},
        {fetched + 24 * kHour + 10 * kMinute, 2},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.at - kT0);
        tick(t.at);
        EXPECT_EQ(callsTo(kKnownGames), t.fetches);
    }
}

// Even an extra age of almost an hour does not delay a list whose fetch time lies ahead of now; it
// is fetched on the first tick.
TEST_F(ServiceSync, list_fetched_in_the_future_is_stale_whatever_its_extra) {
    core.state.known.fetchedAt = kT0 + kMinute;
    core.sync.knownGamesExtraAge = kHour - 1;
    tick(kT0);
    EXPECT_EQ(callsTo(kKnownGames), 1u);
}

// A fleet started on the same morning with lists from Friday: the fetches spread over the hour.
TEST(KnownGamesFleet, a_morning_start_spreads_the_fetches_over_the_first_hour) {
    // 1,000 cores, each with a list 64 hours old, tick every 30 s from kT0 through kT0 + 1 h
    // inclusive. Each must fetch exactly once, and no single tick may carry more than 25 fetches.
    constexpr int kPcs = 1000;
    SeededRandom random(1);
    auto transport = std::make_shared<FakeHttpTransport>();
    transport->setResponder([](const HttpRequest& /*request*/) -> HttpResult {
        return HttpResponse{200, R"({"version":7,"games":[]})"};
    });
    const ServiceClient client{"https://svc.test", "tok", transport};
    std::vector<TrackerCore> fleet(kPcs);
    std::map<Instant, int> fetchesPerTick;
    for (TrackerCore& core : fleet) {
        core.state.known.fetchedAt = kT0 - 64 * kHour;
        for (Instant now = kT0; now <= kT0 + kHour; now += 30 * kSecond) {
            const std::size_t before = transport->sent().size();
            serviceSync(core, now, client, random);
            fetchesPerTick[now] += static_cast<int>(transport->sent().size() - before);
        }
    }
    int fetches = 0;
    int busiest = 0;
    for (const auto& [at, count] : fetchesPerTick) {
        fetches += count;
        busiest = std::max(busiest, count);
    }
    EXPECT_EQ(fetches, kPcs) << "one fetch each within the hour";
    // Even over the hour's 120 ticks: about 8 each.
    EXPECT_LE(busiest, 25);
}

} // namespace
} // namespace playtally
