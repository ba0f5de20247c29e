#pragma once
// The program's window against the stand-in WebView2 runtime: the stand-in registered for the
// test user as the runtime's installer registers it, a window opened with callbacks that a test
// watches, and a message loop the test turns until the browser has done what it waits for.

#include "control.h"
#include "platform/win32/com_ptr.h"
#include "shell/win32/webview_window.h"

#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace playtally::win32::test_support {

// The stand-in as a runtime of `version` (a folder the build puts beside the test), registered
// under the test user's EdgeUpdate key for as long as this lives.
class StandInRegistration {
public:
    explicit StandInRegistration(const std::wstring& version);
    StandInRegistration(const StandInRegistration&) = delete;
    StandInRegistration& operator=(const StandInRegistration&) = delete;
    ~StandInRegistration();

    static constexpr wchar_t kCurrentVersion[] = L"120.0.2210.91";
    static constexpr wchar_t kTooOldVersion[] = L"100.0.1185.36";
};

class StandInWindow : public ::testing::Test {
protected:
    struct Call {
        std::string name;
        std::string argsJson;
        ReplyFn reply;
    };

    StandInWindow() : registration_(StandInRegistration::kCurrentVersion) {}

    // Opens and shows a window whose commands land in calls_ (or answer at once through
    // answer_); none when the browser could not be started (lastFailure_ says why).
    std::unique_ptr<WebViewWindow> open();

    // Turns the message loop (and the dispatched tasks) until `done` or a timeout (a failure).
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void pumpFor(std::chrono::milliseconds time);

    webview2_stand_in::Control control() const { return webview2_stand_in::Control::find(); }
    nlohmann::json journal() const;
    // The journal's entries with this "event" or "call" name, in order.
    std::vector<nlohmann::json> entries(const std::string& name) const;
    bool loaded() const; // the page's document is in, with everything it links to
    long liveObjects() const { return journal()["liveObjects"].get<long>(); }
    std::vector<std::string> faults() const;
    // The messages the host posted to the page since the journal was last cleared.
    std::vector<nlohmann::json> postedToPage() const;

    std::function<std::optional<CommandReply>(const Call&)> answer_;
    std::vector<Call> calls_;
    int closed_ = 0;
    int browserFailed_ = 0;
    std::optional<BrowserFailure> lastFailure_;
    // The window's clock for its page's failures, when a test moves time itself.
    std::function<std::chrono::steady_clock::time_point()> clock_;

private:
    ComApartment com_; // the browser lives in a single-threaded apartment
    StandInRegistration registration_;
    std::deque<std::function<void()>> dispatched_;
};

} // namespace playtally::win32::test_support
