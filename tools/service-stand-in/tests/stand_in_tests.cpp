#include "api/http_date.h"
#include "http_date_format.h"
#include "platform/rfc3339.h"
#include "stand_in_fixture.h"
#include "text/ascii.h"
#include "trickle_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace playtally::standin {
namespace {

using nlohmann::json;

class StandInTest : public ::testing::Test {
protected:
    StandInFixture stand;

    std::unique_ptr<httplib::SSLClient> client() { return clientOf(stand.service().port(), 5); }
    // A client of a server on `port` that trusts the stand-in's certificate.
    std::unique_ptr<httplib::SSLClient> clientOf(int port, time_t readTimeoutSeconds) {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
        c->set_ca_cert_path(stand.caFile().c_str());
        c->enable_server_certificate_verification(true);
        c->set_read_timeout(readTimeoutSeconds);
        return c;
    }
    httplib::Result post(const std::string& path, const json& body, const std::string& token = "") {
        httplib::Headers headers;
        if (!token.empty()) {
            headers.emplace("Authorization", "Bearer " + token);
        }
        return client()->Post(path.c_str(), headers, body.dump(),
                              "application/json; charset=utf-8");
    }
    static json session(const std::string& id, const std::string& appId = "620") {
        return {{"clientSessionId", id},
                {"endedAt", "2024-03-01T19:00:00.000Z"},
                {"startedAt", "2024-03-01T18:00:00.000Z"},
                {"store", "steam"},
                {"storeGameId", appId},
                {"title", "Portal 2"}};
    }
    static json body(const httplib::Result& result) { return json::parse(result->body); }
};

TEST_F(StandInTest, repeated_upload_is_answered_logged_and_counted_once) {
    const std::string token = stand.model().addDevice("Desk");
    const json batch = {{"sessions", {session("a"), session("b", "999999"), session("a")}}};
    for (int round = 0; round < 2; ++round) {
        const auto result = post("/device/sessions", batch, token);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(body(result), (json{{"results",
                                       {{{"clientSessionId", "a"}, {"status", "logged"}},
                                        {{"clientSessionId", "b"}, {"status", "unmatched"}},
                                        {{"clientSessionId", "a"}, {"status", "logged"}}}}}));
    }
    EXPECT_EQ(stand.model().timesLogged("a"), 1u);
    EXPECT_EQ(stand.model().timesReceived("a"), 4u);
    EXPECT_EQ(stand.model().timesLogged("b"), 0u);
}

TEST_F(StandInTest, uploads_are_checked_like_the_service_checks_them) {
    const std::string token = stand.model().addDevice("Desk");
    json backwards = session("c");
    backwards["endedAt"] = "2024-03-01T17:00:00.000Z";
    json badTime = session("d");
    badTime["startedAt"] = "yesterday";
    auto result = post("/device/sessions", {{"sessions", {backwards, badTime}}}, token);
    EXPECT_EQ(body(result)["results"][0]["status"], "invalid");
    EXPECT_EQ(body(result)["results"][1]["status"], "invalid");

    json many = json::array();
    for (int i = 0; i < 51; ++i) {
        many.push_back(session("m" + std::to_string(i)));
    }
    result = post("/device/sessions", {{"sessions", many}}, token);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(body(result)["error"]["code"], "TOO_MANY_SESSIONS");
}

TEST_F(StandInTest, pairing_goes_from_code_to_token_once) {
    auto started = post("/devices/pair/start", {{"deviceName", "Living Room PC"}});
    ASSERT_EQ(started->status, 200);
    const json pairing = body(started);
    const std::string collect =
        "/devices/pair/" + pairing["pairingId"].get<std::string>() + "/collect";
    const json secret = {{"secret", pairing["secret"]}};
    EXPECT_EQ(pairing["code"].get<std::string>().size(), 6u);
    EXPECT_TRUE(pairing["expiresAt"].get<std::string>().ends_with("Z"));

    EXPECT_EQ(body(post(collect, secret)), (json{{"status", "pending"}}));
    EXPECT_EQ(post(collect, {{"secret", "guess"}})->status, 403);
    EXPECT_EQ(post("/devices/pair/nosuch/collect", secret)->status, 404);

    std::string typed = pairing["code"].get<std::string>();
    typed.insert(3, "-");
    const auto token = stand.model().approvePairing(asciiLowered(typed));
    ASSERT_TRUE(token);
    EXPECT_EQ(body(post(collect, secret)), (json{{"status", "approved"}, {"deviceToken", *token}}));
    const auto again = post(collect, secret);
    EXPECT_EQ(again->status, 410);
    EXPECT_EQ(body(again)["error"]["code"], "PAIRING_USED");
    EXPECT_EQ(stand.model().devices().at(0).name, "Living Room PC");
}

TEST_F(StandInTest, expired_code_answers_410_pairing_expired_and_cant_be_approved) {
    const json pairing = body(post("/devices/pair/start", {{"deviceName", "PC"}}));
    ASSERT_TRUE(stand.model().expirePairing(pairing["code"].get<std::string>()));
    EXPECT_FALSE(stand.model().approvePairing(pairing["code"].get<std::string>()));
    const auto result =
        post("/devices/pair/" + pairing["pairingId"].get<std::string>() + "/collect",
             {{"secret", pairing["secret"]}});
    EXPECT_EQ(result->status, 410);
    EXPECT_EQ(body(result)["error"]["code"], "PAIRING_EXPIRED");
}

TEST(FormatHttpDate, writes_the_imf_fixdate_with_the_second_truncated) {
    using std::chrono::milliseconds;
    const struct {
        std::int64_t millis;
        const char* expected;
    } cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777999, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
        {1709251199999, "Thu, 29 Feb 2024 23:59:59 GMT"},
        {946684800000, "Sat, 01 Jan 2000 00:00:00 GMT"},
        {1765612800000, "Sat, 13 Dec 2025 08:00:00 GMT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatHttpDate(std::chrono::system_clock::time_point(milliseconds(c.millis))),
                  c.expected)
            << c.millis;
    }
}

