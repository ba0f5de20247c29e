#include "bench/fleet_service.h"

#include "bench/sim_random.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

namespace playtally::bench {

namespace {

using nlohmann::json;

struct Route {
    std::string_view method;
    std::string_view path;
    DeviceCall kind;
};
constexpr std::array<Route, kDeviceCalls> kRoutes{{
    {"POST", "/device/heartbeat", DeviceCall::heartbeat},
    {"POST", "/device/sessions", DeviceCall::upload},
    {"GET", "/device/known-games", DeviceCall::knownGames},
}};

const Route* routeOf(const HttpRequest& request) {
    const auto found = std::find_if(kRoutes.begin(), kRoutes.end(), [&](const Route& route) {
        return request.method == route.method &&
               std::string_view(request.url).ends_with(route.path);
    });
    return found == kRoutes.end() ? nullptr : &*found;
}

// A small list: what matters here is how often it is asked for, not its size.
const std::string& knownGamesBody() {
    static const std::string body =
        json{{"version", 7},
             {"games",
              {{{"gameId", 1001}, {"title", "Known Game One"}, {"exe", {"one.exe"}}},
               {{"gameId", 1002},
                {"title", "Known Game Two"},
                {"exe", {"two.exe", "two-launcher.exe"}}}}}}
            .dump();
    return body;
}

// Every session of the batch is logged, in the order sent.
HttpResponse uploadAnswer(const std::string& requestBody) {
    const json sent = json::parse(requestBody, nullptr, false);
    if (!sent.is_object() || !sent.contains("sessions") || !sent["sessions"].is_array()) {
        return HttpResponse{400, R"({"error":{"code":"invalid_body"}})"};
    }
    json results = json::array();
    for (const json& session : sent["sessions"]) {
        results.push_back(
            {{"clientSessionId", session.value("clientSessionId", "")}, {"status", "logged"}});
    }
    return HttpResponse{200, json{{"results", std::move(results)}}.dump()};
}

bool carriesToken(const HttpRequest& request) {
    return std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        return header.first == "Authorization" && header.second.starts_with("Bearer ") &&
               header.second.size() > 7;
    });
}

} // namespace

FleetService::FleetService(Instant start, Instant end, Disturbance disturbance)
    : start_(start), disturbance_(disturbance), now_(start) {
    const auto seconds = static_cast<std::size_t>((end - start + 999) / 1000);
    for (auto& perKind : counts_) {
        perKind.assign(seconds, 0);
    }
}

bool FleetService::failsNow() {
    const std::uint64_t number = calls_++;
    if (now_ < disturbance_.from || now_ >= disturbance_.until) {
        return false;
    }
    switch (disturbance_.kind) {
    case Disturbance::Kind::none:
        return false;
    case Disturbance::Kind::down:
    case Disturbance::Kind::silent:
        return true;
    case Disturbance::Kind::halfBusy:
        return (mix(number) & 1U) != 0;
    }
    return false;
}

void FleetService::count(DeviceCall kind) {
    auto& perKind = counts_[static_cast<std::size_t>(kind)];
    const auto second = static_cast<std::size_t>((now_ - start_) / 1000);
    if (now_ >= start_ && second < perKind.size()) {
        ++perKind[second];
    }
}

HttpResult FleetService::send(const HttpRequest& request, std::chrono::milliseconds timeLimit) {
    const Route* route = routeOf(request);
    if (route == nullptr) {
        return HttpResponse{404, R"({"error":{"code":"not_found"}})"};
    }
    const DeviceCall kind = route->kind;
    count(kind);
    const Disturbance::Kind fault = disturbance_.kind;
    if (failsNow()) {
        ++failed_;
        if (fault == Disturbance::Kind::down) {
            return std::unexpected(TransportFailure{"connection refused"});
        }
        if (fault == Disturbance::Kind::silent) {
            now_ += timeLimit.count();
            return std::unexpected(TransportFailure{"timed out"});
        }
        return HttpResponse{503, R"({"error":{"code":"busy"}})"};
    }
    if (!carriesToken(request)) {
        return HttpResponse{401, R"({"error":{"code":"unauthorized"}})"};
    }
    switch (kind) {
    case DeviceCall::heartbeat:
        return HttpResponse{200, R"({"tracked":true})"};
    case DeviceCall::upload:
        return uploadAnswer(request.body);
    case DeviceCall::knownGames:
        return HttpResponse{200, knownGamesBody()};
    }
    return HttpResponse{500, {}};
}

} // namespace playtally::bench
