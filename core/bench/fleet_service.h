#pragma once
// The service as the fleet benchmark sees it: an in-memory transport that answers the three
// device calls the way a healthy service does, can be down, silent or answer "busy" for half of
// the calls during one window of simulated time, and counts every call it receives by kind and
// by simulated second.

#include "api/http_transport.h"
#include "state/state_model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace playtally::bench {

enum class DeviceCall { heartbeat, upload, knownGames };
inline constexpr std::size_t kDeviceCalls = 3;

// What goes wrong with the service between `from` (included) and `until` (excluded): refused
// at once (down), taken but never answered, so that each call lasts the program's whole time
// limit (silent), or 503 for half of the calls (half busy).
struct Disturbance {
    enum class Kind { none, down, silent, halfBusy };
    Kind kind = Kind::none;
    Instant from = 0;
    Instant until = 0;
};

class FleetService final : public HttpTransport {
public:
    // Counts calls from `start` up to `end` of simulated time.
    FleetService(Instant start, Instant end, Disturbance disturbance);

    // The simulated instant at which the next calls arrive. A call that waits out its time
    // limit moves it on by that limit.
    void setNow(Instant now) { now_ = now; }
    Instant now() const { return now_; }

    HttpResult send(const HttpRequest& request, std::chrono::milliseconds timeLimit) override;
    void endCallsBy(std::chrono::steady_clock::time_point /*latest*/) override {}

    // Calls of that kind received in each simulated second since `start`, failed ones included.
    const std::vector<std::uint32_t>& perSecond(DeviceCall kind) const {
        return counts_[static_cast<std::size_t>(kind)];
    }
    std::uint64_t failedCalls() const { return failed_; }

private:
    // Whether the call now arriving fails: during a "down" window every call, during a "half
    // busy" one half of the calls, picked by a hash of the call's number (503, "try again later").
    bool failsNow();
    void count(DeviceCall kind);

    Instant start_;
    Disturbance disturbance_;
    Instant now_;
    std::uint64_t calls_ = 0;
    std::uint64_t failed_ = 0;
    std::array<std::vector<std::uint32_t>, kDeviceCalls> counts_;
};

} // namespace playtally::bench
