#include "api/fake_http_transport.h"
#include "pairing/pairing_requests.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

constexpr std::string_view kBase = "https://svc.test";

class PairingRequests : public testing::Test {
protected:
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    ServiceClient client{std::string(kBase), std::nullopt, transport};

    const HttpRequest& sent() const { return transport->sent().back().request; }

    bool sentHeader(std::string_view name) const {
        for (const auto& [key, value] : sent().headers) {
            if (key == name) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(PairingRequests, start_posts_the_device_name_without_authorization) {
    transport->answer(200,
                      R"({"pairingId":"p1","code":"a1b2c3","secret":"s3cr3t",)"
                      R"("expiresAt":"2024-03-01T18:10:00Z","extra":[1]})",
                      "Fri, 01 Mar 2024 18:00:00 GMT");
    const auto start = requestPairingCode(client, "Den PC \"2\"");
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(*start, (PairStart{"p1", "a1b2c3", "s3cr3t", "2024-03-01T18:10:00Z",
                                 "Fri, 01 Mar 2024 18:00:00 GMT"}));
    EXPECT_EQ(sent().method, "POST");
    EXPECT_EQ(sent().url, "https://svc.test/devices/pair/start");
    EXPECT_EQ(sent().body, R"({"deviceName":"Den PC \"2\""})");
    EXPECT_FALSE(sentHeader("Authorization"));
}

TEST_F(PairingRequests, start_answer_missing_or_mistyped_keys_is_transient) {
    const char* bodies[] = {
        R"({"pairingId":"p1","code":"c","secret":"s"})",
        R"({"pairingId":7,"code":"c","secret":"s","expiresAt":"x"})",
        R"({"pairingId":"p1","code":"c","secret":null,"expiresAt":"x"})",
        R"({"pairingId":"p1","pairingId":"p2","code":"c","secret":"s","expiresAt":"x"})",
        "<html>busy</html>",
    };
    for (const char* body : bodies) {
        transport->answer(200, body);
        EXPECT_EQ(requestPairingCode(client, "pc"),
                  std::unexpected(ServiceError{ServiceError::Transient{"unexpected response"}}))
            << body;
    }
}

TEST_F(PairingRequests, start_refusals_and_outages_keep_their_kind) {
    transport->answer(401);
    EXPECT_EQ(requestPairingCode(client, "pc"),
              std::unexpected(ServiceError{ServiceError::Rejected{401, std::nullopt}}));
    transport->answer(429);
    EXPECT_EQ(requestPairingCode(client, "pc"),
              std::unexpected(ServiceError{ServiceError::Transient{"HTTP 429"}}));
    transport->failWith("connection refused");
    EXPECT_EQ(requestPairingCode(client, "pc"),
              std::unexpected(ServiceError{ServiceError::Transient{"connection refused"}}));
}

struct CollectCase {
    std::string_view name;
    int status;
    std::string_view body;
    ServiceResult<CollectOutcome> outcome;
};

TEST_F(PairingRequests, collect_answers_sort_into_outcomes) {
    using O = CollectOutcome;
    const auto err = [](auto kind) { return std::unexpected(ServiceError{kind}); };
    const CollectCase cases[] = {
        {"approved", 200, R"({"status":"approved","deviceToken":"dt_1"})", O{O::Approved{"dt_1"}}},
        {"approved without token", 200, R"({"status":"approved"})", O{O::Pending{}}},
        {"approved with null token", 200, R"({"status":"approved","deviceToken":null})",
         O{O::Pending{}}},
        {"approved with empty token", 200, R"({"status":"approved","deviceToken":""})",
         O{O::Pending{}}},
        {"approved with blank token", 200,
         "{\"status\":\"approved\",\"deviceToken\":\" \\t\\u00a0\"}", O{O::Pending{}}},
        {"approved with a token padded by spaces", 200,
         R"({"status":"approved","deviceToken":" dt_2 "})", O{O::Approved{" dt_2 "}}},
        {"pending", 200, R"({"status":"pending"})", O{O::Pending{}}},
        {"other status text", 200, R"({"status":"Approved","deviceToken":"dt_1"})",
         O{O::Pending{}}},
        {"status missing", 200, R"({"deviceToken":"dt_1"})",
         err(ServiceError::Transient{"unexpected response"})},
        {"token not a string", 200, R"({"status":"approved","deviceToken":5})",
         err(ServiceError::Transient{"unexpected response"})},
        {"expired", 410, R"({"error":{"code":"PAIRING_EXPIRED"}})", O{O::CodeExpired{}}},
        {"410 other code", 410, R"({"error":{"code":"PAIRING_USED"}})", O{O::Gone{}}},
        {"410 bare string", 410, R"({"error":"PAIRING_EXPIRED"})", O{O::Gone{}}},
        {"410 empty", 410, "", O{O::Gone{}}},
        {"404", 404, R"({"error":{"code":"PAIRING_EXPIRED"}})", O{O::Gone{}}},
        {"401 is a refusal", 401, "", err(ServiceError::Rejected{401, std::nullopt})},
        {"403", 403, R"({"error":{"code":"BAD_SECRET"}})",
         err(ServiceError::Rejected{403, "BAD_SECRET"})},
        {"503", 503, "", err(ServiceError::Transient{"HTTP 503"})},
        {"408", 408, "", err(ServiceError::Transient{"HTTP 408"})},
    };
    for (const auto& c : cases) {
        transport->answer(c.status, std::string(c.body));
        EXPECT_EQ(collectPairing(client, "p1", "s3cr3t"), c.outcome) << c.name;
    }
}

TEST_F(PairingRequests, collect_sends_the_secret_only_in_the_body) {
    transport->answer(200, R"({"status":"pending"})");
    ASSERT_TRUE(collectPairing(client, "p_1-a.B~", "s3cr3t"));
    EXPECT_EQ(sent().method, "POST");
    EXPECT_EQ(sent().url, "https://svc.test/devices/pair/p_1-a.B~/collect");
    EXPECT_EQ(sent().body, R"({"secret":"s3cr3t"})");
    EXPECT_FALSE(sentHeader("Authorization"));
    for (const auto& [key, value] : sent().headers) {
        EXPECT_EQ(value.find("s3cr3t"), std::string::npos) << key;
    }
}

// The id comes from the service; whatever it holds, the poll stays on its own endpoint.
TEST_F(PairingRequests, collect_address_keeps_a_hostile_id_inside_one_segment) {
    const struct {
        std::string_view id;
        std::string_view address;
    } cases[] = {
        {"../../device/sessions",
         "https://svc.test/devices/pair/..%2F..%2Fdevice%2Fsessions/collect"},
        {"x?admin=1#", "https://svc.test/devices/pair/x%3Fadmin%3D1%23/collect"},
        {"..", "https://svc.test/devices/pair/%2E%2E/collect"},
        {".", "https://svc.test/devices/pair/%2E/collect"},
        {"...", "https://svc.test/devices/pair/.../collect"},
        {"a b%2F\xC3\xA9", "https://svc.test/devices/pair/a%20b%252F%C3%A9/collect"},
        {"@evil.test", "https://svc.test/devices/pair/%40evil.test/collect"},
    };
    for (const auto& c : cases) {
        transport->answer(200, R"({"status":"pending"})");
        (void)collectPairing(client, c.id, "s");
        EXPECT_EQ(sent().url, c.address) << c.id;
    }
}

} // namespace
} // namespace playtally
