#pragma once
// The browser environment: one for the life of the process, made when the first window needs it
// and used by every later window (a new one made right after the last browser process ended can
// fail to start). Its reference is kept until the process ends, as the runtime's library is.

#include "platform/win32/com_ptr.h"
#include "shell/win32/webview2_api.h"

#include <functional>
#include <string>
#include <vector>

namespace playtally::win32 {

// "--disable-features=..." and the rest: the browser-engine arguments the environment starts
// with.
extern const wchar_t* const kBrowserArguments;

class SharedEnvironment {
public:
    // Called with the environment, or with none when it could not be made.
    using Ready = std::function<void(ICoreWebView2Environment*)>;

    static SharedEnvironment& instance();

    // Calls ready with the environment: at once when it exists, otherwise once the runtime has
    // made it. False, without a call, when there is no runtime to ask. Event-loop thread only.
    bool request(const std::string& appId, Ready ready);

private:
    SharedEnvironment() = default;
    bool start(const std::string& appId);

    ComPtr<ICoreWebView2Environment> environment_;
    std::vector<Ready> waiting_;
};

} // namespace playtally::win32
