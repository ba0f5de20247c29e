// Feeds arbitrary answers to every call that reads the service: the three device endpoints, the
// two pairing requests and the error-code reader. The first byte picks the call and the status,
// the rest is the body. Besides crashes and sanitizer findings it checks what the callers rely
// on: an answer is never both decoded and refused, a refusal's status is the one received, and
// an approval always carries a token that is not blank.

#include "api/device_endpoints.h"
#include "api/service_client.h"
#include "pairing/pairing_requests.h"
#include "text/unicode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace playtally;

// Answers every request with one status and body.
class FixedAnswer final : public HttpTransport {
public:
    FixedAnswer(int status, std::string body) : status_(status), body_(std::move(body)) {}
    HttpResult send(const HttpRequest&, std::chrono::milliseconds) override {
        return HttpResponse{status_, body_};
    }
    void endCallsBy(std::chrono::steady_clock::time_point) override {}

private:
    int status_;
    std::string body_;
};

// Statuses that take each road through the classification of answers.
constexpr std::array kStatuses{200, 201, 299, 302, 400, 401, 404, 408, 410, 429, 503};

void require(bool promise) {
    if (!promise) {
        std::abort();
    }
}

// A refusal must carry the status that came back; success only comes from a 2xx.
template <class T> void checkClassified(const ServiceResult<T>& result, int status) {
    const bool success = status >= 200 && status <= 299;
    if (result) {
        require(success);
        return;
    }
    if (const auto* refusal = result.error().rejected()) {
        require(refusal->status == status);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int status = kStatuses[data[0] % kStatuses.size()];
    const int call = data[0] / kStatuses.size() % 6;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const ServiceClient client("https://fuzz.invalid", "dt_fuzz",
                               std::make_shared<FixedAnswer>(status, body));
    switch (call) {
    case 0:
        checkClassified(sendHeartbeat(client, {}), status);
        break;
    case 1:
        checkClassified(uploadSessions(client, {}), status);
        break;
    case 2:
        checkClassified(fetchKnownGames(client), status);
        break;
    case 3:
        checkClassified(requestPairingCode(client, "PC"), status);
        break;
    case 4:
        // 404 and 410 become outcomes of the poll, so only the approval is checked here.
        if (const auto outcome = collectPairing(client, "p1", "s1")) {
            if (const auto* approved = std::get_if<CollectOutcome::Approved>(&outcome->kind)) {
                require(status >= 200 && status <= 299);
                require(!trimWhiteSpace(approved->token).empty());
            }
        }
        break;
    default:
        (void)errorCodeOf(body);
        break;
    }
    return 0;
}