TEST_F(StandInTest, every_answer_is_dated_by_the_service_clock_which_can_be_set_off) {
    using namespace std::chrono;
    constexpr std::int64_t kHour = 3'600'000;
    for (const std::int64_t offset : {kHour, -kHour, 24 * kHour, -24 * kHour}) {
        SCOPED_TRACE(offset);
        ASSERT_EQ(post("/_control/clock", {{"offsetMs", offset}})->status, 200);
        const auto start = post("/devices/pair/start", {{"deviceName", "PC"}});
        const auto date = parseHttpDate(start->get_header_value("Date"));
        ASSERT_TRUE(date) << start->get_header_value("Date");
        const std::int64_t here =
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        // The service's clock, not this machine's, dates the answer and times the code: both lie
        // far nearer the offset than the hour that tells the cases apart.
        EXPECT_LT(std::abs(*date - (here + offset)), kHour / 2);
        const auto expires = parseRfc3339(body(start)["expiresAt"].get<std::string>());
        ASSERT_TRUE(expires);
        EXPECT_LT(std::abs(*expires - 600'000 - *date), kHour / 2);
        // Refusals, unknown addresses and injected faults are dated too.
        stand.service().injectFaults(Endpoint::search, Fault::answer(503));
        for (const auto& other : {post("/devices/pair/nope/collect", {{"secret", "s"}}),
                                  client()->Get("/no/such"), client()->Get("/games/search?q=x")}) {
            ASSERT_TRUE(other);
            EXPECT_TRUE(parseHttpDate(other->get_header_value("Date"))) << other->status;
        }
    }
    for (const json& bad : {json::object(), json{{"offsetMs", "1h"}}, json{{"offsetMs", 1.5}}}) {
        EXPECT_EQ(post("/_control/clock", bad)->status, 400) << bad;
    }
}

TEST_F(StandInTest, device_calls_need_a_live_token) {
    const std::string token = stand.model().addDevice("Desk");
    EXPECT_EQ(client()->Get("/device/known-games", {{"Authorization", "Bearer " + token}})->status,
              200);
    stand.model().revokeTokens(token);
    for (const std::string& auth : {"Bearer " + token, std::string("Bearer "), std::string("")}) {
        const auto result = client()->Get("/device/known-games", {{"Authorization", auth}});
        EXPECT_EQ(result->status, 401);
        EXPECT_EQ(body(result)["error"]["code"], "UNAUTHORIZED");
    }
    EXPECT_EQ(post("/device/heartbeat", {{"running", json::array()}}, token)->status, 401);
}

TEST_F(StandInTest, heartbeat_says_whether_the_first_game_is_tracked) {
    const std::string token = stand.model().addDevice("Desk");
    const auto game = [](const std::string& store, const std::string& id) {
        return json{{"startedAt", "2024-03-01T18:00:00.000Z"},
                    {"store", store},
                    {"storeGameId", id},
                    {"title", "T"}};
    };
    EXPECT_EQ(body(post("/device/heartbeat",
                        {{"running", {game("steam", "620"), game("epic", "x")}}}, token)),
              (json{{"tracked", true}}));
    EXPECT_EQ(body(post("/device/heartbeat",
                        {{"running", {game("epic", "x"), game("steam", "620")}}}, token)),
              (json{{"tracked", false}}));
    EXPECT_EQ(body(post("/device/heartbeat", {{"running", {game("pc", "900001")}}}, token)),
              (json{{"tracked", true}}));
    EXPECT_EQ(post("/device/heartbeat", {{"running", {game("itch", "1")}}}, token)->status, 400);
}

TEST_F(StandInTest, search_answers_catalogue_hits_with_ids_years_and_covers) {
    auto result = client()->Get("/games/search?limit=12&q=Pok%C3%A9mon");
    EXPECT_EQ(
        body(result),
        (json{{"games", {{{"igdbId", 1561}, {"title", "Pok\u00e9mon Red"}, {"year", 1996}}}}}));
    result = client()->Get("/games/search?limit=1&q=portal");
    ASSERT_EQ(body(result)["games"].size(), 1u);
    EXPECT_EQ(body(result)["games"][0]["igdbId"], 72);
    EXPECT_TRUE(body(result)["games"][0]["coverUrl"].get<std::string>().starts_with(
        "https://images.igdb.com/"));
    EXPECT_EQ(client()->Get("/games/search?limit=0&q=portal")->status, 400);
}

TEST_F(StandInTest, injected_faults_act_in_order_then_normal_answers_return) {
    stand.service().injectFaults(Endpoint::search,
                                 Fault::answer(503, "<html>busy</html>", "text/html"), 2);
    stand.service().injectFaults(Endpoint::search, Fault::dropConnection());
    stand.service().injectFaults(Endpoint::search, Fault::truncateAnswer());
    for (int i = 0; i < 2; ++i) {
        const auto result = client()->Get("/games/search?q=halo");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 503);
        EXPECT_EQ(result->body, "<html>busy</html>");
    }
    EXPECT_FALSE(client()->Get("/games/search?q=halo"));
    EXPECT_FALSE(client()->Get("/games/search?q=halo"));
    EXPECT_EQ(client()->Get("/games/search?q=halo")->status, 200);
}

TEST_F(StandInTest, fault_after_handling_loses_the_answer_but_keeps_the_work) {
    const std::string token = stand.model().addDevice("Desk");
    stand.service().injectFaults(Endpoint::sessions, Fault::answer(500).after());
    EXPECT_EQ(post("/device/sessions", {{"sessions", {session("z")}}}, token)->status, 500);
    EXPECT_EQ(stand.model().timesLogged("z"), 1u);
}

TEST_F(StandInTest, stall_is_cut_short_when_the_stand_in_stops) {
    auto other = std::make_unique<StandInFixture>();
    other->service().injectFaults(Endpoint::search, Fault::stallFor(std::chrono::minutes(5)));
    httplib::SSLClient c("127.0.0.1", other->service().port());
    c.enable_server_certificate_verification(false); // only the timing matters here
    c.set_read_timeout(1);
    EXPECT_FALSE(c.Get("/games/search?q=x")); // gives up after a second; the stall goes on
    const auto before = std::chrono::steady_clock::now();
    other.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST_F(StandInTest, requests_are_recorded_as_received_and_controls_are_not) {
    const std::string token = stand.model().addDevice("Desk");
    client()->Get("/games/search?limit=12&q=Halo%203", {{"User-Agent", "PlaytallyDesktop/0.1.0"}});
    post("/device/heartbeat", {{"running", json::array()}}, token);
    client()->Get("/_control/requests");
    client()->Get("/no/such/thing");
    const auto requests = stand.service().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/games/search?limit=12&q=Halo%203");
    EXPECT_EQ(requests[0].header("user-agent"), "PlaytallyDesktop/0.1.0");
    EXPECT_EQ(requests[1].body, R"({"running":[]})");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(requests[2].target, "/no/such/thing");
}

TEST_F(StandInTest, control_interface_works_over_http) {
    const json pairing = body(post("/devices/pair/start", {{"deviceName", "PC"}}));
    auto result = post("/_control/approve", {{"code", pairing["code"]}});
    ASSERT_EQ(result->status, 200);
    const std::string token = body(result)["deviceToken"];
    EXPECT_EQ(post("/_control/approve", {{"code", "NOPE00"}})->status, 404);

    EXPECT_EQ(post("/_control/faults", {{"endpoint", "known-games"},
                                        {"count", 1},
                                        {"kind", "status"},
                                        {"status", 200},
                                        {"body", R"({"games":[]})"}})
                  ->status,
              200);
    EXPECT_EQ(client()->Get("/device/known-games", {{"Authorization", "Bearer " + token}})->body,
              R"({"games":[]})");
    EXPECT_EQ(post("/_control/faults", {{"endpoint", "nowhere"}})->status, 400);

    EXPECT_EQ(body(post("/_control/revoke", {{"deviceToken", token}})), (json{{"revoked", 1}}));
    const json recorded = body(client()->Get("/_control/requests"));
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1]["target"], "/device/known-games");
    EXPECT_EQ(body(client()->Get("/_control/devices"))[0]["revoked"], true);
}

