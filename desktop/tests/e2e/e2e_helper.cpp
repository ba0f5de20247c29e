// What the end-to-end test needs to do inside the Wine prefix, as a Windows program would:
//
//   playtally_e2e_helper trust            trust the stand-in's CA (PLAYTALLY_TEST_CA_FILE) through
//                                         the Root store, then reach the stand-in
//                                         (PLAYTALLY_TEST_SERVICE_URL) over HTTPS with it
//   playtally_e2e_helper credential NAME  print the secret of the generic credential NAME;
//                                         exit 3 when there is none
//   playtally_e2e_helper end-session      log the user off, as far as the program can tell:
//                                         WM_QUERYENDSESSION, then WM_ENDSESSION, to its window
//   playtally_e2e_helper dialog-text      print the texts of the dialog the program shows in
//                                         its window's place
//   playtally_e2e_helper close-dialog     close that dialog as its user would; fails unless it
//                                         goes and the program's window stays
//   playtally_e2e_helper close-window     close the program's window as its user would; fails
//                                         unless it goes and the program stays
//   playtally_e2e_helper page-call COMMAND ARGS JOURNAL
//                                         the page in the program's window (the stand-in
//                                         WebView2 runtime's) calls COMMAND with the JSON ARGS;
//                                         prints the program's reply, read from the stand-in's
//                                         journal file JOURNAL
//
// Exit 0 on success, 1 when the step failed (with the reason on stderr), 2 on a usage error.

#include "dialog_probe.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"
#include "service_under_test.h"
#include "shell/win32/win32_shell.h"
#include "text/utf.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// wincred.h needs the types windows.h declares.
#include <wincred.h>

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNoCredential = 3;

// Generous: the program answers from its event loop, which a tick may hold up with network
// calls, and the end of the session runs a closing tick that may upload.
constexpr UINT kQueryTimeoutMs = 20'000;
constexpr UINT kEndTimeoutMs = 60'000;

int failed(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return kFailed;
}

int trust() {
    try {
        const auto& service = playtally::test_support::serviceUnderTest();
        const auto transport = playtally::test_support::newTrustingTransport();
        const auto answer =
            transport->send({"GET", service.baseUrl + "/", {}, {}}, std::chrono::seconds(20));
        if (!answer) {
            return failed("the stand-in is not reachable over HTTPS after trusting its CA: " +
                          answer.error().message);
        }
        std::printf("%s answered %d with its CA trusted\n", service.baseUrl.c_str(),
                    answer->status);
        return answer->status == 200 ? 0 : kFailed;
    } catch (const std::exception& error) {
        return failed(error.what());
    }
}

int printCredential(std::string_view name) {
    playtally::win32::UniqueCredential credential;
    if (!::CredReadW(playtally::win32::wide(name).c_str(), CRED_TYPE_GENERIC, 0,
                     credential.put())) {
        const DWORD error = ::GetLastError();
        return error == ERROR_NOT_FOUND ? kNoCredential
                                        : failed("CredReadW failed: " + std::to_string(error));
    }
    const std::u16string secret(reinterpret_cast<const char16_t*>(credential.get()->CredentialBlob),
                                credential.get()->CredentialBlobSize / sizeof(char16_t));
    std::printf("%s\n", playtally::fromUtf16(secret).c_str());
    return 0;
}

// The running program's hidden window, which owns its event loop.
HWND programWindow() {
    const std::wstring windowClass =
        playtally::win32::shellWindowClass(playtally::win32::ShellConfig{}.appId);
    return ::FindWindowW(windowClass.c_str(), nullptr);
}

HWND programDialog() {
    DWORD process = 0;
    HWND window = programWindow();
    return window && ::GetWindowThreadProcessId(window, &process)
               ? playtally::win32::findFallbackDialog(process)
               : nullptr;
}

int printDialogText() {
    HWND dialog = programDialog();
    if (!dialog) {
        return failed("the program shows no dialog");
    }
    std::printf("%s", playtally::win32::narrow(playtally::win32::dialogText(dialog)).c_str());
    return 0;
}

// Waits up to 10 s for `found` to give a window, or for it to stop giving one.
HWND waitForWindow(const std::function<HWND()>& found, bool toGo = false) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        HWND window = found();
        if ((window != nullptr) != toGo) {
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return found();
}

