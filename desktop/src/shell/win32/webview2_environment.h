#pragma once
// The browser environment, one at a time: made when a window needs one and used by every later
// window while its browser process lives. It is dropped, and the runtime found again at the
// next window, when its browser process exited, when a newer runtime is ready and no window
// uses it, and when it could not make a controller: an Evergreen runtime updates itself while
// the program runs for days, and the old version's files go. A dropped environment lets go of
// the runtime's library once nothing made from it is left.

#include "platform/win32/com_ptr.h"
#include "shell/win32/webview2_api.h"
#include "shell/win32/webview2_runtime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace playtally::win32 {

// "--disable-features=..." and the rest: the browser-engine arguments the environment starts
// with.
extern const wchar_t* const kBrowserArguments;

// A started runtime: its library, the environment made from it and where it was found. A
// window holds it for as long as its browser lives.
class StartedRuntime {
public:
    StartedRuntime(LoadedRuntime loaded, std::wstring folder, int runtimeType);
    StartedRuntime(const StartedRuntime&) = delete;
    StartedRuntime& operator=(const StartedRuntime&) = delete;
    ~StartedRuntime();

    ICoreWebView2Environment* environment() const { return environment_.get(); }
    const std::wstring& folder() const { return folder_; }
    // A failure at `stage` of this runtime, for the log and the dialog.
    BrowserFailure failure(std::string stage, HRESULT code) const;

private:
    friend class SharedEnvironment;
    void watch(ICoreWebView2Environment* environment);

    LoadedRuntime loaded_; // let go of last, after everything made from it
    std::wstring folder_;
    int runtimeType_;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Environment5> withExitEvent_; // none before runtimes that have it
    EventRegistrationToken exitToken_{};
    EventRegistrationToken newVersionToken_{};
    bool outdated_ = false;      // a newer runtime is ready
    bool browserExited_ = false; // its browser process reported its exit
};
using RuntimeLease = std::shared_ptr<StartedRuntime>;

class SharedEnvironment {
public:
    // Called with the started runtime, or with none and why.
    using Ready = std::function<void(const RuntimeLease& runtime, const BrowserFailure& failure)>;

    static SharedEnvironment& instance();

    // Calls ready with the environment: at once when one serves, otherwise once the runtime has
    // made one. What fails before the runtime is asked (none installed, a library that does not
    // load) is returned instead, without a call. Event-loop thread only, like all here.
    std::optional<BrowserFailure> request(const std::string& appId, Ready ready);

    // The environment of `runtime` can serve no more windows; nothing when it is no longer the
    // current one.
    void drop(const StartedRuntime* runtime);

    // The browser process of an environment let go of for a newer runtime is still exiting. It
    // holds the data folder until then, and the new runtime's browser cannot start on it.
    bool olderBrowserExiting() const;
    // Called once that browser process has exited; only while olderBrowserExiting() holds.
    void afterOlderBrowserExits(std::function<void()> exited);

private:
    friend class StartedRuntime; // tells of its environment's events
    SharedEnvironment() = default;
    std::optional<BrowserFailure> start(const std::string& appId);
    void started(const RuntimeLease& runtime, HRESULT result, ICoreWebView2Environment* made);
    void outdated(const StartedRuntime* runtime);
    void browserExited(const StartedRuntime* runtime);

    RuntimeLease current_;
    std::vector<Ready> waiting_;
    // Kept to hear its browser's exit; let go of at the next request after it.
    RuntimeLease exiting_;
    std::vector<std::function<void()>> afterExit_;
};

} // namespace playtally::win32
