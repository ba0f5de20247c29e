#include "api/fake_http_transport.h"
#include "api/service_sync.h"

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
    void SetUp() override {
        transport->setResponder([this](const HttpRequest& request) { return respond(request); });
        core.state.known.fetchedAt = kT0; // fresh, so only tests about it fetch the list
    }

    HttpResult respond(const HttpRequest& request) {
        if (whileCalling) {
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

    TickResult tick(Instant now) { return serviceSync(core, now, client); }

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
    json lastBodyTo(const std::string& path) const {
        for (const auto& sent : std::views::reverse(transport->sent())) {
            if (sent.request.url.ends_with(path)) {
                return json::parse(sent.request.body);
            }
        }
        ADD_FAILURE() << "nothing sent to " << path;
        return {};
    }

    void play(const std::string& id, const std::string& appId, std::string title = "Game") {
        core.state.tracker.open.push_back(OpenSession{id, GameKey{Store::steam, appId},
                                                      std::move(title), kT0 - kHour, kT0, true});
    }
    std::function<void()> whileCalling;

    void queueSessions(int count, Store store = Store::steam) {
        for (int i = 0; i < count; ++i) {
            const std::string id = "s" + std::to_string(core.state.queue.size());
            core.state.queue.push_back(FinishedSession{id, GameKey{store, "g" + id}, "Title " + id,
                                                       kT0 - kHour, kT0 - kMinute});
            core.state.recent.push_back(
                RecentSession{id, "Title " + id, kT0 - kHour, kT0 - kMinute, RecentStatus::queued});
        }
    }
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
    ServiceClient client{"https://svc.test", "tok", transport};
    TrackerCore core;
    std::map<std::string, std::deque<HttpResult>> scripted;
};

TEST_F(ServiceSync, no_heartbeat_while_nothing_counted_has_been_played) {
    play("a", "620");
    core.state.tracker.open.back().started = false;
    EXPECT_EQ(tick(kT0), (TickResult{false, false}));
    EXPECT_TRUE(calls().empty());
}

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
    script(kHeartbeat, 200, R"({"tracked":false})");
    tick(now);
    ASSERT_EQ(core.state.notTracked.size(), 1u);
    EXPECT_EQ(core.state.notTracked[0], (NotTracked{GameKey{Store::steam, "620"}, longTitle}));
}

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
        core.sync.lastHeartbeatAt = kT0;
    }
}

TEST_F(ServiceSync, heartbeat_is_due_when_the_clock_was_set_back) {
    play("a", "620");
    tick(kT0);
    tick(kT0 - kHour);
    EXPECT_EQ(callsTo(kHeartbeat), 2u);
}

// The core is free while a call waits: the answer settles the queue as it is by then.
TEST_F(ServiceSync, an_upload_answer_skips_entries_that_left_the_queue_during_the_call) {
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

TEST(UploadBackoff, doubles_from_a_minute_and_stays_at_fifteen_minutes) {
    const std::pair<std::uint32_t, Instant> cases[] = {
        {0, 30'000}, {1, 60'000}, {4, 480'000}, {5, 900'000}, {6, 900'000}, {UINT32_MAX, 900'000}};
    for (const auto& [failures, delay] : cases) {
        EXPECT_EQ(uploadBackoff(failures), delay) << failures;
    }
}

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

TEST_F(ServiceSync, transient_upload_failure_still_refreshes_known_games) {
    queueSessions(2);
    core.state.known.fetchedAt.reset();
    script(kSessions, 503);
    EXPECT_EQ(tick(kT0), (TickResult{true, false}));
    EXPECT_EQ(calls(), (std::vector<std::string>{kSessions, kKnownGames}));
    EXPECT_EQ(core.state.known, (Known{7, {KnownGame{1, "T", {"t.exe"}}}, kT0}));
}

TEST_F(ServiceSync, failed_heartbeat_still_lets_upload_and_known_games_run) {
    const struct {
        const char* name;
        std::optional<int> status; // none: no answer at all
    } cases[] = {{"refused", 400}, {"overloaded", 503}, {"unreachable", std::nullopt}};
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.name);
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

TEST_F(ServiceSync, known_games_fetched_in_the_future_count_as_stale) {
    core.state.known.fetchedAt = kT0 + kMinute;
    tick(kT0);
    EXPECT_EQ(callsTo(kKnownGames), 1u);
    EXPECT_EQ(core.state.known.fetchedAt, kT0);
}

TEST_F(ServiceSync, failed_fetch_keeps_the_old_list) {
    const Known old{3, {KnownGame{9, "Old", {"old.exe"}}}, kT0 - 25 * kHour};
    core.state.known = old;
    script(kKnownGames, 200, R"({"version":8})");
    EXPECT_EQ(tick(kT0), (TickResult{false, false}));
    EXPECT_EQ(core.state.known, old);
    EXPECT_EQ(core.sync.nextKnownGamesAt, kT0 + 15 * kMinute);
}

} // namespace
} // namespace playtally