TEST_F(StandInTest, page_takes_a_code_and_escapes_what_devices_send) {
    const json pairing =
        body(post("/devices/pair/start", {{"deviceName", "<script>alert(1)</script>"}}));
    const auto result = client()->Post("/pair", "code=" + pairing["code"].get<std::string>(),
                                       "application/x-www-form-urlencoded");
    ASSERT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("Connected."), std::string::npos);
    EXPECT_NE(result->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(result->body.find("<script>"), std::string::npos);
    EXPECT_NE(client()
                  ->Post("/pair", "code=ZZZZZZ", "application/x-www-form-urlencoded")
                  ->body.find("isn&#39;t valid"),
              std::string::npos);
}

// The trickling peer's slow service, which shares the stand-in's certificate: well, but slow to
// take sessions.
class SlowServiceTest : public StandInTest {
protected:
    // Waits a second for an answer, which a held upload outlasts.
    std::unique_ptr<httplib::SSLClient> slowClient(TrickleServer& server) {
        return clientOf(server.ports().at("slow-service"), 1);
    }
    std::filesystem::path certs() const {
        return std::filesystem::path(stand.caFile()).parent_path();
    }
    static constexpr const char* kUpload =
        R"({"sessions":[{"clientSessionId":"a"},{"clientSessionId":"b"},{"clientSessionId":"a"}]})";
    const httplib::Headers kToken{{"Authorization", "Bearer dt_slow"}};
};

