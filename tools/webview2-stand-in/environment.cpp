#include "environment.h"

#include "controller.h"
#include "event_args.h"
#include "platform/win32/co_task_text.h"
#include "platform/win32/wide_text.h"
#include "resources.h"
#include "ui_thread.h"
#include "webview.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace webview2_stand_in {
namespace {

std::atomic<HRESULT> environmentFailure{S_OK};
std::atomic<HRESULT> controllerFailure{S_OK};
std::atomic<bool> versionRetired{false};

// The user data folders of browser processes that are exiting.
std::vector<std::wstring>& heldFolders() {
    static auto* const all = new std::vector<std::wstring>;
    return *all;
}

bool sameFolder(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The environments the host still holds, oldest first.
std::vector<Environment*>& liveEnvironments() {
    static auto* const all = new std::vector<Environment*>;
    return *all;
}

} // namespace

Environment::Environment(std::wstring version, std::wstring userDataFolder)
    : Object("Environment"), version_(std::move(version)),
      userDataFolder_(std::move(userDataFolder)) {
    environmentMade();
    liveEnvironments().push_back(this);
}

void Environment::retire() {
    std::erase(liveEnvironments(), this);
    newVersion_.clear();
    browserExited_.clear();
}

void Environment::retireVersion() {
    versionRetired = true;
    record({{"event", "VersionRetired"}});
}

bool Environment::retired() {
    return versionRetired;
}

void Environment::announceNewVersion() {
    for (Environment* environment : liveEnvironments()) {
        later([self = ComPtr<Environment>(environment)] {
            record({{"event", "NewBrowserVersionAvailable"}});
            self->newVersion_.raise(static_cast<ICoreWebView2Environment*>(self.get()), nullptr);
        });
    }
}

void Environment::endBrowserProcesses() {
    WebView::browserProcessEnded();
    for (Environment* environment : liveEnvironments()) {
        environment->browserGone_ = true;
        later([self = ComPtr<Environment>(environment)] {
            self->browserExits(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
        });
    }
}

HRESULT Environment::beginBrowserExits() {
    if (WebView::current()) {
        return HRESULT_FROM_WIN32(ERROR_BUSY);
    }
    for (Environment* environment : liveEnvironments()) {
        environment->browserExiting_ = true;
        heldFolders().push_back(environment->userDataFolder_);
    }
    record({{"event", "BrowserProcessExiting"}});
    return S_OK;
}

// The folders are free once the processes are gone, whether or not the host still holds their
// environments.
void Environment::finishBrowserExits() {
    heldFolders().clear();
    for (Environment* environment : liveEnvironments()) {
        if (std::exchange(environment->browserExiting_, false)) {
            later([self = ComPtr<Environment>(environment)] {
                self->browserExits(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
            });
        }
    }
}

bool Environment::folderHeld(const std::wstring& userDataFolder) {
    return std::ranges::any_of(
        heldFolders(), [&](const std::wstring& held) { return sameFolder(held, userDataFolder); });
}

void Environment::browserExits(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
    record({{"event", "BrowserProcessExited"}, {"kind", static_cast<int>(kind)}});
    const auto args = ComPtr<BrowserExitedArgs>::adopt(new BrowserExitedArgs(kind));
    browserExited_.raise(static_cast<ICoreWebView2Environment*>(this), args.get());
}

void Environment::failNext(HRESULT environment, HRESULT controller) {
    environmentFailure = environment;
    controllerFailure = controller;
}

HRESULT Environment::takeEnvironmentFailure() {
    return environmentFailure.exchange(S_OK);
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // Whether the parent was shown: a browser made for a hidden parent may stay blank.
    const nlohmann::json details = {{"parentVisible", ::IsWindowVisible(parent) != FALSE}};
    if (const HRESULT entered = enter("CreateCoreWebView2Controller", details); FAILED(entered)) {
        return entered;
    }
    if (!handler) {
        return E_POINTER;
    }
    if (!::IsWindow(parent)) {
        return E_INVALIDARG;
    }
    // The browser process of this environment is gone: it starts no more browsers.
    if (browserGone_) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    later([self = ComPtr<Environment>(this), parent,
           done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler)] {
        HRESULT result = controllerFailure.exchange(S_OK);
        // The version's files were removed by the update that replaced it.
        if (SUCCEEDED(result) && versionRetired) {
            result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        // The engine gives up on a window that went away while it started.
        if (SUCCEEDED(result) && !::IsWindow(parent)) {
            result = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        }
        record({{"event", "ControllerCreated"}, {"result", static_cast<long>(result)}});
        if (FAILED(result)) {
            done->Invoke(result, nullptr);
            return;
        }
        const auto controller = ComPtr<Controller>::adopt(new Controller(parent));
        done->Invoke(S_OK, controller.get());
    });
    return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
    if (const HRESULT entered = enter("CreateWebResourceResponse", status); FAILED(entered)) {
        return entered;
    }
    if (!response) {
        return E_POINTER;
    }
    *response = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
    if (const HRESULT entered = enter("get_BrowserVersionString"); FAILED(entered)) {
        return entered;
    }
    return playtally::win32::copyToCoTaskText(version_, version);
}

HRESULT Environment::add_NewBrowserVersionAvailable(
    ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) {
    if (const HRESULT entered = enter("add_NewBrowserVersionAvailable"); FAILED(entered)) {
        return entered;
    }
    return newVersion_.add(handler, token);
}

HRESULT Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken token) {
    if (const HRESULT entered = enter("remove_NewBrowserVersionAvailable"); FAILED(entered)) {
        return entered;
    }
    return newVersion_.remove(token);
}

HRESULT
Environment::add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                      EventRegistrationToken* token) {
    if (const HRESULT entered = enter("add_BrowserProcessExited"); FAILED(entered)) {
        return entered;
    }
    return browserExited_.add(handler, token);
}

HRESULT Environment::remove_BrowserProcessExited(EventRegistrationToken token) {
    if (const HRESULT entered = enter("remove_BrowserProcessExited"); FAILED(entered)) {
        return entered;
    }
    return browserExited_.remove(token);
}

} // namespace webview2_stand_in
