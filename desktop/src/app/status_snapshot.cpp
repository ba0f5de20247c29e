/*
 * Turns a status snapshot into compact JSON for the page, and derives the program name shown for a
 * bound path. Each list and the pairing object are built first and moved into the outer object;
 * ordered_json keeps members in insertion order, which is the order written here.
 */
#include "app/status_snapshot.h"

#include "text/compact_json.h"

#include <nlohmann/json.hpp>

namespace playtally {
namespace {

using Json = nlohmann::ordered_json;

// An empty optional becomes JSON null, so the key is always present.
template <typename T> Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

std::string toJson(const StatusSnapshot& status) {
    // Code and message are null when absent; secondsLeft and offline are always written, even when
    // idle.
    Json pairing = {{"state", status.pairing.state},
                    {"code", orNull(status.pairing.code)},
                    {"secondsLeft", status.pairing.secondsLeft},
                    {"offline", status.pairing.offline},
                    {"message", orNull(status.pairing.message)}};
    Json playing = Json::array();
    for (const auto& p : status.playing)
        playing.push_back({{"title", p.title}, {"startedAt", p.startedAt}});
    Json today = Json::array();
    for (const auto& t : status.today)
        today.push_back({{"title", t.title}, {"minutes", t.minutes}, {"status", t.status}});
    Json binds = Json::array();
    for (const auto& b : status.binds)
        binds.push_back({{"path", b.path},
                         {"program", b.program},
                         {"title", b.title},
                         {"coverUrl", orNull(b.coverUrl)}});

    Json out = {{"paired", status.paired},
                {"apiBase", status.apiBase},
                {"pairing", std::move(pairing)},
                {"playing", std::move(playing)},
                {"today", std::move(today)},
                {"notTracked", status.notTracked},
                {"binds", std::move(binds)},
                {"knownGames", status.knownGames},
                {"pause", status.pause},
                {"pausedUntil", orNull(status.pausedUntil)},
                {"queued", status.queued},
                {"gamesIndexed", status.gamesIndexed},
                {"startAtLogin", status.startAtLogin},
                {"dontCountAway", status.dontCountAway},
                {"awayUnavailable", orNull(status.awayUnavailable)},
                {"now", status.now}};
    // Titles come from outside (launchers, the service); bad UTF-8 is replaced, never thrown on.
    return compactJson(out);
}

std::string programName(const std::string& path) {
    // Either separator counts, so mixed paths work: "C:\Games/x.exe" gives "x.exe", "dir/" gives
    // an empty name, and "x.exe" comes back whole.
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace playtally
