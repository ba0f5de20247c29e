#pragma once
// The rules every exchange with the Playtally service follows: where it goes, which headers it
// carries, how long it may take, and how its outcome is sorted into success or one of three
// kinds of failure that each caller treats in its own way.

#include "api/http_transport.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace playtally {

// One overall limit per request, from the call until the whole answer is read.
inline constexpr std::chrono::milliseconds kRequestTimeLimit{20'000};
inline constexpr std::string_view kUserAgent = "PlaytallyDesktop/0.1.0";
// Used when the build configures no base URL, or one that is not https.
inline constexpr std::string_view kDefaultBaseUrl = "https://api.playtally.app";

// The base URL for a configured value: trimmed, trailing "/" removed, https only.
std::string resolveBaseUrl(std::string_view configured);
// The base URL of this build, resolved once and kept for the life of the process.
const std::string& baseUrl();

struct ServiceError {
    // The device token is no longer good, or a device call was tried without one.
    struct Unauthorized {
        bool operator==(const Unauthorized&) const = default;
    };
    // The service's considered refusal.
    struct Rejected {
        std::uint16_t status = 0;
        std::optional<std::string> errorCode;
        bool operator==(const Rejected&) const = default;
    };
    // Worth repeating later: no answer, an overloaded service or an answer we can't read.
    struct Transient {
        std::string message;
        // No failure of the service's: the program itself ended the call (the transport's
        // cut-off, at quit or the end of the session).
        bool cutOff = false;
        bool operator==(const Transient&) const = default;
    };

    std::variant<Unauthorized, Rejected, Transient> kind;

    bool isUnauthorized() const { return std::holds_alternative<Unauthorized>(kind); }
    bool isTransient() const { return std::holds_alternative<Transient>(kind); }
    const Rejected* rejected() const { return std::get_if<Rejected>(&kind); }
    const Transient* transient() const { return std::get_if<Transient>(&kind); }
    bool endedByCutoff() const { return transient() != nullptr && transient()->cutOff; }
    bool operator==(const ServiceError&) const = default;
};

template <class T> using ServiceResult = std::expected<T, ServiceError>;

// Device calls carry the device token and read 401 as Unauthorized; pairing and search calls
// carry none and read 401 like any other refusal.
enum class CallKind { device, anonymous };

// Sorts one exchange into success (a 2xx answer whose body is JSON, returned parsed) or a
// ServiceError.
ServiceResult<nlohmann::json> classifyAnswer(const HttpResult& outcome, CallKind kind);

// The "code" of an error body {"error":{"code":"..."}}, when the body has exactly that shape.
std::optional<std::string> errorCodeOf(std::string_view body);

// A request body: compact JSON, UTF-8 written as is, object keys in byte-wise order (nlohmann's
// json keeps them sorted). Invalid UTF-8 is written as U+FFFD rather than failing.
std::string requestBody(const nlohmann::json& value);

// An endpoint's decoder turns a 2xx answer's JSON into its record (an optional); one that takes
// a second argument gets the answer's Date header beside the JSON, as sent.
template <class Decode>
auto decodeServiceAnswer(Decode& decode, const nlohmann::json& answer, std::string_view date) {
    if constexpr (std::is_invocable_v<Decode&, const nlohmann::json&, std::string_view>) {
        return decode(answer, date);
    } else {
        return decode(answer);
    }
}
template <class Decode>
using DecodedRecord = decltype(decodeServiceAnswer(std::declval<Decode&>(),
                                                   std::declval<const nlohmann::json&>(), {}));

// Made where it is needed and used by one thread; holds nothing between calls beyond what the
// transport pools. The device token goes nowhere but the Authorization header of device calls.
class ServiceClient {
public:
    ServiceClient(std::string baseUrl, std::optional<std::string> deviceToken,
                  std::shared_ptr<HttpTransport> transport,
                  std::chrono::milliseconds timeLimit = kRequestTimeLimit);

    // A client for this build's base URL over the platform's transport.
    static ServiceClient withDeviceToken(std::string deviceToken);
    static ServiceClient withoutToken();

    const std::string& baseUrl() const { return baseUrl_; }
    bool hasDeviceToken() const { return deviceToken_.has_value(); }

    // One request to baseUrl + path (which begins with "/"), classified. A device call without a
    // usable token is Unauthorized and sends nothing.
    ServiceResult<nlohmann::json> call(std::string_view method, std::string_view path,
                                       const std::optional<std::string>& body, CallKind kind) const;

    // As above, then `decode` (decodeServiceAnswer) turns the answer into the endpoint's record;
    // an answer it can't decode is Transient "unexpected response".
    template <class Decode>
    auto call(std::string_view method, std::string_view path,
              const std::optional<std::string>& body, CallKind kind, Decode decode) const
        -> ServiceResult<typename DecodedRecord<Decode>::value_type> {
        DecodedRecord<Decode> record;
        auto outcome = callAndRead(method, path, body, kind,
                                   [&](nlohmann::json& answer, std::string_view date) {
                                       record = decodeServiceAnswer(decode, answer, date);
                                       return record.has_value();
                                   });
        if (!outcome) {
            return std::unexpected(std::move(outcome.error()));
        }
        return std::move(*record);
    }

    static ServiceError unexpectedResponse();

private:
    // The decoding call above without its record type, so that this header needs only the
    // declaration of nlohmann's json: `read` says whether it could read the 2xx JSON, which it
    // gets (to keep or to move from) with the answer's Date header.
    ServiceResult<void>
    callAndRead(std::string_view method, std::string_view path,
                const std::optional<std::string>& body, CallKind kind,
                const std::function<bool(nlohmann::json&, std::string_view date)>& read) const;

    std::string baseUrl_;
    std::optional<std::string> deviceToken_;
    std::shared_ptr<HttpTransport> transport_;
    std::chrono::milliseconds timeLimit_;
};

} // namespace playtally
