// The runtime's entry point, which the host's loader finds by name, and the controls of the
// tests.

#include "control.h"
#include "controller.h"
#include "environment.h"
#include "journal.h"
#include "module.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"
#include "ui_thread.h"
#include "webview.h"

#include <cstring>
#include <filesystem>
#include <objbase.h>

using playtally::win32::ComPtr;
using playtally::win32::narrow;
using namespace webview2_stand_in;

namespace {

// The runtime's version is the name of its version folder: <version>\EBWebView\x64\this.dll.
std::wstring ownVersion() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(thisModule(), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return L"";
    }
    return std::filesystem::path(path).parent_path().parent_path().parent_path().filename();
}

std::wstring
readOption(ICoreWebView2EnvironmentOptions* options,
           HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR raw = nullptr;
    const HRESULT result = (options->*get)(&raw);
    const playtally::win32::CoTaskString owned(raw);
    return SUCCEEDED(result) && raw ? std::wstring(raw) : std::wstring();
}

// The engine lives in a single-threaded apartment.
HRESULT apartmentError() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(::CoGetApartmentType(&type, &qualifier))) {
        return CO_E_NOTINITIALIZED;
    }
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? S_OK : RPC_E_CHANGED_MODE;
}

} // namespace

// The loader unloads the library whatever happens here: a report that cannot be made is lost,
// never thrown into it.
// NOLINTNEXTLINE(readability-identifier-naming): the entry point's fixed name
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID processEnding) {
    if (reason != DLL_PROCESS_DETACH) {
        return TRUE;
    }
    try {
        recordUnload(queuedTasks());
        // Let go while the process goes on: nothing of the library may be called again.
        if (!processEnding) {
            closeRunner();
            unregisterViewClass();
        }
    } catch (...) { // NOLINT(bugprone-empty-catch)
        // Nothing may unwind out of DllMain; the journal's last line is then missing, as a
        // crashed runtime's would be.
    }
    return TRUE;
}

// The runtime's entry point keeps the name the host's loader looks up, and the tests' controls
// the Win32 PascalCase of the exports around them.
// NOLINTBEGIN(readability-identifier-naming): exported C names, looked up by name
extern "C" {

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const auto typed = ComPtr<IUnknown>(options).query<ICoreWebView2EnvironmentOptions>();
    nlohmann::json details = {{"runtimeType", runtimeType},
                              {"userDataFolder", userDataFolder ? narrow(userDataFolder) : ""}};
    if (typed) {
        details["additionalBrowserArguments"] = narrow(readOption(
            typed.get(), &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments));
        details["targetCompatibleBrowserVersion"] = narrow(readOption(
            typed.get(), &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion));
    }
    record({{"call", "CreateWebViewEnvironmentWithOptionsInternal"}, {"with", details}});
    if (!handler) {
        return E_POINTER;
    }
    if (runtimeType != 0 && runtimeType != 1) {
        return E_INVALIDARG;
    }
    if (const HRESULT apartment = apartmentError(); FAILED(apartment)) {
        recordFault("the environment was asked for outside a single-threaded apartment");
        return apartment;
    }
    later([done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler),
           folder = std::wstring(userDataFolder ? userDataFolder : L"")] {
        HRESULT failure = Environment::takeEnvironmentFailure();
        // A retired version's browser files are gone.
        if (SUCCEEDED(failure) && Environment::retired()) {
            failure = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        // A second browser process is never started on a folder another one still holds.
        if (SUCCEEDED(failure) && Environment::folderHeld(folder)) {
            failure = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        const std::string version = narrow(ownVersion());
        if (FAILED(failure)) {
            record({{"event", "EnvironmentCreated"},
                    {"result", static_cast<long>(failure)},
                    {"version", version}});
            done->Invoke(failure, nullptr);
            return;
        }
        record({{"event", "EnvironmentCreated"}, {"result", 0}, {"version", version}});
        const auto environment = ComPtr<Environment>::adopt(new Environment(ownVersion(), folder));
        done->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

__declspec(dllexport) char* STDMETHODCALLTYPE WebView2StandInJournal() {
    const std::string text = journalText();
    auto* copy = static_cast<char*>(::CoTaskMemAlloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

__declspec(dllexport) void STDMETHODCALLTYPE WebView2StandInClearJournal() {
    clearJournal();
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE
    WebView2StandInPostWebMessage(LPCWSTR text, LPCWSTR source) {
    WebView* webview = WebView::current();
    if (!webview || !text) {
        return E_INVALIDARG;
    }
    return webview->pagePosts(text, source ? source : L"");
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE WebView2StandInNavigate(LPCWSTR uri) {
    WebView* webview = WebView::current();
    return webview && uri ? webview->pageNavigates(uri) : E_INVALIDARG;
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE WebView2StandInOpenWindow(LPCWSTR uri) {
    WebView* webview = WebView::current();
    return webview && uri ? webview->pageOpensWindow(uri) : E_INVALIDARG;
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE WebView2StandInFailProcess(int kind) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        Environment::endBrowserProcesses();
        return S_OK;
    }
    WebView* webview = WebView::current();
    return webview ? webview->processFails(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind))
                   : E_INVALIDARG;
}

__declspec(dllexport) void STDMETHODCALLTYPE WebView2StandInRetireVersion() {
    Environment::retireVersion();
}

__declspec(dllexport) void STDMETHODCALLTYPE WebView2StandInAnnounceNewVersion() {
    Environment::announceNewVersion();
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE WebView2StandInBeginBrowserExits() {
    return Environment::beginBrowserExits();
}

__declspec(dllexport) void STDMETHODCALLTYPE WebView2StandInFinishBrowserExits() {
    Environment::finishBrowserExits();
}

__declspec(dllexport) void STDMETHODCALLTYPE
    WebView2StandInFailNextCreation(HRESULT environment, HRESULT controller) {
    Environment::failNext(environment, controller);
}

} // extern "C"
// NOLINTEND(readability-identifier-naming)

// The tests call these through control.h's types: they must be the same.
static_assert(std::is_same_v<decltype(&WebView2StandInJournal), JournalFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInClearJournal), ClearJournalFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInPostWebMessage), PostWebMessageFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInNavigate), PageUriFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInOpenWindow), PageUriFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInFailProcess), FailProcessFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInFailNextCreation), FailNextCreationFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInRetireVersion), RunFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInAnnounceNewVersion), RunFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInBeginBrowserExits), BeginFn>);
static_assert(std::is_same_v<decltype(&WebView2StandInFinishBrowserExits), RunFn>);
