// Pairing runs against the service stand-in over HTTPS, through this platform's transport
// (libcurl natively, WinHTTP under Wine), with a clock that never waits. The stand-in plays the
// user too: it approves or expires a code as the Playtally app would.

#include "api/device_endpoints.h"
#include "app/pairing_worker.h"
#include "pairing_test_support.h"
#include "platform/wall_clock.h"
#include "service_under_test.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace playtally {
namespace {

using nlohmann::json;
using test_support::newTrustingTransport;
using test_support::serviceUnderTest;

// What a person does in the Playtally app, through the stand-in's control interface.
json inTheApp(const std::string& action, const std::string& code) {
    const HttpRequest request{"POST",
                              serviceUnderTest().baseUrl + "/_control/" + action,
                              {{"Content-Type", "application/json"}},
                              json{{"code", code}}.dump()};
    const HttpResult answer = newTrustingTransport()->send(request, kRequestTimeLimit);
    EXPECT_TRUE(answer && answer->status == 200) << action << " " << code;
    return answer ? json::parse(answer->body, nullptr, false) : json();
}

class PairingOverHttps : public ::testing::Test, protected RecordingApp {
protected:
    PairingOverHttps()
        : RecordingApp([] {
              return ServiceClient(serviceUnderTest().baseUrl, std::nullopt,
                                   newTrustingTransport());
          }) {
        control.reset();
        names.variables["COMPUTERNAME"] = " Stand-in \t PC ";
    }

    // The code shown now, as received.
    std::string shownCode() const {
        const auto state = pairing.state();
        const auto* waiting = std::get_if<PairingState::Waiting>(&state.kind);
        return waiting != nullptr ? waiting->code : "";
    }

    void run() { pairingWorker(context, pairing.beginRun()); }

    // The user enters the shown code in the app while the run sleeps before its second poll;
    // `token` gets the device token the service made for that approval.
    void approveBeforeSecondPoll(std::string& token) {
        clock.duringSleep = [this, &token] {
            if (clock.sleeps == 2) {
                token = inTheApp("approve", shownCode()).value("deviceToken", "");
            }
        };
    }

    test_support::StandInControl control;
};

TEST_F(PairingOverHttps, code_entered_in_the_app_pairs_this_pc_with_a_working_token) {
    std::string approvedToken;
    approveBeforeSecondPoll(approvedToken);
    run();

    ASSERT_FALSE(approvedToken.empty());
    EXPECT_EQ(slot.get(), approvedToken);
    EXPECT_EQ(stored, std::vector<std::string>{approvedToken});
    EXPECT_EQ(pairing.state(), PairingState{PairingState::Idle{}});
    EXPECT_TRUE(startAtLogin.load());
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.starts_with("wake"); }),
              1);
    // The token is one the service accepts for device calls.
    const ServiceClient device(serviceUnderTest().baseUrl, approvedToken, newTrustingTransport());
    EXPECT_TRUE(sendHeartbeat(device, {}).has_value());

    const json requests = control.requests();
    ASSERT_EQ(requests.size(), 4u); // start, pending poll, approved poll, heartbeat
    EXPECT_EQ(requests[0]["target"], "/devices/pair/start");
    EXPECT_EQ(requests[0]["body"], R"({"deviceName":"Stand-in PC"})");
    const std::string secretBody = requests[1]["body"];
    ASSERT_TRUE(secretBody.starts_with(R"({"secret":")")) << secretBody;
    const std::string secret = secretBody.substr(11, secretBody.size() - 13);
    for (int poll : {1, 2}) {
        EXPECT_EQ(requests[poll]["method"], "POST");
        EXPECT_TRUE(requests[poll]["target"].get<std::string>().starts_with("/devices/pair/"));
        EXPECT_EQ(requests[poll]["body"], secretBody);
    }
    // Neither the pairing calls carry a token, nor does the secret travel anywhere but the body.
    for (int call : {0, 1, 2}) {
        EXPECT_EQ(requests[call]["target"].get<std::string>().find(secret), std::string::npos);
        for (const json& header : requests[call]["headers"]) {
            EXPECT_NE(header[0].get<std::string>(), "Authorization");
            EXPECT_NE(header[0].get<std::string>(), "authorization");
            EXPECT_EQ(header[1].get<std::string>().find(secret), std::string::npos);
        }
    }
    for (const auto& state : published) {
        std::ostringstream shown;
        PrintTo(state, &shown);
        EXPECT_EQ(shown.str().find(secret), std::string::npos);
    }
}

