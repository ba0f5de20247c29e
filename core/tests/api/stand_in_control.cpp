#include "service_under_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace playtally::test_support {

using nlohmann::json;

// A null body means a request with an empty body and no Content-Type header; any other body is
// sent as dumped JSON. Each control call may take up to 20 seconds.
json StandInControl::call(const std::string& method, const std::string& path, const json& body) {
    HttpRequest request{
        method, serviceUnderTest().baseUrl + path, {}, body.is_null() ? "" : body.dump()};
    if (!body.is_null()) {
        request.headers.emplace_back("Content-Type", "application/json");
    }
    const HttpResult result = transport_->send(request, std::chrono::seconds(20));
    if (!result) {
        ADD_FAILURE() << "stand-in control " << path << " failed: " << result.error().message;
        // Returning null instead of throwing lets callers carry on with their fallbacks, so one
        // broken control call fails the test without aborting it.
        return nullptr;
    }
    if (result->status != 200) {
        ADD_FAILURE() << "stand-in control " << path << " answered " << result->status << ": "
                      << result->body;
        return nullptr;
    }
    // Parsing with exceptions off yields a discarded value for a malformed answer, which fails the
    // is_object and is_array checks in the callers.
    return json::parse(result->body, nullptr, false);
}

void StandInControl::reset() {
    call("DELETE", "/_control/faults");
    call("DELETE", "/_control/requests");
    setClockOffset(std::chrono::milliseconds(0));
    setPairingLifetime(std::chrono::minutes(10));
}

void StandInControl::setClockOffset(std::chrono::milliseconds offset) {
    call("POST", "/_control/clock", {{"offsetMs", offset.count()}});
}

void StandInControl::setPairingLifetime(std::chrono::milliseconds lifetime) {
    call("POST", "/_control/pairing-lifetime", {{"ms", lifetime.count()}});
}

std::string StandInControl::addDevice(const std::string& name) {
    const json answer = call("POST", "/_control/devices", {{"name", name}});
    // Gives an empty token when the answer is not an object or has no deviceToken member.
    return answer.is_object() ? answer.value("deviceToken", "") : "";
}

void StandInControl::revoke(const std::string& deviceToken) {
    call("POST", "/_control/revoke", {{"deviceToken", deviceToken}});
}

void StandInControl::fault(const std::string& endpoint, json settings, int count) {
    // The endpoint and count are written into the settings, replacing any members of those names
    // the caller put there.
    settings["endpoint"] = endpoint;
    settings["count"] = count;
    call("POST", "/_control/faults", settings);
}

void StandInControl::faultSequence(const std::string& endpoint, json steps) {
    call("POST", "/_control/faults", {{"endpoint", endpoint}, {"sequence", std::move(steps)}});
}

json StandInControl::requests() {
    return call("GET", "/_control/requests");
}

std::map<std::string, int> StandInControl::loggedSessions() {
    std::map<std::string, int> counts;
    const json devices = call("GET", "/_control/devices");
    if (!devices.is_array()) {
        return counts;
    }
    // Each logged session counts once under its clientSessionId, summed over every device, so the
    // same id logged for two devices shows 2.
    for (const json& device : devices) {
        for (const json& session : device["sessions"]) {
            counts[session["clientSessionId"].get<std::string>()] += 1;
        }
    }
    return counts;
}

} // namespace playtally::test_support
