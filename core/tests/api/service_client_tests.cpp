/*
 * Checks the service client's pure helpers and its call path with table-driven cases. The helpers
 * are resolveBaseUrl, which normalises a configured address; classifyAnswer, which maps a
 * transport outcome and call kind to success or one ServiceError kind; and errorCodeOf, which
 * extracts a string error code. The ServiceClientCall fixture then drives ServiceClient::call
 * through a FakeHttpTransport that records every request, so tests can inspect the method, URL,
 * headers, body and time limit. Failures that must be caught before anything is sent are checked
 * by asserting that the fake recorded nothing.
 */
#include "api/fake_http_transport.h"
#include "api/service_client.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace playtally {
namespace {

using Unauthorized = ServiceError::Unauthorized;
using Rejected = ServiceError::Rejected;
using Transient = ServiceError::Transient;

TEST(BaseUrl, configured_values_are_trimmed_and_only_https_is_taken) {
    const struct {
        const char* configured;
        std::string expected;
    } cases[] = {
        {"", std::string(kDefaultBaseUrl)},
        {"  https://api.example.test//  ", "https://api.example.test"},
        {"https://api.example.test:8443/v1/", "https://api.example.test:8443/v1"},
        {"http://api.example.test", std::string(kDefaultBaseUrl)},
        {"HTTPS://api.example.test", std::string(kDefaultBaseUrl)},
        {"ftp://api.example.test", std::string(kDefaultBaseUrl)},
        {"https:///", std::string(kDefaultBaseUrl)},
        {"\u00a0https://api.example.test\u3000", "https://api.example.test"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the configured string, since the loop alone gives no hint which
        // row failed.
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(resolveBaseUrl(c.configured), c.expected);
    }
}

// The table fixes every classification. No answer is Transient carrying the transport's message. A
// 2xx is success only when the body parses as JSON without duplicate keys, whatever the exact
// status (201 and 204 included). A 401 is Unauthorized for device calls but a plain Rejected for
// anonymous ones. 408, 429 and 500 to 599 are Transient "HTTP n" whatever the body says. Every
// other status, including 100, 302 and 600, is Rejected with the error code when one is readable.
TEST(ClassifyAnswer, sorts_every_outcome_into_success_or_one_failure_kind) {
    const std::string expiredBody = R"({"error":{"code":"PAIRING_EXPIRED","message":"gone"}})";
    const struct {
        const char* name;
        HttpResult outcome;
        CallKind kind;
        std::optional<ServiceError> expected; // nothing: success
    } cases[] = {
        {"no answer", std::unexpected(TransportFailure{"connection refused"}), CallKind::device,
         ServiceError{Transient{"connection refused"}}},
        {"2xx JSON", HttpResponse{200, R"({"ok":true})"}, CallKind::device, std::nullopt},
        {"2xx other than 200", HttpResponse{201, "[]"}, CallKind::anonymous, std::nullopt},
        {"2xx HTML", HttpResponse{200, "<html><body>hi</body></html>"}, CallKind::device,
         ServiceError{Transient{"unexpected response"}}},
        {"2xx empty", HttpResponse{204, ""}, CallKind::anonymous,
         ServiceError{Transient{"unexpected response"}}},
        {"2xx duplicate key", HttpResponse{200, R"({"a":1,"a":2})"}, CallKind::device,
         ServiceError{Transient{"unexpected response"}}},
        {"401 device", HttpResponse{401, expiredBody}, CallKind::device,
         ServiceError{Unauthorized{}}},
        {"401 anonymous", HttpResponse{401, ""}, CallKind::anonymous,
         ServiceError{Rejected{401, std::nullopt}}},
        {"408", HttpResponse{408, ""}, CallKind::anonymous, ServiceError{Transient{"HTTP 408"}}},
        {"429", HttpResponse{429, expiredBody}, CallKind::device,
         ServiceError{Transient{"HTTP 429"}}},
        {"500", HttpResponse{500, ""}, CallKind::device, ServiceError{Transient{"HTTP 500"}}},
        {"503 with error body", HttpResponse{503, expiredBody}, CallKind::anonymous,
         ServiceError{Transient{"HTTP 503"}}},
        {"599", HttpResponse{599, ""}, CallKind::device, ServiceError{Transient{"HTTP 599"}}},
        {"600", HttpResponse{600, ""}, CallKind::device, ServiceError{Rejected{600, std::nullopt}}},
        {"410 with code", HttpResponse{410, expiredBody}, CallKind::anonymous,
         ServiceError{Rejected{410, "PAIRING_EXPIRED"}}},
        {"410 with bare string error", HttpResponse{410, R"({"error":"PAIRING_EXPIRED"})"},
         CallKind::anonymous, ServiceError{Rejected{410, std::nullopt}}},
        {"400 empty body", HttpResponse{400, ""}, CallKind::device,
         ServiceError{Rejected{400, std::nullopt}}},
        {"404 numeric code", HttpResponse{404, R"({"error":{"code":5}})"}, CallKind::device,
         ServiceError{Rejected{404, std::nullopt}}},
        {"403 code twice", HttpResponse{403, R"({"error":{"code":"A","code":"B"}})"},
         CallKind::device, ServiceError{Rejected{403, std::nullopt}}},
        {"302", HttpResponse{302, ""}, CallKind::device, ServiceError{Rejected{302, std::nullopt}}},
        {"100", HttpResponse{100, ""}, CallKind::device, ServiceError{Rejected{100, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On failure the whole ServiceError is compared, so both the variant kind and its fields
        // (status, code or message) must match.
        const auto result = classifyAnswer(c.outcome, c.kind);
        if (c.expected) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            // A success row only checks that a value came back, not what was parsed from the body.
            EXPECT_TRUE(result.has_value());
        }
    }
}

// A code is returned only when the whole body is one JSON object whose "error" member is an object
// holding a string "code", and an empty string still counts. A null or non-string code, an "error"
// array, a top-level "code", a top-level array, trailing text and an empty body all give nothing.
TEST(ErrorCode, is_read_only_from_a_string_code_inside_an_error_object) {
    const struct {
        const char* body;
        std::optional<std::string> expected;
    } cases[] = {
        {R"({"error":{"code":"PAIRING_EXPIRED"}})", "PAIRING_EXPIRED"},
        {R"({"error":{"message":"x","code":""},"other":1})", ""},
        {R"({"error":{"code":null}})", std::nullopt},
        {R"({"error":{}})", std::nullopt},
        {R"({"error":["code"]})", std::nullopt},
        {R"({"code":"X"})", std::nullopt},
        {R"(["error"])", std::nullopt},
        {R"({"error":{"code":"X"}} trailing)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(errorCodeOf(c.body), c.expected);
    }
}

// Each test shares one recording transport. onlyRequest adds a failed expectation unless exactly
// one request was recorded, then returns the first.
class ServiceClientCall : public ::testing::Test {
protected:
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();

    const HttpRequest& onlyRequest() const {
        EXPECT_EQ(transport->sent().size(), 1u);
        return transport->sent().front().request;
    }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A device call with a body sends three headers in this fixed order: User-Agent, Authorization
// with the "Bearer " prefix, then Content-Type. The URL is the base joined with the path
// unchanged.
TEST_F(ServiceClientCall, device_call_carries_the_token_and_a_body_its_content_type) {
    const ServiceClient client("https://svc.test", "tok-123", transport);
    transport->answer(200, "{}");
    ASSERT_TRUE(client.call("POST", "/device/heartbeat", std::string("{}"), CallKind::device));
    const HttpRequest& sent = onlyRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://svc.test/device/heartbeat");
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.headers, (Headers{{"User-Agent", "PlaytallyDesktop/0.1.0"},
                                     {"Authorization", "Bearer tok-123"},
                                     {"Content-Type", "application/json; charset=utf-8"}}));
}

// Even with a token configured, an anonymous call sends only User-Agent. A missing body goes out
// as an empty string with no Content-Type.
TEST_F(ServiceClientCall, anonymous_call_never_carries_the_token) {
    const ServiceClient client("https://svc.test", "tok-123", transport);
    transport->answer(200, "{}");
    ASSERT_TRUE(
        client.call("GET", "/games/search?limit=12&q=ab", std::nullopt, CallKind::anonymous));
    EXPECT_EQ(onlyRequest().headers, (Headers{{"User-Agent", "PlaytallyDesktop/0.1.0"}}));
    EXPECT_EQ(onlyRequest().body, "");
}

// A missing token and tokens holding CR or LF are all unusable. The call returns Unauthorized
// before reaching the transport, so a line break can never smuggle in an extra header.
TEST_F(ServiceClientCall, device_call_without_a_usable_token_is_unauthorized_and_sends_nothing) {
    const std::optional<std::string> tokens[] = {std::nullopt, "tok\r\nX-Injected: 1", "tok\n"};
    for (const auto& token : tokens) {
        const ServiceClient client("https://svc.test", token, transport);
        const auto result =
            client.call("GET", "/device/known-games", std::nullopt, CallKind::device);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().isUnauthorized());
    }
    // Checked after the loop, so it covers all three clients at once.
    EXPECT_TRUE(transport->sent().empty());
}

// A path containing a space is neither escaped nor sent. It fails as Transient with no request
// recorded.
TEST_F(ServiceClientCall, address_that_would_need_escaping_is_not_sent) {
    const ServiceClient client("https://svc.test", std::nullopt, transport);
    const auto result =
        client.call("POST", "/devices/pair/a b/collect", std::string("{}"), CallKind::anonymous);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isTransient());
    EXPECT_TRUE(transport->sent().empty());
}

// Without a fourth constructor argument the client passes 20,000 ms with every request. The
// argument overrides it, here to 250 ms, and each request is checked in send order.
TEST_F(ServiceClientCall, every_request_gets_the_clients_time_limit) {
    const ServiceClient standard("https://svc.test", std::nullopt, transport);
    const ServiceClient hurried("https://svc.test", std::nullopt, transport,
                                std::chrono::milliseconds(250));
    transport->answer(200, "{}");
    transport->answer(200, "{}");
    ASSERT_TRUE(standard.call("GET", "/x", std::nullopt, CallKind::anonymous));
    ASSERT_TRUE(hurried.call("GET", "/x", std::nullopt, CallKind::anonymous));
    EXPECT_EQ(transport->sent()[0].timeLimit, std::chrono::milliseconds(20'000));
    EXPECT_EQ(transport->sent()[1].timeLimit, std::chrono::milliseconds(250));
}

// A valid 2xx JSON body that the caller's decoder rejects becomes the same Transient "unexpected
// response" as an unparseable body. Here the value 1.5 is rejected where an integer is required.
TEST_F(ServiceClientCall, decoder_failure_is_an_unexpected_response) {
    const ServiceClient client("https://svc.test", std::nullopt, transport);
    transport->answer(200, R"({"n":1.5})");
    const auto result = client.call("GET", "/x", std::nullopt, CallKind::anonymous,
                                    [](const nlohmann::json& v) -> std::optional<std::int64_t> {
                                        if (!v["n"].is_number_integer()) {
                                            return std::nullopt;
                                        }
                                        return v["n"].get<std::int64_t>();
                                    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ServiceError{Transient{"unexpected response"}});
}

} // namespace
} // namespace playtally
