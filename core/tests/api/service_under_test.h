#pragma once
// The service stand-in that the service tests talk to over HTTPS, and how this platform's
// transport comes to trust its certificate. On Linux the stand-in runs inside the test process;
// on Windows (under Wine) it runs on the build machine, started by CTest around the test, which
// finds it through PLAYTALLY_TEST_SERVICE_URL and PLAYTALLY_TEST_CA_FILE.

#include "api/http_transport.h"

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace playtally::test_support {

struct ServiceUnderTest {
    std::string baseUrl;
    std::string caFile;
};

// Started (or found and trusted) on first use, kept for the whole test process.
const ServiceUnderTest& serviceUnderTest();

// A fresh transport, so no connection is shared with an earlier test; it trusts the stand-in.
std::shared_ptr<HttpTransport> newTrustingTransport();

// The stand-in's control interface, reached over HTTP like any other client would.
class StandInControl {
public:
    // Forgets the faults and requests that earlier tests left behind, and sets the service's
    // clock and code lifetime back to their usual.
    void reset();
    // The service's clock runs `offset` ahead of this machine's (behind when negative).
    void setClockOffset(std::chrono::milliseconds offset);
    // How long the codes handed out from now on last.
    void setPairingLifetime(std::chrono::milliseconds lifetime);
    std::string addDevice(const std::string& name = "Test PC");
    void revoke(const std::string& deviceToken);
    // One fault, `count` times, for an endpoint ("heartbeat", "sessions", "search", ...).
    void fault(const std::string& endpoint, nlohmann::json settings, int count = 1);
    void faultSequence(const std::string& endpoint, nlohmann::json steps);
    nlohmann::json requests();
    // clientSessionId -> how many times the stand-in logged it, across all devices.
    std::map<std::string, int> loggedSessions();

private:
    nlohmann::json call(const std::string& method, const std::string& path,
                        const nlohmann::json& body = nullptr);
    std::shared_ptr<HttpTransport> transport_ = newTrustingTransport();
};

} // namespace playtally::test_support
