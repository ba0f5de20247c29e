#pragma once
// What the dialog shown in place of the window says: that the window needs the WebView2 runtime
// and, while the PC is not paired, the pairing code in the page's own words. Built from the
// status the page would draw (the answer to "get_status", the "status" events), so that the
// shell needs to know nothing of the app.

#include "shell/win32/webview2_runtime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace playtally::win32 {

// The runtime's download page: the only address the dialog ever opens.
inline constexpr std::wstring_view kRuntimeDownloadUrl =
    L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";

struct FallbackText {
    std::string heading;
    std::string body;
    // Unpaired: the dialog carries the "Get a new code" button, enabled when a code can be asked.
    bool pairing = false;
    bool newCodeOffered = false;

    bool operator==(const FallbackText&) const = default;
};

// The texts for a status (a JSON text; empty before the first) received `secondsSinceStatus`
// seconds ago: the code counts down from the status's "secondsLeft", as the page's does.
FallbackText fallbackText(std::string_view statusJson, std::int64_t secondsSinceStatus);

// Whether a task dialog's text may change in place (TDM_UPDATE_ELEMENT_TEXT), as the countdown
// does each second: only to a text no longer and of as many lines as the one shown, since the
// dialog does not grow for it and would clip the rest. Any other change lays the dialog out
// again (TDM_SET_ELEMENT_TEXT).
bool changesInPlace(std::wstring_view shown, std::wstring_view next);

// Why the window could not be shown, as the advice differs: no runtime (download it); one that
// is installed but could not start (repair or reinstall it); the runtime that
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names could not start (a reinstall would not help: the
// variable is wrong); the window itself could not be made, or its page kept crashing (try again,
// and the log says why).
enum class RuntimeProblemKind { missing, failing, overrideFolder, window, page };

struct RuntimeProblem {
    RuntimeProblemKind kind = RuntimeProblemKind::missing;
    std::string errorCode; // "0x80070002", which support asks for; empty when missing

    bool operator==(const RuntimeProblem&) const = default;
};

RuntimeProblem runtimeProblem(const BrowserFailure& failure);

// What to do about `problem`: with a hyperlink to kRuntimeDownloadUrl in a task dialog's markup,
// or with the address spelled out for a plain message box, where the advice is to get it.
std::string runtimeNote(const RuntimeProblem& problem, bool withLink);

} // namespace playtally::win32
