#include "shell/win32/fallback_text.h"

#include "platform/win32/wide_text.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace playtally::win32 {
namespace {

using Json = nlohmann::json;

// The page's texts (ui/index.html, ui/app.js).
constexpr std::string_view kConnect = "Connect this PC";
constexpr std::string_view kNoCode = "\u00B7\u00B7\u00B7-\u00B7\u00B7\u00B7";
constexpr std::string_view kWhere = "Enter it in the app: Settings \u2192 PC tracker.";
constexpr std::string_view kGettingCode = "Getting a code\u2026";
constexpr std::string_view kExpired = "That code expired.";
constexpr std::string_view kOffline = "Offline, still trying \u00B7 ";

constexpr std::string_view kNoWindow = "Playtally can't show its window";
constexpr std::string_view kRunning = "Playtally keeps running in the tray.";
constexpr std::string_view kTracking = "Playtally keeps tracking your games from the tray.";

std::string textAt(const Json& object, const char* key) {
    const auto value = object.find(key);
    return value != object.end() && value->is_string() ? value->get<std::string>() : "";
}

std::string expiresIn(std::int64_t seconds) {
    const std::int64_t rest = seconds % 60;
    return "Expires in " + std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") +
           std::to_string(rest);
}

FallbackText pairingText(const Json& pairing, std::int64_t secondsSinceStatus) {
    const std::string state = textAt(pairing, "state");
    const auto secondsLeft = pairing.find("secondsLeft");
    const std::int64_t left =
        secondsLeft != pairing.end() && secondsLeft->is_number_integer()
            ? std::max<std::int64_t>(0, secondsLeft->get<std::int64_t>() - secondsSinceStatus)
            : 0;
    const bool waiting = state == "waiting" && left > 0;
    std::string code = waiting ? textAt(pairing, "code") : std::string(kNoCode);
    std::string note;
    if (state == "starting") {
        note = kGettingCode;
    } else if (waiting) {
        const auto offline = pairing.find("offline");
        note = (offline != pairing.end() && offline->is_boolean() && offline->get<bool>()
                    ? std::string(kOffline)
                    : "") +
               expiresIn(left);
    } else if (state == "failed") {
        note = textAt(pairing, "message");
    } else if (state != "idle") {
        note = kExpired; // before a run begins (idle) there is no code to have expired
    }
    // The code goes in the heading, which the dialog shows large, as the page does.
    FallbackText text{std::string(kConnect) + ": " + code, std::string(kWhere), true,
                      !(waiting || state == "starting" || state == "idle")};
    if (!note.empty()) {
        text.body += "\n" + note;
    }
    return text;
}

} // namespace

FallbackText fallbackText(std::string_view statusJson, std::int64_t secondsSinceStatus) {
    const Json status = Json::parse(statusJson, nullptr, /*allow_exceptions=*/false);
    const auto paired = status.is_object() ? status.find("paired") : status.end();
    if (paired == status.end() || !paired->is_boolean()) {
        return {std::string(kNoWindow), std::string(kRunning), false, false};
    }
    if (paired->get<bool>()) {
        return {std::string(kNoWindow), std::string(kTracking), false, false};
    }
    const auto pairing = status.find("pairing");
    return pairingText(pairing != status.end() && pairing->is_object() ? *pairing : Json::object(),
                       secondsSinceStatus);
}

bool changesInPlace(std::wstring_view shown, std::wstring_view next) {
    return next.size() <= shown.size() &&
           std::ranges::count(next, L'\n') == std::ranges::count(shown, L'\n');
}

std::string runtimeNote(const RuntimeProblem& problem, bool withLink) {
    const std::string url = narrow(kRuntimeDownloadUrl);
    const std::string what =
        problem.installed
            ? "The Microsoft Edge WebView2 Runtime is installed but could not start (error " +
                  problem.errorCode + "). "
            : "Playtally's window needs the Microsoft Edge WebView2 Runtime. ";
    const std::string action =
        problem.installed ? "Install it again from Microsoft" : "Download it from Microsoft";
    const std::string then = ", then choose Open app in the tray icon's menu.";
    return withLink ? what + "<a href=\"" + url + "\">" + action + "</a>" + then
                    : what + action + " (" + url + ")" + then;
}

} // namespace playtally::win32
