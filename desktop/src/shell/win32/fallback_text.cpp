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

RuntimeProblem runtimeProblem(const BrowserFailure& failure) {
    if (failure.runtimeMissing()) {
        return {};
    }
    const std::string code = hexCode(failure.code);
    if (failure.stage == BrowserFailure::kWindow) {
        return {RuntimeProblemKind::window, code};
    }
    if (failure.stage == BrowserFailure::kPage) {
        return {RuntimeProblemKind::page, code};
    }
    if (failure.runtimeType == kFixedRuntime) {
        return {RuntimeProblemKind::overrideFolder, code};
    }
    return {RuntimeProblemKind::failing, code};
}

std::string runtimeNote(const RuntimeProblem& problem, bool withLink) {
    const std::string url = narrow(kRuntimeDownloadUrl);
    const auto link = [&](const std::string& words) {
        return withLink ? "<a href=\"" + url + "\">" + words + "</a>" : words + " (" + url + ")";
    };
    const std::string then = ", then choose Open app in the tray icon's menu.";
    const std::string error = " (error " + problem.errorCode + ")";
    const std::string tryAgain = "Choose Open app in the tray icon's menu to try again; if it "
                                 "fails again, Playtally's log (playtally.log) tells support why.";
    switch (problem.kind) {
    case RuntimeProblemKind::missing:
        return "Playtally's window needs the Microsoft Edge WebView2 Runtime. " +
               link("Download it from Microsoft") + then;
    case RuntimeProblemKind::failing:
        return "The Microsoft Edge WebView2 Runtime is installed but could not start" + error +
               ". Repair it (Settings \u2192 Apps \u2192 Microsoft Edge WebView2 Runtime \u2192 "
               "Modify) or " +
               link("install it again from Microsoft") + then;
    case RuntimeProblemKind::overrideFolder:
        return "The WebView2 runtime that the WEBVIEW2_BROWSER_EXECUTABLE_FOLDER environment "
               "variable names could not start" +
               error + ". Point the variable at a runtime's folder, or remove it" + then;
    case RuntimeProblemKind::window:
        return "Playtally's window could not be made" + error + ". " + tryAgain;
    case RuntimeProblemKind::page:
        return "Playtally's window stopped: its page crashed three times in a minute. " + tryAgain;
    }
    return {};
}

} // namespace playtally::win32
