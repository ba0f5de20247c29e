/*
 * Drives pairingWorker and beginPairing synchronously against a FakeHttpTransport, using the
 * never-waiting FakePairingClock and the RecordingApp that logs every side effect. A test queues
 * answers on the transport and starts a run one of two ways. It can call beginPairing, whose
 * worker body is parked in `threads` for the test to call. Or it can call pairingWorker directly
 * with a run number from pairing.beginRun(). Each sleep advances the clock at once and may fire
 * duringSleep, where tests act as the user (approve, ask for a new code, reset the wall clock).
 * Checks then read the published states, events, sent requests and token slot.
 */
#include "api/fake_http_transport.h"
#include "app/named_thread.h"
#include "app/pairing_worker.h"
#include "pairing_test_support.h"
#include "support/in_memory_credential_store.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace playtally {
namespace {

using Waiting = PairingState::Waiting;

// Expected clock readings are offsets from this start time.
constexpr std::int64_t kStartTime = FakePairingClock::kStart;
// expiresAt is ten minutes after the fake clock's start, which is why shown() carries a 600-second
// lifetime.
constexpr const char* kStartAnswer =
    R"({"pairingId":"p-1","code":"a1b2c3","secret":"s3cr3t-xyz","expiresAt":"2024-03-01T18:10:00Z"})";

class PairingWorker : public testing::Test, protected RecordingApp {
protected:
    // The makeClient lambda reads the `transport` member each time it runs, so a test that swaps
    // in a new fake transport has later runs use it. The padded name collapses to "Den PC" in the
    // start request.
    PairingWorker()
        : RecordingApp(
              [this] { return ServiceClient("https://svc.test", std::nullopt, transport); }) {
        names.variables["COMPUTERNAME"] = "  Den   PC ";
    }

    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();

    // Starts a run as the app does and runs its worker on this thread.
    void pairOnce() {
        // beginPairing publishes "starting" and hands the worker body to startThread, which
        // RecordingApp only stores, so the run happens here on the test thread.
        beginPairing(context);
        ASSERT_EQ(threads.size(), 1u);
        threads.front()();
    }

    void alwaysPending() {
        // Answers every request beyond the queued answers with "pending", so only the countdown or
        // a superseding run can end the run.
        transport->setResponder([](const HttpRequest&) {
            return HttpResult(HttpResponse{200, R"({"status":"pending"})"});
        });
    }

