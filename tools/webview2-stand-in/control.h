#pragma once
// What a test in the host's process can ask of the stand-in runtime, once the host has loaded
// it: the library's exports, found by name.

#include <windows.h>

#include <chrono>
#include <functional>
#include <objbase.h>
#include <string>
#include <thread>
#include <type_traits>

namespace webview2_stand_in {

// The journal as JSON text: {"entries": [...], "faults": [...], "liveObjects": n,
// "environments": n}. Entries are {"call": "Kind.Method", "with": ...} for the host's calls
// and {"event": ...} for what the engine did.
using JournalFn = char*(STDMETHODCALLTYPE*)(); // freed with CoTaskMemFree
using ClearJournalFn = void(STDMETHODCALLTYPE*)();
using RunFn = void(STDMETHODCALLTYPE*)();
// The page of the window opened last posts a message as a string; source none means the
// document's own address.
using PostWebMessageFn = HRESULT(STDMETHODCALLTYPE*)(LPCWSTR text, LPCWSTR source);
// The page follows a link, or asks for a new window (window.open).
using PageUriFn = HRESULT(STDMETHODCALLTYPE*)(LPCWSTR uri);
// Kind 0: the browser process ends (each browser reports it, then each environment); kind 1:
// only the page's process of the window opened last.
using FailProcessFn = HRESULT(STDMETHODCALLTYPE*)(int kind);
using FailNextCreationFn = void(STDMETHODCALLTYPE*)(HRESULT environment, HRESULT controller);
using BeginFn = HRESULT(STDMETHODCALLTYPE*)();

struct Control {
    JournalFn journal = nullptr;
    ClearJournalFn clearJournal = nullptr;
    PostWebMessageFn postWebMessage = nullptr;
    PageUriFn navigate = nullptr;
    PageUriFn openWindow = nullptr;
    FailProcessFn failProcess = nullptr;
    FailNextCreationFn failNextCreation = nullptr;
    // An update replaced this version: its environments make no more controllers (they fail
    // with ERROR_FILE_NOT_FOUND) and no environment starts from it.
    RunFn retireVersion = nullptr;
    // Every environment raises NewBrowserVersionAvailable.
    RunFn announceNewVersion = nullptr;
    // Every environment's browser process starts a normal exit that takes until
    // finishBrowserExits: meanwhile a new environment on the same user data folder fails with
    // ERROR_INVALID_STATE. ERROR_BUSY while a browser is open, which keeps its
    // process running.
    BeginFn beginBrowserExits = nullptr;
    // The exiting browser processes are gone: their folders are free, and each environment
    // reports BrowserProcessExited (kind normal).
    RunFn finishBrowserExits = nullptr;

    // The exports of the loaded stand-in; all null while it is not loaded.
    static Control find(HMODULE library = ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll")) {
        Control control;
        if (!library) {
            return control;
        }
        const auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
        };
        get(control.journal, "WebView2StandInJournal");
        get(control.clearJournal, "WebView2StandInClearJournal");
        get(control.postWebMessage, "WebView2StandInPostWebMessage");
        get(control.navigate, "WebView2StandInNavigate");
        get(control.openWindow, "WebView2StandInOpenWindow");
        get(control.failProcess, "WebView2StandInFailProcess");
        get(control.failNextCreation, "WebView2StandInFailNextCreation");
        get(control.retireVersion, "WebView2StandInRetireVersion");
        get(control.announceNewVersion, "WebView2StandInAnnounceNewVersion");
        get(control.beginBrowserExits, "WebView2StandInBeginBrowserExits");
        get(control.finishBrowserExits, "WebView2StandInFinishBrowserExits");
        return control;
    }

    explicit operator bool() const { return journal != nullptr; }

    std::string journalText() const {
        char* raw = journal();
        std::string text = raw ? raw : "";
        ::CoTaskMemFree(raw);
        return text;
    }
};

// The version folder of the stand-in installed beside the running test by the build's
// playtally_install_webview2_stand_in: <test dir>\webview2-runtime\<version>.
inline std::wstring installedBesideTest(const std::wstring& version) {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring program(path, length);
    return program.substr(0, program.find_last_of(L'\\') + 1) + L"webview2-runtime\\" + version;
}

// The stand-in answers through the message loop: a test turns it until `done` holds, false on
// timeout. `runQueued` runs the test's own queued work and says whether there was any.
inline bool turnMessageLoopUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                 const std::function<bool()>& runQueued = {}) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MSG message{};
        bool busy = false;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
            busy = true;
        }
        if (runQueued && runQueued()) {
            busy = true;
        }
        if (!busy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

} // namespace webview2_stand_in