int closeDialog() {
    HWND dialog = programDialog();
    if (!dialog) {
        return failed("the program shows no dialog to close");
    }
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    if (waitForWindow([dialog] { return ::IsWindow(dialog) ? dialog : nullptr; }, true)) {
        return failed("the dialog is still there 10 s after it was closed");
    }
    return programWindow() ? 0 : failed("the program's window went with its dialog");
}

HWND programMainWindow() {
    return ::FindWindowW(L"Playtally.Window", nullptr);
}

int closeWindow() {
    HWND window = programMainWindow();
    if (!window) {
        return failed("the program shows no window to close");
    }
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (waitForWindow(programMainWindow, /*toGo=*/true)) {
        return failed("the window is still there 10 s after it was closed");
    }
    return programWindow() ? 0 : failed("the program ended with its window");
}

int endSession() {
    HWND window = programWindow();
    if (!window) {
        return failed("no window of the running program to send the end of the session to");
    }
    DWORD_PTR mayEnd = FALSE;
    if (!::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                               kQueryTimeoutMs, &mayEnd)) {
        return failed("the program did not answer WM_QUERYENDSESSION");
    }
    if (mayEnd == FALSE) {
        return failed("the program refused to let the session end");
    }
    DWORD_PTR ignored = 0;
    if (!::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                               kEndTimeoutMs, &ignored)) {
        return failed("the program did not finish WM_ENDSESSION");
    }
    return 0;
}

// The page's window and the stand-in runtime's browser window inside it, once both exist.
HWND pageView() {
    HWND window = ::FindWindowW(L"Playtally.Window", nullptr);
    return window ? ::FindWindowExW(window, nullptr, L"WebView2StandIn.View", nullptr) : nullptr;
}

// The program's message to the page that answers call `id`, once the journal holds it.
std::optional<nlohmann::json> replyInJournal(const std::string& journal, std::int64_t id) {
    std::ifstream lines(playtally::win32::wide(journal).c_str());
    for (std::string line; std::getline(lines, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("event", "") == "PostedToPage" &&
            entry["message"].value("id", std::int64_t{0}) == id) {
            return entry["message"];
        }
    }
    return std::nullopt;
}

int pageCall(const std::string& command, const std::string& args, const std::string& journal) {
    const auto parsedArgs = nlohmann::json::parse(args, nullptr, false);
    if (parsedArgs.is_discarded()) {
        return failed("the arguments are not JSON: " + args);
    }
    // Unique in the journal, which outlives pages and process numbers: the time of the call.
    const std::int64_t id = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    const std::wstring call = playtally::win32::wide(
        nlohmann::json{{"id", id}, {"command", command}, {"args", parsedArgs}}.dump());
    COPYDATASTRUCT data{};
    data.dwData = 1; // the page posts a message
    data.cbData = static_cast<DWORD>(call.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(call.data());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The window may still be loading its page, which then refuses the message.
    while (!::SendMessageW(pageView(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data))) {
        if (std::chrono::steady_clock::now() > deadline) {
            return failed("no page in the program's window took the call");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto reply = replyInJournal(journal, id)) {
            std::printf("%s\n", reply->dump().c_str());
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return failed("no reply to the page's call of " + command);
}

int run(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "trust" && argc == 2) {
        return trust();
    }
    if (command == "credential" && argc == 3) {
        return printCredential(argv[2]);
    }
    if (command == "end-session" && argc == 2) {
        return endSession();
    }
    if (command == "dialog-text" && argc == 2) {
        return printDialogText();
    }
    if (command == "close-dialog" && argc == 2) {
        return closeDialog();
    }
    if (command == "close-window" && argc == 2) {
        return closeWindow();
    }
    if (command == "page-call" && argc == 5) {
        return pageCall(argv[2], argv[3], argv[4]);
    }
    std::fputs("usage: playtally_e2e_helper trust | credential NAME | end-session | dialog-text |\n"
               "       close-dialog | close-window |\n"
               "       page-call COMMAND ARGS JOURNAL\n",
               stderr);
    return kUsage;
}

} // namespace

int main(int argc, char** argv) {
    // A failure the test can read, rather than the runtime's abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        return failed(std::string("unexpected error: ") + error.what());
    }
}