TEST_F(PairingOverHttps, polls_that_fail_on_the_way_mark_the_code_offline_until_one_arrives) {
    // (A dropped connection is left out: the transport may retry it on a fresh one by itself.)
    control.faultSequence("pair-collect", json::array({{{"kind", "status"}, {"status", 503}},
                                                       {{"kind", "truncate"}},
                                                       {{"kind", "status"}, {"status", 429}}}));
    clock.duringSleep = [&] {
        if (clock.sleeps == 5) {
            inTheApp("expire", shownCode());
        }
    };
    run();

    ASSERT_EQ(published.size(), 6u);
    std::vector<bool> offline;
    for (std::size_t i = 0; i + 1 < published.size(); ++i) {
        const auto* waiting = std::get_if<PairingState::Waiting>(&published[i].kind);
        ASSERT_NE(waiting, nullptr) << i;
        offline.push_back(waiting->offline);
    }
    EXPECT_EQ(offline, (std::vector<bool>{false, true, true, true, false}));
    EXPECT_EQ(published.back(), PairingState{PairingState::Expired{}});
    EXPECT_EQ(slot.get(), std::nullopt);
}

struct ClockCase {
    const char* name;
    std::chrono::milliseconds serviceAhead; // how far the service's clock runs ahead of the PC's
    std::chrono::milliseconds codeLifetime; // as the service hands codes out
};

TEST_F(PairingOverHttps, countdown_follows_the_service_clock_however_far_off_the_pc_clock_is) {
    using namespace std::chrono;
    const ClockCase cases[] = {
        {"pc an hour slow", hours(1), minutes(10)},
        {"pc an hour fast", -hours(1), minutes(10)},
        {"pc a day slow", hours(24), minutes(10)},
        {"pc a day fast", -hours(24), minutes(10)},
        {"pc an hour slow, short code", hours(1), minutes(5)},
        {"pc an hour fast, short code", -hours(1), minutes(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        control.setClockOffset(c.serviceAhead);
        control.setPairingLifetime(c.codeLifetime);
        published.clear();
        clock.time = wallClockMillis(); // the PC's clock is this machine's
        clock.sleeps = 0;
        std::string approvedToken;
        approveBeforeSecondPoll(approvedToken);
        run();

        ASSERT_FALSE(published.empty());
        const auto* shown = std::get_if<PairingState::Waiting>(&published.front().kind);
        ASSERT_NE(shown, nullptr);
        // Near the whole lifetime: the service dated its answer a moment after it set the expiry.
        const std::int64_t lifetime = duration_cast<seconds>(c.codeLifetime).count();
        EXPECT_LE(shown->lifetimeSeconds, lifetime);
        EXPECT_GE(shown->lifetimeSeconds, lifetime - 60);
        EXPECT_FALSE(approvedToken.empty());
        EXPECT_EQ(slot.get(), approvedToken);
        EXPECT_EQ(pairing.state(), PairingState{PairingState::Idle{}});
    }
    control.reset();
}

struct FaultCase {
    const char* name;
    const char* endpoint;
    json fault;
    std::string_view message;
};

TEST_F(PairingOverHttps, refusals_and_outages_end_the_run_with_their_message) {
    const FaultCase cases[] = {
        {"start refused", "pair-start", {{"status", 400}}, kPairingNoCode},
        {"start unreachable", "pair-start", {{"kind", "drop"}}, kPairingUnreachable},
        {"start overloaded", "pair-start", {{"status", 503}}, kPairingUnreachable},
        {"start html",
         "pair-start",
         {{"status", 200}, {"body", "<html></html>"}},
         kPairingUnreachable},
        {"code unknown", "pair-collect", {{"status", 404}}, kPairingCodeGone},
        {"code used",
         "pair-collect",
         {{"status", 410}, {"body", R"({"error":{"code":"PAIRING_USED"}})"}},
         kPairingCodeGone},
        {"poll unauthorized", "pair-collect", {{"status", 401}}, kPairingPollRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        control.fault(c.endpoint, c.fault);
        run();
        EXPECT_EQ(pairing.state(), PairingState{PairingState::Failed{std::string(c.message)}});
    }
    EXPECT_EQ(slot.get(), std::nullopt);
}

TEST_F(PairingOverHttps, replaced_run_stops_polling_and_keeps_no_approval) {
    clock.duringSleep = [&] {
        if (clock.sleeps == 1) {
            inTheApp("approve", shownCode());
            pairing.beginRun(); // "Get a new code" while the approved poll is due
        }
    };
    run();
    EXPECT_EQ(slot.get(), std::nullopt);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(pairing.state(), PairingState{PairingState::Starting{}});
    EXPECT_EQ(control.requests().size(), 1u); // the old run polled no more
}

} // namespace
} // namespace playtally
