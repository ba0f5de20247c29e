#include "stand_in.h"

#include "certificates.h"
#include "http_date_format.h"
#include "text/ascii.h"

#include <algorithm>
#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

namespace playtally::standin {

using nlohmann::json;

namespace {

// Stalls hold a worker each until they end, so there are plenty.
constexpr std::size_t kWorkers = 48;
// Bodies past this are refused; the largest real request (50 sessions) is about 15 KB.
constexpr std::size_t kMaxBody = 1 << 20;

// One table serves both endpointName and endpointNamed, so an entry added here works both ways;
// these names are what the "endpoint" field of /_control/faults must match.
constexpr std::pair<Endpoint, std::string_view> kEndpointNames[] = {
    {Endpoint::pairStart, "pair-start"},   {Endpoint::pairCollect, "pair-collect"},
    {Endpoint::heartbeat, "heartbeat"},    {Endpoint::sessions, "sessions"},
    {Endpoint::knownGames, "known-games"}, {Endpoint::search, "search"},
};

RecordedRequest recordOf(const httplib::Request& req) {
    // The headers are flattened into name/value pairs in the order the request's header map holds
    // them, so a repeated header keeps every value.
    RecordedRequest recorded{req.method, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) {
        recorded.headers.emplace_back(name, value);
    }
    return recorded;
}

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

std::optional<json> jsonBody(const httplib::Request& req) {
    // An empty body counts as {}, so control calls sent without a body use their defaults. Parsing
    // with exceptions off yields a discarded value on malformed text, and that case, like any
    // non-object such as [1] or 3, gives nullopt.
    json body = json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return std::nullopt;
    }
    return body;
}

std::optional<Fault> faultFromJson(const json& settings) {
    Fault fault;
    // The kind defaults to "status", so {"status":503} alone makes a 503 answer. The other
    // defaults are status 500, an empty body, a JSON content type and a 25000 ms stall. An unknown
    // kind gives nullopt, which the callers turn into a 400.
    const std::string kind = settings.value("kind", "status");
    if (kind == "none") {
        fault = Fault::noFault();
    } else if (kind == "status") {
        fault = Fault::answer(settings.value("status", 500), settings.value("body", ""),
                              settings.value("contentType", "application/json"));
    } else if (kind == "stall") {
        fault = Fault::stallFor(std::chrono::milliseconds(settings.value("stallMs", 25'000)));
    } else if (kind == "drop") {
        fault = Fault::dropConnection();
    } else if (kind == "truncate") {
        fault = Fault::truncateAnswer();
    } else {
        return std::nullopt;
    }
    // This is read for every kind, including none, where it changes nothing because misbehave does
    // nothing for that kind.
    fault.afterHandling = settings.value("afterHandling", false);
    return fault;
}

json requestsJson(const std::vector<RecordedRequest>& requests) {
    // Each header becomes a two-element array [name, value] rather than an object member, so
    // repeated header names all survive.
    json list = json::array();
    for (const RecordedRequest& r : requests) {
        json headers = json::array();
        for (const auto& [name, value] : r.headers) {
            headers.push_back({name, value});
        }
        list.push_back(
            {{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body}});
    }
    return list;
}

// Builds the list served by GET /_control/devices: one object per device, with its logged sessions
// nested inside it.
json devicesJson(const std::vector<DeviceView>& devices) {
    json list = json::array();
    for (const DeviceView& d : devices) {
        json sessions = json::array();
        for (const LoggedSession& s : d.sessions) {
            sessions.push_back({{"clientSessionId", s.clientSessionId},
                                {"store", s.store},
                                {"storeGameId", s.storeGameId},
                                {"title", s.title},
                                {"startedAt", s.startedAt},
                                {"endedAt", s.endedAt}});
        }
        list.push_back({{"name", d.name},
                        {"revoked", d.revoked},
                        {"heartbeats", d.heartbeats},
                        {"playing", d.playing},
                        {"sessions", sessions}});
    }
    return list;
}

} // namespace

// Linear search over the table; a value missing from the table gives an empty view.
std::string_view endpointName(Endpoint endpoint) {
    for (const auto& [e, name] : kEndpointNames) {
        if (e == endpoint) {
            return name;
        }
    }
    return {};
}

// The match is exact and case-sensitive, so "Heartbeat" gives nullopt.
std::optional<Endpoint> endpointNamed(std::string_view name) {
    for (const auto& [e, n] : kEndpointNames) {
        if (n == name) {
            return e;
        }
    }
    return std::nullopt;
}

// Each factory starts from Fault's member defaults and sets the kind plus only the fields that
// kind uses.
Fault Fault::noFault() {
    Fault f;
    f.kind = Kind::none;
    return f;
}

Fault Fault::answer(int status, std::string body, std::string contentType) {
    Fault f;
    f.kind = Kind::status;
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(contentType);
    return f;
}

Fault Fault::stallFor(std::chrono::milliseconds duration) {
    Fault f;
    f.kind = Kind::stall;
    f.stall = duration;
    return f;
}

Fault Fault::dropConnection() {
    Fault f;
    f.kind = Kind::drop;
    return f;
}

Fault Fault::truncateAnswer() {
    Fault f;
    f.kind = Kind::truncate;
    return f;
}

// Returns a copy with afterHandling set. For example, Fault::dropConnection().after() lets the
// model act on the request and then drops the connection.
Fault Fault::after() const {
    Fault f = *this;
    f.afterHandling = true;
    return f;
}

// Linear scan in stored order, and the first name that matches wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, value] : headers) {
        if (equalsIgnoringAsciiCase(n, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// model_ is built from options_.pairingLifetime. This works because options_ is declared before
// model_ and so is initialized first.
StandIn::StandIn(StandInOptions options)
    : options_(std::move(options)), model_(options_.pairingLifetime) {}

// Joins the listening thread before the members its handlers use are destroyed.
StandIn::~StandIn() {
    stop();
}

std::string StandIn::baseUrl() const {
    // port_ stays -1 until start() binds, so the URL only means something after a successful
    // start.
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::filesystem::path StandIn::caFile() const {
    // The path is computed from the folder; the file is there only once start() has run
    // ensureCertificates.
    return certificateFilesIn(options_.certFolder).caCert;
}

std::expected<void, std::string> StandIn::start() {
    // Returns the certificate and key paths, or an error text that is passed on unchanged.
    const auto files = ensureCertificates(options_.certFolder);
    if (!files) {
        return std::unexpected(files.error());
    }
    auto server =
        std::make_unique<httplib::SSLServer>(files->serverCert.c_str(), files->serverKey.c_str());
    // Fails when the certificate or key can't be loaded; server_ stays empty in that case.
    if (!server->is_valid()) {
        return std::unexpected("couldn't load the certificate from " +
                               options_.certFolder.string());
    }
    server_ = std::move(server);
    // A stalled request holds its worker for the whole stall, so stalls beyond kWorkers at once
    // would make later requests wait in the queue.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_->set_payload_max_length(kMaxBody);
    server_->set_keep_alive_timeout(2);
    // A server with a clock dates every answer it sends, by its own clock.
    server_->set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
        // The date comes from model_.now(), so a /_control/clock offset shows in the Date header
        // of each routed answer.
        res.set_header("Date", formatHttpDate(model_.now()));
    });
    // addPage goes last because it registers ".*" catch-alls. httplib tries handlers in the order
    // they were registered, so a catch-all added earlier would answer the service and control
    // routes with 404.
    addRoutes();
    addTrafficControls();
    addAccountControls();
    addPage();

    // Only the loopback address: the control interface has no password.
    if (options_.port == 0) {
        // Returns the chosen port, or a negative value when binding fails.
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", options_.port)) {
        // When bind_to_port fails, port_ keeps -1 and the check below reports the error.
        port_ = options_.port;
    }
    if (port_ <= 0) {
        // Dropping the server leaves stop() and the destructor nothing to stop.
        server_.reset();
        return std::unexpected("couldn't listen on 127.0.0.1:" + std::to_string(options_.port));
    }
    // listen_after_bind blocks on thread_ until stop() calls server_->stop(). Because binding
    // already happened, connections made after start() returns wait in the backlog and are then
    // served.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return {};
}

void StandIn::stop() {
    *stopping_.lock() = true;
    // The flag is set under the lock before notifying, so any handler in sleepUnlessStopping wakes
    // and sees true. A second stop() call finds thread_ no longer joinable.
    stopSignal_.notify_all();
    if (server_) {
        server_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool StandIn::sleepUnlessStopping(std::chrono::milliseconds duration) {
    // True when stopping_ is set, including when it was set before the call; false when the full
    // duration passed.
    return stopping_.lock().waitFor(stopSignal_, duration, [](bool stopping) { return stopping; });
}

void StandIn::injectFaults(Endpoint endpoint, const Fault& fault, std::size_t count) {
    // The whole loop runs under one lock, so a concurrent request can't take a fault between
    // pushes. A count of 0 queues nothing.
    const auto traffic = traffic_.lock();
    auto& queue = traffic->injected[endpoint];
    for (std::size_t i = 0; i < count; ++i) {
        queue.push_back(fault);
    }
}

void StandIn::setFaultPlan(Endpoint endpoint, std::function<std::optional<Fault>()> plan) {
    // Replaces any earlier plan for that endpoint. An empty function is stored, but takeFault
    // treats it as having no plan.
    traffic_.lock()->plans[endpoint] = std::move(plan);
}

void StandIn::clearFaults() {
    // Clears the queues and plans together but keeps the request record.
    const auto traffic = traffic_.lock();
    traffic->injected.clear();
    traffic->plans.clear();
}

std::optional<Fault> StandIn::takeFault(Endpoint endpoint) {
    // The injected queue comes before the plan, and the plan only runs when the queue is empty.
    // The plan is called while traffic_ is locked.
    const auto traffic = traffic_.lock();
    auto& queue = traffic->injected[endpoint];
    if (!queue.empty()) {
        Fault fault = std::move(queue.front());
        queue.pop_front();
        return fault;
    }
    const auto plan = traffic->plans.find(endpoint);
    return plan != traffic->plans.end() && plan->second ? plan->second() : std::nullopt;
}

std::vector<RecordedRequest> StandIn::requests() const {
    // Returns a copy taken under the lock, so callers can read it while new requests keep
    // arriving.
    return traffic_.lock()->requests;
}

void StandIn::clearRequests() {
    traffic_.lock()->requests.clear();
}

void StandIn::record(const RecordedRequest& request) {
    traffic_.lock()->requests.push_back(request);
}

void StandIn::addRoutes() {
    // Runs one endpoint: records the request, lets an injected fault act before or after the
    // real answer, and answers.
    const auto serve = [this](Endpoint endpoint, auto answer) {
        // The handler captures endpoint and answer by value because it outlives addRoutes.
        return [this, endpoint, answer](const httplib::Request& req, httplib::Response& res) {
            // Recording comes before the fault is taken, so faulted requests, including dropped
            // ones, appear in the record.
            record(recordOf(req));
            const std::optional<Fault> fault = takeFault(endpoint);
            // Returns true when the fault has taken over the answer and the normal answer must be
            // skipped. It returns false for none and for a stall that ran its full length, so the
            // normal answer follows.
            const auto misbehave = [&](const Fault& f) {
                switch (f.kind) {
                case Fault::Kind::none:
                    return false;
                case Fault::Kind::status:
                    res.status = f.status;
                    res.set_content(f.body, f.contentType);
                    return true;
                case Fault::Kind::stall:
                    // When stop() cuts the stall short, the socket is shut instead of answering
                    // late.
                    if (sleepUnlessStopping(f.stall)) {
                        ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR); // stopping: nobody waits
                        return true;
                    }
                    return false;
                case Fault::Kind::drop:
                    ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
                    return true;
                case Fault::Kind::truncate:
                    res.status = 200;
                    // Declares 1000 bytes of content but writes only 6 and returns false to end
                    // the provider. The client sees a length it never receives and a partial body.
                    res.set_content_provider(1000, "application/json",
                                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                                 sink.write("{\"resu", 6);
                                                 return false;
                                             });
                    return true;
                }
                return false;
            };
            // A fault that acts first and takes over keeps the request from the model. For
            // example, a drop on sessions leaves no sessions logged.
            if (fault && !fault->afterHandling && misbehave(*fault)) {
                return;
            }
            const Answer a = answer(req);
            res.status = a.status;
            res.set_content(a.body, "application/json");
            // The model has already acted here. A status fault overwrites its answer, drop and
            // truncate lose it, and a stall delays it. The return value is ignored because the
            // model's answer is already set.
            if (fault && fault->afterHandling) {
                misbehave(*fault);
            }
        };
    };
    // A missing header gives an empty string, and that is passed to the model as it is.
    const auto authorization = [](const httplib::Request& req) {
        return req.get_header_value("Authorization");
    };

    httplib::Server& s = *server_;
    s.Post("/devices/pair/start", serve(Endpoint::pairStart, [this](const httplib::Request& req) {
               return model_.startPairing(req.body);
           }));
    s.Post(R"(/devices/pair/([^/]+)/collect)",
           serve(Endpoint::pairCollect, [this](const httplib::Request& req) {
               // matches[1] is the pairing id captured by ([^/]+) in the route pattern.
               return model_.collectPairing(req.matches[1].str(), req.body);
           }));
    s.Post("/device/heartbeat",
           serve(Endpoint::heartbeat, [this, authorization](const httplib::Request& req) {
               return model_.heartbeat(authorization(req), req.body);
           }));
    s.Post("/device/sessions",
           serve(Endpoint::sessions, [this, authorization](const httplib::Request& req) {
               return model_.uploadSessions(authorization(req), req.body);
           }));
    s.Get("/device/known-games",
          serve(Endpoint::knownGames, [this, authorization](const httplib::Request& req) {
              return model_.knownGames(authorization(req));
          }));
    s.Get("/games/search", serve(Endpoint::search, [this](const httplib::Request& req) {
              // q is empty when absent, and limit is passed as an empty string when not given.
              return model_.searchGames(req.get_param_value("q"),
                                        req.has_param("limit") ? req.get_param_value("limit") : "");
          }));
}

// The faults to hand out and the request record.
void StandIn::addTrafficControls() {
    httplib::Server& s = *server_;
    // {"endpoint":..., "kind":..., "count":N, ...} queues one fault N times; {"endpoint":...,
    // "sequence":[{"kind":...}, ...]} queues a scripted sequence.
    s.Post("/_control/faults", [this](const httplib::Request& req, httplib::Response& res) {
        const auto settings = jsonBody(req);
        const auto endpoint =
            settings ? endpointNamed(settings->value("endpoint", "")) : std::nullopt;
        std::vector<std::pair<Fault, std::size_t>> faults;
        // Each step is queued once, in order. For example,
        // [{"kind":"drop"},{"kind":"none"},{"kind":"status","status":503}] makes the next three
        // requests drop, answer normally, then answer 503.
        if (endpoint && settings->contains("sequence") && (*settings)["sequence"].is_array()) {
            for (const json& step : (*settings)["sequence"]) {
                const auto fault = step.is_object() ? faultFromJson(step) : std::nullopt;
                if (!fault) {
                    // One bad step rejects the whole call before anything is queued, because
                    // injection only happens after the loop.
                    return sendJson(res, 400, {{"error", "every step needs a known kind"}});
                }
                faults.emplace_back(*fault, 1);
            }
        } else if (const auto fault = endpoint ? faultFromJson(*settings) : std::nullopt) {
            // count defaults to 1; a count of 0 queues nothing but still answers 200.
            faults.emplace_back(*fault, settings->value("count", std::size_t{1}));
        } else {
            return sendJson(res, 400, {{"error", "endpoint and a known kind are required"}});
        }
        // Each call takes the lock separately, so a request arriving during this loop can take an
        // early step.
        for (const auto& [fault, count] : faults) {
            injectFaults(*endpoint, fault, count);
        }
        sendJson(res, 200, json::object());
    });
    s.Delete("/_control/faults", [this](const httplib::Request&, httplib::Response& res) {
        clearFaults();
        sendJson(res, 200, json::object());
    });
    s.Get("/_control/requests", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, requestsJson(requests()));
    });
    s.Delete("/_control/requests", [this](const httplib::Request&, httplib::Response& res) {
        clearRequests();
        sendJson(res, 200, json::object());
    });
}

// What a person does in the app, and what the model knows of pairings and devices.
void StandIn::addAccountControls() {
    httplib::Server& s = *server_;
    s.Post("/_control/approve", [this](const httplib::Request& req, httplib::Response& res) {
        const auto settings = jsonBody(req);
        const auto token =
            settings ? model_.approvePairing(settings->value("code", "")) : std::nullopt;
        if (!token) {
            return sendJson(res, 404, {{"error", "no pending pairing with that code"}});
        }
        sendJson(res, 200, {{"deviceToken", *token}});
    });
    s.Post("/_control/expire", [this](const httplib::Request& req, httplib::Response& res) {
        const auto settings = jsonBody(req);
        if (!settings || !model_.expirePairing(settings->value("code", ""))) {
            return sendJson(res, 404, {{"error", "no pending pairing with that code"}});
        }
        sendJson(res, 200, json::object());
    });
    s.Post("/_control/devices", [this](const httplib::Request& req, httplib::Response& res) {
        const auto settings = jsonBody(req);
        // The name defaults to "Test PC" when the body is missing, malformed or has no name.
        sendJson(res, 200,
                 {{"deviceToken",
                   model_.addDevice(settings ? settings->value("name", "Test PC") : "Test PC")}});
    });
    s.Post("/_control/revoke", [this](const httplib::Request& req, httplib::Response& res) {
        const auto settings = jsonBody(req);
        std::optional<std::string> token;
        // An absent deviceToken is passed as nullopt, which is distinct from an empty string.
        if (settings && settings->contains("deviceToken")) {
            token = settings->value("deviceToken", "");
        }
        sendJson(res, 200, {{"revoked", model_.revokeTokens(token)}});
    });
    s.Post("/_control/pairing-lifetime",
           [this](const httplib::Request& req, httplib::Response& res) {
               const auto settings = jsonBody(req);
               model_.setPairingLifetime(
                   std::chrono::milliseconds(settings ? settings->value("ms", 600'000) : 600'000));
               sendJson(res, 200, json::object());
           });
    // {"offsetMs": N}: the service's clock runs N ms ahead of this machine's (behind if N < 0).
    s.Post("/_control/clock", [this](const httplib::Request& req, httplib::Response& res) {
        const auto settings = jsonBody(req);
        // Rejects non-integers such as 1.5 or "100"; negative whole numbers are accepted.
        if (!settings || !settings->contains("offsetMs") ||
            !(*settings)["offsetMs"].is_number_integer()) {
            return sendJson(res, 400, {{"error", "offsetMs must be a whole number"}});
        }
        model_.setClockOffset(
            std::chrono::milliseconds((*settings)["offsetMs"].get<std::int64_t>()));
        sendJson(res, 200, json::object());
    });
    s.Get("/_control/pairings", [this](const httplib::Request&, httplib::Response& res) {
        json list = json::array();
        for (const PairingView& p : model_.pairings()) {
            list.push_back({{"pairingId", p.pairingId},
                            {"code", p.code},
                            {"deviceName", p.deviceName},
                            {"state", p.state}});
        }
        sendJson(res, 200, list);
    });
    s.Get("/_control/devices", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, devicesJson(model_.devices()));
    });
}

} // namespace playtally::standin
