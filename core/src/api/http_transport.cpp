/*
 * Holds the transport pieces that do not depend on the platform: the messages for two failures the
 * platform clients report, and a transport that fails every call with one fixed reason.
 */
#include "api/http_transport.h"

namespace playtally {
namespace {

class UnavailableTransport final : public HttpTransport {
public:
    explicit UnavailableTransport(std::string why) : why_(std::move(why)) {}

    HttpResult send(const HttpRequest&, std::chrono::milliseconds) override {
        return std::unexpected(TransportFailure{why_});
    }
    // Every call ends at once anyway.
    void endCallsBy(std::chrono::steady_clock::time_point) override {}

private:
    std::string why_;
};

} // namespace

TransportFailure answerTooLong() {
    // Example: with kAnswerBodyLimit at 16 MiB this reads "...longer than 16 MiB"; the integer
    // division drops any fraction.
    return TransportFailure{"the answer's body is longer than " +
                            std::to_string(kAnswerBodyLimit / (std::size_t{1024} * 1024)) + " MiB"};
}

TransportFailure proxyAnswered(int status) {
    return TransportFailure{"the proxy answered " + std::to_string(status) +
                            " in the service's place"};
}

std::unique_ptr<HttpTransport> makeUnavailableTransport(std::string why) {
    return std::make_unique<UnavailableTransport>(std::move(why));
}

} // namespace playtally
