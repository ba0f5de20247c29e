#pragma once
// The Playtally service stand-in: an HTTPS server on 127.0.0.1 that answers every call the
// desktop program makes the way the real service does, plus what tests and demos need around
// it: faults on demand (a status, a body, a stall, a dropped connection), a record of every
// request, and controls for what a person does in the app (approve a code, revoke a device).
// The same controls are reachable over HTTP under /_control/ for tests in other processes.

#include "locking/guarded.h"
#include "service_model.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace playtally::standin {

enum class Endpoint { pairStart, pairCollect, heartbeat, sessions, knownGames, search };

// "pair-start", "pair-collect", "heartbeat", "sessions", "known-games", "search".
std::string_view endpointName(Endpoint endpoint);
std::optional<Endpoint> endpointNamed(std::string_view name);

struct Fault {
    enum class Kind {
        none,     // answer as usual: a gap in a scripted sequence of faults
        status,   // answer this status, body and content type
        stall,    // wait this long first, then answer as usual
        drop,     // close the connection without a byte of answer
        truncate, // send the head of an answer, then close the connection
    };
    Kind kind = Kind::status;
    int status = 500;
    std::string body;
    std::string contentType = "application/json";
    std::chrono::milliseconds stall{25'000}; // past the desktop program's 20-second limit
    // Do the work first (sessions get logged, a pairing gets collected), then misbehave: the
    // answer is lost although the service acted on the request.
    bool afterHandling = false;

    static Fault noFault();
    static Fault answer(int status, std::string body = {},
                        std::string contentType = "application/json");
    static Fault stallFor(std::chrono::milliseconds duration);
    static Fault dropConnection();
    static Fault truncateAnswer();
    Fault after() const;
};

struct RecordedRequest {
    std::string method;
    std::string target; // path and query exactly as received
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (names compare without regard to case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

struct StandInOptions {
    std::filesystem::path certFolder; // ca.pem, server.pem, server.key: used or made there
    int port = 0;                     // 0: any free port
    std::chrono::milliseconds pairingLifetime{600'000};
};

class StandIn {
public:
    explicit StandIn(StandInOptions options);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // Listens on 127.0.0.1 when it returns: connections made from then on are served.
    std::expected<void, std::string> start();
    // Ends stalls early, waits for the requests in flight and closes the port.
    void stop();

    int port() const { return port_; }
    std::string baseUrl() const;
    std::filesystem::path caFile() const;

    ServiceModel& model() { return model_; }

    // The next `count` requests to the endpoint get this fault.
    void injectFaults(Endpoint endpoint, const Fault& fault, std::size_t count = 1);
    // Asked for each request to the endpoint that no injected fault claims.
    void setFaultPlan(Endpoint endpoint, std::function<std::optional<Fault>()> plan);
    void clearFaults();

    // Every request to the service's own endpoints (and to unknown ones), oldest first; the
    // control interface and the page are left out.
    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    struct Route;
    void addRoutes();
    void addTrafficControls();
    void addAccountControls();
    void addPage();
    std::optional<Fault> takeFault(Endpoint endpoint);
    void record(const RecordedRequest& request);
    // True when the wait ended because the stand-in is stopping.
    bool sleepUnlessStopping(std::chrono::milliseconds duration);

    StandInOptions options_;
    ServiceModel model_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;

    // The faults to hand out and the request record.
    struct Traffic {
        std::map<Endpoint, std::deque<Fault>> injected;
        std::map<Endpoint, std::function<std::optional<Fault>()>> plans;
        std::vector<RecordedRequest> requests;
    };
    mutable Guarded<Traffic> traffic_;

    // Whether the stand-in is stopping; `stopSignal_` tells the sleepers when it starts to.
    Guarded<bool> stopping_{false};
    std::condition_variable stopSignal_;
};

} // namespace playtally::standin
