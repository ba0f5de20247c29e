#include "shell/win32/webview2_environment.h"

#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"
#include "shell/win32/com_objects.h"
#include "shell/win32/webview2_runtime.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <utility>

namespace playtally::win32 {

const wchar_t* const kBrowserArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-gpu "
    L"--disable-gpu-compositing";

namespace {

std::wstring browserDataFolder(const std::string& appId) {
    wchar_t* raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
    const CoTaskString localAppData(raw);
    if (FAILED(result) || !raw) {
        return {};
    }
    return std::wstring(raw) + L"\\" + wide(appId);
}

} // namespace

SharedEnvironment& SharedEnvironment::instance() {
    static auto* const shared = new SharedEnvironment;
    return *shared;
}

bool SharedEnvironment::request(const std::string& appId, Ready ready) {
    if (environment_) {
        ready(environment_.get());
        return true;
    }
    waiting_.push_back(std::move(ready));
    if (waiting_.size() > 1 || start(appId)) {
        return true;
    }
    waiting_.clear();
    return false;
}

bool SharedEnvironment::start(const std::string& appId) {
    const auto folder = findRuntimeFolder(runtimeRegistrations());
    if (!folder) {
        return false;
    }
    const auto createEnvironment = loadRuntime(runtimeLibraryPath(*folder));
    if (!createEnvironment) {
        return false;
    }
    const auto created = makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this](HRESULT result, ICoreWebView2Environment* environment) {
            if (SUCCEEDED(result) && environment) {
                environment_ = ComPtr<ICoreWebView2Environment>(environment);
            }
            for (const Ready& ready : std::exchange(waiting_, {})) {
                ready(environment_.get());
            }
            return S_OK;
        });
    const auto options =
        ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(kBrowserArguments));
    const std::wstring dataFolder = browserDataFolder(appId);
    return SUCCEEDED((*createEnvironment)(true, kInstalledRuntime,
                                          dataFolder.empty() ? nullptr : dataFolder.c_str(),
                                          options.get(), created.get()));
}

} // namespace playtally::win32