    // The code as shown from its arrival, before the first sleep of the fake monotonic clock.
    static Waiting shown(bool offline = false) {
        // arrivedAt is the default time point because the fake monotonic clock starts at its epoch
        // and the code arrives before any sleep.
        return {"a1b2c3", 600, std::chrono::steady_clock::time_point{}, offline};
    }
};

TEST_F(PairingWorker, approval_keeps_the_token_switches_start_at_login_and_wakes_the_tracker) {
    transport->answer(200, kStartAnswer);
    transport->answer(200, R"({"status":"pending"})");
    transport->answer(200, R"({"status":"approved","deviceToken":"dt_9"})");
    pairOnce();

    EXPECT_EQ(pairing.state(), PairingState{PairingState::Idle{}});
    EXPECT_EQ(slot.get(), "dt_9");
    EXPECT_TRUE(startAtLogin.load());
    // The token is stored and start at login switched on before the tracker wakes, so the wake
    // already sees the token in the slot and the state idle.
    const std::vector<std::string> expected = {
        "publish starting",  "publish waiting",       "publish waiting", "store dt_9",
        "start at login on", "wake, slot dt_9, idle", "publish idle",
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(published[1], PairingState{shown()});
    // One five-second sleep precedes each poll: 2 × 5,000 ms.
    EXPECT_EQ(clock.time, kStartTime + 10'000); // two polls, five seconds apart
}

TEST_F(PairingWorker, requests_carry_the_device_name_and_the_secret_only_in_poll_bodies) {
    transport->answer(200, kStartAnswer);
    transport->answer(200, R"({"status":"approved","deviceToken":"dt_9"})");
    pairOnce();

    const auto& sent = transport->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].request.url, "https://svc.test/devices/pair/start");
    EXPECT_EQ(sent[0].request.body, R"({"deviceName":"Den PC"})");
    EXPECT_EQ(sent[1].request.url, "https://svc.test/devices/pair/p-1/collect");
    EXPECT_EQ(sent[1].request.body, R"({"secret":"s3cr3t-xyz"})");
    // The secret may appear only in a poll body, never in a URL, a header value or a recorded
    // event.
    for (const auto& s : sent) {
        EXPECT_EQ(s.request.url.find("s3cr3t"), std::string::npos);
        for (const auto& [name, value] : s.request.headers) {
            EXPECT_NE(name, "Authorization");
            EXPECT_EQ(value.find("s3cr3t"), std::string::npos);
        }
    }
    for (const auto& event : events) {
        EXPECT_EQ(event.find("s3cr3t"), std::string::npos) << event;
    }
}

// `answer` queues what the transport will give; `end` is the state the run must finish in.
struct EndCase {
    std::string_view name;
    std::function<void(FakeHttpTransport&)> answer;
    PairingState end;
};

TEST_F(PairingWorker, failed_start_ends_the_run_with_its_message) {
    const auto failed = [](std::string_view m) {
        return PairingState{PairingState::Failed{std::string(m)}};
    };
    // A 401 on start counts as "no code", unlike a 401 on a poll; a 200 missing the pairing fields
    // counts as unreachable.
    const EndCase cases[] = {
        {"no connection", [](auto& t) { t.failWith("timed out"); }, failed(kPairingUnreachable)},
        {"503", [](auto& t) { t.answer(503); }, failed(kPairingUnreachable)},
        {"429", [](auto& t) { t.answer(429); }, failed(kPairingUnreachable)},
        {"undecodable", [](auto& t) { t.answer(200, R"({"code":"a1b2c3"})"); },
         failed(kPairingUnreachable)},
        {"refused", [](auto& t) { t.answer(400, R"({"error":{"code":"BAD"}})"); },
         failed(kPairingNoCode)},
        {"401", [](auto& t) { t.answer(401); }, failed(kPairingNoCode)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.answer(*transport);
        // Calling pairingWorker directly skips beginPairing, so no thread is recorded and the
        // cases share one fixture.
        const std::uint64_t run = pairing.beginRun();
        pairingWorker(context, run);
        EXPECT_EQ(pairing.state(), c.end);
        // No sleep means the run ended on the start answer; zero queued answers means exactly that
        // one request was sent.
        EXPECT_EQ(clock.sleeps, 0);
        EXPECT_EQ(transport->queuedAnswers(), 0u);
    }
    EXPECT_EQ(slot.get(), std::nullopt);
}

TEST_F(PairingWorker, poll_answers_that_end_the_run) {
    const auto failed = [](std::string_view m) {
        return PairingState{PairingState::Failed{std::string(m)}};
    };
    // Only a 410 carrying PAIRING_EXPIRED ends as Expired; any other 410 or a 404 means the code
    // is gone.
    const EndCase cases[] = {
        {"expired", [](auto& t) { t.answer(410, R"({"error":{"code":"PAIRING_EXPIRED"}})"); },
         PairingState{PairingState::Expired{}}},
        {"404", [](auto& t) { t.answer(404); }, failed(kPairingCodeGone)},
        {"other 410", [](auto& t) { t.answer(410, R"({"error":{"code":"USED"}})"); },
         failed(kPairingCodeGone)},
        {"401", [](auto& t) { t.answer(401); }, failed(kPairingPollRefused)},
        {"403", [](auto& t) { t.answer(403); }, failed(kPairingPollRefused)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport->answer(200, kStartAnswer);
        transport->answer(200, R"({"status":"pending"})");
        c.answer(*transport);
        const std::uint64_t run = pairing.beginRun();
        pairingWorker(context, run);
        EXPECT_EQ(pairing.state(), c.end);
        EXPECT_EQ(transport->queuedAnswers(), 0u);
    }
    EXPECT_EQ(slot.get(), std::nullopt);
    EXPECT_FALSE(startAtLogin.load());
}

TEST_F(PairingWorker, transient_polls_mark_the_code_offline_until_one_gets_through) {
    transport->answer(200, kStartAnswer);
    transport->failWith("timed out");
    transport->answer(503);
    transport->answer(200, "<html>proxy error</html>");
    transport->answer(200, R"({"status":"pending"})");
    transport->answer(410, R"({"error":{"code":"PAIRING_EXPIRED"}})");
    pairOnce();

    // A timeout, a 503 and a non-JSON 200 each republish the code marked offline; the next
    // decodable "pending" clears the mark.
    const std::vector<PairingState> expected = {
        {PairingState::Starting{}},
        {shown(false)},
        {shown(true)},
        {shown(true)},
        {shown(true)},
        {shown(false)},
        {PairingState::Expired{}},
    };
    EXPECT_EQ(published, expected);
}

struct CountdownCase {
    std::string_view name;
    std::string_view expiresAt;
    std::string_view answeredAt; // the start answer's Date header
    // A blank Date header leaves the pc clock as the only reference.
    int polls;                   // before the countdown reaches 0
};

// Each case sleeps polls + 1 times, once before each poll and once more when the countdown hits
// zero. For example, "one minute" gives 60 s / 5 s = 12 sleeps, 11 polls and 12 requests counting
// the start. A lifetime that is already past without a Date header, over ten minutes or
// unparseable gets ten minutes: 600 s / 5 s = 120 sleeps and 119 polls.
TEST_F(PairingWorker, countdown_of_the_code_lifetime_ends_the_run_as_expired) {
    const CountdownCase cases[] = {
        {"past by the service clock", "2024-03-01T17:00:00Z", "Fri, 01 Mar 2024 18:00:00 GMT", 0},
        {"one minute by the service clock, pc a day behind", "2024-03-02T18:01:00Z",
         "Sat, 02 Mar 2024 18:00:00 GMT", 11},
        {"past by the pc clock alone honoured for ten", "2024-03-01T17:00:00Z", "", 119},
        {"one minute", "2024-03-01T18:01:00Z", "", 11},
        {"fifteen minutes capped at ten", "2024-03-01T18:15:00Z", "", 119},
        {"unparseable honoured for ten", "later", "", 119},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.time = kStartTime;
        // A fresh transport per case keeps the previous case's responder from answering this
        // case's start.
        transport = std::make_shared<FakeHttpTransport>();
        transport->answer(200,
                          R"({"pairingId":"p","code":"c","secret":"s","expiresAt":")" +
                              std::string(c.expiresAt) + R"("})",
                          std::string(c.answeredAt));
        alwaysPending();
        const std::uint64_t run = pairing.beginRun();
        pairingWorker(context, run);
        EXPECT_EQ(pairing.state(), PairingState{PairingState::Expired{}});
        EXPECT_EQ(transport->sent().size(), static_cast<std::size_t>(c.polls) + 1);
        EXPECT_EQ(clock.time, kStartTime + (c.polls + 1) * std::int64_t{5'000});
    }
}

TEST_F(PairingWorker, approval_for_a_superseded_run_is_dropped) {
    // The user asks for a new code while the old run's poll is on its way; the poll comes back
    // approved.
    transport->answer(200, kStartAnswer);
    // Starting a new run while the old poll is in flight bumps the generation, so the approval
    // that comes back belongs to a superseded run.
    transport->setResponder([this](const HttpRequest&) {
        beginPairing(context);
        return HttpResult(HttpResponse{200, R"({"status":"approved","deviceToken":"dt_old"})"});
    });
    const std::uint64_t oldRun = pairing.beginRun();
    pairingWorker(context, oldRun);

    EXPECT_EQ(pairing.state(), PairingState{PairingState::Starting{}});
    EXPECT_EQ(slot.get(), std::nullopt);
    EXPECT_FALSE(startAtLogin.load());
    // Only the new run's own start shows; the old run stored nothing and woke nobody.
    EXPECT_EQ(events, (std::vector<std::string>{"publish waiting", "publish starting"}));

    // The new run goes on undisturbed.
    transport = std::make_shared<FakeHttpTransport>();
    transport->answer(200, R"({"pairingId":"p-2","code":"zzz999","secret":"s2",)"
                           R"("expiresAt":"2024-03-01T18:20:00Z"})");
    transport->answer(200, R"({"status":"approved","deviceToken":"dt_new"})");
    // The beginPairing inside the responder parked the new run's worker; it now talks to the
    // replacement transport.
    ASSERT_EQ(threads.size(), 1u);
    threads.front()();
    EXPECT_EQ(slot.get(), "dt_new");
    EXPECT_EQ(pairing.state(), PairingState{PairingState::Idle{}});
}

// NTP correcting the PC's clock right after boot, while the code is shown: the code still runs
// its minute out, no sooner and no later.
TEST_F(PairingWorker, a_wall_clock_set_while_a_code_shows_moves_no_countdown) {
    constexpr std::int64_t kHour = 3'600'000;
    // The wall clock jumps an hour either way at the third sleep; the countdown runs on the
    // monotonic clock, so the count of polls stays that of a one-minute code.
    for (const std::int64_t shift : {kHour, -kHour}) {
        SCOPED_TRACE(shift);
        clock.time = kStartTime;
        clock.sleeps = 0;
        clock.duringSleep = [this, shift] {
            if (clock.sleeps == 3)
                clock.time += shift;
        };
        transport = std::make_shared<FakeHttpTransport>();
        transport->answer(200,
                          R"({"pairingId":"p","code":"c","secret":"s",)"
                          R"("expiresAt":"2024-03-01T18:01:00Z"})",
                          "Fri, 01 Mar 2024 18:00:00 GMT");
        alwaysPending();
        pairingWorker(context, pairing.beginRun());
        EXPECT_EQ(pairing.state(), PairingState{PairingState::Expired{}});
        EXPECT_EQ(transport->sent().size(), 12u) << "the start and eleven polls, as unmoved";
    }
}

// The hook starts a new run during the third sleep; the old run checks its generation on waking
// and sends no third poll.
TEST_F(PairingWorker, superseded_run_stops_after_its_sleep_without_polling) {
    transport->answer(200, kStartAnswer);
    alwaysPending();
    clock.duringSleep = [this] {
        if (clock.sleeps == 3) {
            beginPairing(context);
        }
    };
    pairOnce();
    EXPECT_EQ(transport->sent().size(), 3u); // start and two polls
    EXPECT_EQ(pairing.state(), PairingState{PairingState::Starting{}});
    // Generation 1 is pairOnce's run and 2 the one the hook began.
    EXPECT_EQ(pairing.generation(), 2u);
}

TEST_F(PairingWorker, begin_shows_starting_at_once_and_fails_when_no_thread_starts) {
    beginPairing(context);
    EXPECT_EQ(pairing.state(), PairingState{PairingState::Starting{}});
    EXPECT_EQ(events, (std::vector<std::string>{"publish starting"}));
    EXPECT_EQ(pairing.generation(), 1u);
    EXPECT_TRUE(transport->sent().empty()); // the request belongs to the worker's thread

    // startThread now reports failure, so beginPairing turns the run it just numbered into a
    // failure.
    threadsStart = false;
    beginPairing(context);
    EXPECT_EQ(pairing.state(),
              PairingState{PairingState::Failed{std::string(kPairingPollRefused)}});
    EXPECT_EQ(pairing.generation(), 2u);
}

TEST_F(PairingWorker, token_that_cannot_be_stored_still_pairs_for_this_session) {
    InMemoryCredentialStore store;
    store.available = false;
    std::string reported;
    // Routes the token through a credential store that refuses writes; the slot still holds the
    // token, so pairing lasts for this session.
    context.storeToken = [&](const std::string& token) {
        if (const auto stored = storeDeviceToken(store, "https://svc.test", token); !stored)
            reported = stored.error();
    };
    transport->answer(200, kStartAnswer);
    transport->answer(200, R"({"status":"approved","deviceToken":"dt_9"})");
    pairOnce();
    EXPECT_EQ(slot.get(), "dt_9");
    EXPECT_EQ(pairing.state(), PairingState{PairingState::Idle{}});
    EXPECT_EQ(reported, "couldn't store the device token; it lasts until the app quits");
}

TEST_F(PairingWorker, a_whole_run_writes_nothing_to_the_console) {
    // Captures both streams so any logging by a whole run, including a failed poll, shows up.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    transport->answer(200, kStartAnswer);
    transport->failWith("timed out");
    transport->answer(200, R"({"status":"approved","deviceToken":"dt_9"})");
    pairOnce();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PairingStatusName, names_every_variant) {
    EXPECT_EQ(statusName({PairingState::Idle{}}), "idle");
    EXPECT_EQ(statusName({PairingState::Starting{}}), "starting");
    EXPECT_EQ(statusName({PairingState::Waiting{}}), "waiting");
    EXPECT_EQ(statusName({PairingState::Expired{}}), "expired");
    EXPECT_EQ(statusName({PairingState::Failed{"x"}}), "failed");
}

TEST(NamedThread, runs_the_body_on_another_thread) {
    std::promise<std::thread::id> ran;
    ASSERT_TRUE(startNamedThread("pairing", [&] { ran.set_value(std::this_thread::get_id()); }));
    // get() waits for the body to run, then compares the thread it ran on.
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}

} // namespace
} // namespace playtally