TEST_F(SlowServiceTest, an_upload_is_held_for_its_delay_then_every_session_logged) {
    struct DelayCase {
        const char* name;
        std::chrono::milliseconds delay;
        bool answered; // within the client's one second
    };
    const DelayCase cases[] = {{"no delay", std::chrono::milliseconds(0), true},
                               {"longer than the client waits", std::chrono::minutes(1), false}};
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        TrickleServer server(certs(), c.delay);
        ASSERT_TRUE(server.start());
        const auto result = slowClient(server)->Post("/device/sessions", kToken, kUpload,
                                                     "application/json; charset=utf-8");
        EXPECT_EQ(server.uploadsReceived(), 1u);
        if (!c.answered) {
            EXPECT_FALSE(result) << "held, not answered";
            EXPECT_EQ(server.uploadsAnswered(), 0u);
            EXPECT_EQ(server.sessionsLogged(), 0u);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(body(result), (json{{"results",
                                       {{{"clientSessionId", "a"}, {"status", "logged"}},
                                        {{"clientSessionId", "b"}, {"status", "logged"}},
                                        {{"clientSessionId", "a"}, {"status", "logged"}}}}}));
        EXPECT_EQ(server.uploadsAnswered(), 1u);
        EXPECT_EQ(server.sessionsLogged(), 2u);
    }
}

TEST_F(SlowServiceTest, answers_the_other_calls_at_once_and_refuses_what_the_service_refuses) {
    TrickleServer server(certs(), std::chrono::minutes(1));
    ASSERT_TRUE(server.start());
    struct CallCase {
        const char* method;
        const char* path;
        std::string body;
        bool withToken;
        int status;
        std::string answer;
    };
    const CallCase cases[] = {
        {"POST", "/device/heartbeat", R"({"running":[]})", true, 200, R"({"tracked":true})"},
        {"GET", "/device/known-games", "", true, 200, R"({"version":1,"games":[]})"},
        {"POST", "/device/heartbeat", R"({"running":[]})", false, 401, ""},
        {"POST", "/device/sessions", kUpload, false, 401, ""},
        {"POST", "/device/sessions", R"({"sessions":[{"clientSessionId":7}]})", true, 400, ""},
        {"POST", "/device/sessions", "not json", true, 400, ""},
        // A good upload padded past the 1 MiB a body may claim.
        {"POST", "/device/sessions", std::string(kUpload) + std::string(1 << 20, ' '), true, 400,
         ""},
        {"GET", "/games/search?q=Hades", "", true, 404, ""},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
        const httplib::Headers headers = c.withToken ? kToken : httplib::Headers{};
        const auto client = slowClient(server);
        const auto result = std::string(c.method) == "GET"
                                ? client->Get(c.path, headers)
                                : client->Post(c.path, headers, c.body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body, c.answer);
    }
    EXPECT_EQ(server.uploadsReceived(), 0u);
}

} // namespace
} // namespace playtally::standin
