#pragma once
// The one road to the network: a blocking HTTP exchange with a single overall time limit.
// Everything above this seam (addresses, headers, classification of answers) is plain logic;
// below it sit libcurl on Linux and WinHTTP on Windows.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace playtally {

struct HttpRequest {
    std::string method; // "GET", "POST"
    std::string url;    // absolute https:// address, already escaped where it needs to be
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // sent only when non-empty
};

struct HttpResponse {
    HttpResponse() = default;
    HttpResponse(int statusIn, std::string bodyIn, std::string dateIn = {})
        : status(statusIn), body(std::move(bodyIn)), date(std::move(dateIn)) {}

    int status = 0;
    std::string body;
    // The answer's Date header as sent (the service's clock); empty when it had none.
    std::string date;
};

// No complete answer arrived: name resolution, connection, TLS, time-out, or reading the answer.
// The message is the HTTP client's own description; nobody shows it to a user.
struct TransportFailure {
    TransportFailure() = default;
    explicit TransportFailure(std::string messageIn, bool cutOffIn = false)
        : message(std::move(messageIn)), cutOff(cutOffIn) {}

    std::string message;
    // The call ran into the transport's cut-off (endCallsBy): the program ended it, whatever the
    // service was doing.
    bool cutOff = false;
};

using HttpResult = std::expected<HttpResponse, TransportFailure>;

// The most an answer's body may hold; a longer one fails the call as a TransportFailure, so that
// a broken or hostile peer cannot fill the memory. The largest answer the service gives is the
// known-games list, about a megabyte when full; sixteen times that leaves it room to grow.
inline constexpr std::size_t kAnswerBodyLimit = std::size_t{16} * 1024 * 1024;

// The failure of a call whose answer's body ran past kAnswerBodyLimit.
TransportFailure answerTooLong();

// A proxy that wants credentials answers in the service's place: the call never reached the
// service, and the program sets no proxy credentials. Never the service's own refusal.
inline constexpr int kProxyAuthenticationRequired = 407;

// The failure of a call that a proxy answered with `status` instead of the service.
TransportFailure proxyAnswered(int status);

// One transport may serve several threads at once; each call is independent of the others.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    // Blocks until the whole answer has been read or `timeLimit` has passed since the call began,
    // whichever comes first, whatever the peer does. Redirects are answers, never followed.
    // Never throws.
    virtual HttpResult send(const HttpRequest& request, std::chrono::milliseconds timeLimit) = 0;

    // From now on every call ends by `latest` at the latest, those in flight included, until
    // another instant is set (which may lie later). Calls that run over fail like a time-out, with
    // TransportFailure::cutOff set.
    virtual void endCallsBy(std::chrono::steady_clock::time_point latest) = 0;
};

// The platform's HTTPS client with certificate checks on. The first form trusts the system's
// roots plus the CA file named by the build setting PLAYTALLY_EXTRA_CA_FILE (empty in release
// builds). The second form names that extra CA file itself (tests that make their own CA); on
// Windows, where trust comes only from the system's root store, it is ignored and test set-ups
// add their CA to that store instead.
std::unique_ptr<HttpTransport> makeHttpTransport();
std::unique_ptr<HttpTransport> makeHttpTransport(std::string extraCaFile);

// A transport whose every call fails with `why`: what an adapter hands out when the platform's
// client cannot be started, so callers never hold a null transport.
std::unique_ptr<HttpTransport> makeUnavailableTransport(std::string why);

} // namespace playtally
