/*
 * Builds, sends and sorts every service request. callAndRead builds the HttpRequest from the base
 * URL, the path, the token and the body. It checks the token and the address, sends the request
 * through the shared transport within the client's time limit, and sorts the outcome with
 * classifyAnswer. Failures are logged without token, body or query text, and a 2xx JSON answer
 * goes to the caller's read function. Both call forms differ only in what read does with that
 * JSON.
 */
#include "api/service_client.h"

#include "api/build_settings.h"
#include "api/strict_json.h"
#include "platform/log.h"
#include "text/compact_json.h"
#include "text/unicode.h"

#include <algorithm>

namespace playtally {

using nlohmann::json;

std::string resolveBaseUrl(std::string_view configured) {
    std::string_view value = trimWhiteSpace(configured);
    while (!value.empty() && value.back() == '/') {
        value.remove_suffix(1);
    }
    if (value.size() >= 8 && value.starts_with("https://")) {
        return std::string(value);
    }
    return std::string(kDefaultBaseUrl);
}

const std::string& baseUrl() {
    // A function-local static is initialised once even when several threads call first, so the
    // whole process uses one resolved address.
    static const std::string resolved = resolveBaseUrl(build::kConfiguredBaseUrl);
    return resolved;
}

// Any other shape gives nullopt: no JSON, no object, no "error" object, or a "code" that is not a
// string.
std::optional<std::string> errorCodeOf(std::string_view body) {
    const std::optional<json> document = parseStrictJson(body);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    const auto error = document->find("error");
    if (error == document->end() || !error->is_object()) {
        return std::nullopt;
    }
    const auto code = error->find("code");
    if (code == error->end() || !code->is_string()) {
        return std::nullopt;
    }
    return code->get<std::string>();
}

ServiceResult<json> classifyAnswer(const HttpResult& outcome, CallKind kind) {
    if (!outcome) {
        // A transport failure keeps its cutOff flag, so callers can tell an ending the program
        // caused from a network fault.
        return std::unexpected(
            ServiceError{ServiceError::Transient{outcome.error().message, outcome.error().cutOff}});
    }
    const int status = outcome->status;
    if (status >= 200 && status <= 299) {
        std::optional<json> document = parseStrictJson(outcome->body);
        // A 2xx whose body isn't strict JSON counts as Transient "unexpected response", not as
        // success.
        if (!document) {
            return std::unexpected(ServiceClient::unexpectedResponse());
        }
        return std::move(*document);
    }
    // Only device calls read 401 as Unauthorized; an anonymous 401 falls through to Rejected with
    // its status and error code.
    if (status == 401 && kind == CallKind::device) {
        return std::unexpected(ServiceError{ServiceError::Unauthorized{}});
    }
    // 408 and 429 are retried like server errors; everything else, including 3xx answers and the
    // remaining 4xx, is Rejected.
    if (status == 408 || status == 429 || (status >= 500 && status <= 599)) {
        return std::unexpected(
            ServiceError{ServiceError::Transient{"HTTP " + std::to_string(status)}});
    }
    // The clamp keeps an out-of-range status from wrapping in the uint16_t cast: -1 becomes 0 and
    // 70000 becomes 65535.
    return std::unexpected(ServiceError{ServiceError::Rejected{
        static_cast<std::uint16_t>(std::clamp(status, 0, 0xffff)), errorCodeOf(outcome->body)}});
}

namespace {

// A header value may not hold a line break or other control character: one from outside
// (the token comes from the service) would otherwise add headers of its own.
bool fitsInHeader(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Addresses leave this client exactly as built, so nothing may need escaping on the way.
bool sendableAddress(std::string_view url) {
    return std::all_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7f;
    });
}

// "service call failed: POST /device/sessions: rejected, status 400". Only the kind and the
// status: a header holds the token and a body may hold the pairing secret or code.
std::string failedCallLine(std::string_view method, std::string_view path,
                           const HttpResult& outcome, const ServiceError& error) {
    const std::string_view kind = error.isUnauthorized() ? "unauthorized"
                                  : error.rejected()     ? "rejected"
                                                         : "transient";
    const std::string status =
        outcome ? "status " + std::to_string(outcome->status) : std::string("no answer");
    // The search text of a query string is the user's business, not the log's.
    const std::string_view route = path.substr(0, path.find('?'));
    return "service call failed: " + std::string(method) + " " + std::string(route) + ": " +
           std::string(kind) + ", " + status;
}

} // namespace

std::string requestBody(const json& value) {
    return compactJson(value);
}

ServiceClient::ServiceClient(std::string baseUrl, std::optional<std::string> deviceToken,
                             std::shared_ptr<HttpTransport> transport,
                             std::chrono::milliseconds timeLimit)
    : baseUrl_(std::move(baseUrl)), deviceToken_(std::move(deviceToken)),
      transport_(std::move(transport)), timeLimit_(timeLimit) {}

// Each factory makes its own platform transport, so clients made this way share no connection
// pool.
ServiceClient ServiceClient::withDeviceToken(std::string deviceToken) {
    return ServiceClient(playtally::baseUrl(), std::move(deviceToken), makeHttpTransport());
}

ServiceClient ServiceClient::withoutToken() {
    return ServiceClient(playtally::baseUrl(), std::nullopt, makeHttpTransport());
}

ServiceError ServiceClient::unexpectedResponse() {
    return ServiceError{ServiceError::Transient{"unexpected response"}};
}

ServiceResult<json> ServiceClient::call(std::string_view method, std::string_view path,
                                        const std::optional<std::string>& body,
                                        CallKind kind) const {
    json answer;
    // This reader always accepts and moves the parsed JSON out, so call fails only on a transport
    // or classification failure.
    auto outcome = callAndRead(method, path, body, kind, [&](json& read, std::string_view) {
        answer = std::move(read);
        return true;
    });
    if (!outcome) {
        return std::unexpected(std::move(outcome.error()));
    }
    return answer;
}

ServiceResult<void> ServiceClient::callAndRead(
    std::string_view method, std::string_view path, const std::optional<std::string>& body,
    CallKind kind, const std::function<bool(nlohmann::json&, std::string_view date)>& read) const {
    HttpRequest request;
    request.method = std::string(method);
    request.url = baseUrl_ + std::string(path);
    request.headers.emplace_back("User-Agent", std::string(kUserAgent));
    if (kind == CallKind::device) {
        // Nothing is sent without a usable token: a missing token, or one holding a control
        // character, ends as Unauthorized here.
        if (!deviceToken_ || !fitsInHeader(*deviceToken_)) {
            return std::unexpected(ServiceError{ServiceError::Unauthorized{}});
        }
        request.headers.emplace_back("Authorization", "Bearer " + *deviceToken_);
    }
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        request.body = *body;
    }
    // The path is appended unescaped, so a space, control or non-ASCII byte in it stops the call
    // before sending; the search path relies on encodeQueryValue for this.
    if (!sendableAddress(request.url)) {
        return std::unexpected(ServiceError{ServiceError::Transient{"the address can't be sent"}});
    }
    const HttpResult outcome = transport_->send(request, timeLimit_);
    auto answer = classifyAnswer(outcome, kind);
    if (!answer) {
        // Failures go to the log only through failedCallLine, which leaves out headers, body and
        // query string.
        logLine(failedCallLine(method, path, outcome, answer.error()));
        return std::unexpected(answer.error());
    }
    // outcome surely holds a response here, because classifyAnswer fails every transport failure.
    if (!read(*answer, outcome->date)) {
        return std::unexpected(unexpectedResponse());
    }
    return {};
}

} // namespace playtally
