#include "stand_in_window.h"

#include "shell/win32/webview2_runtime.h"

namespace playtally::win32::test_support {
namespace {

std::wstring clientStateKey() {
    return std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kRuntimeProductId;
}

} // namespace

StandInRegistration::StandInRegistration(const std::wstring& version) {
    const std::wstring folder = webview2_stand_in::installedBesideTest(version);
    HKEY key = nullptr;
    // KEY_WOW64_32KEY writes into the 32-bit registry view. These are expectations rather than
    // assertions because a constructor cannot return early.
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, clientStateKey().c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the terminating null, as a REG_SZ value needs.
    EXPECT_EQ(::RegSetValueExW(key, L"EBWebView", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(folder.c_str()),
                               static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

// Deleting the key ends the registration when the fixture is destroyed.
StandInRegistration::~StandInRegistration() {
    ::RegDeleteKeyExW(HKEY_CURRENT_USER, clientStateKey().c_str(), KEY_WOW64_32KEY, 0);
}

std::unique_ptr<WebViewWindow> StandInWindow::open() {
    auto opened = WebViewWindow::open({
        .appId = "app.playtally.window-tests",
        .onCommand =
            [this](std::string_view name, std::string_view args, ReplyFn reply) {
                Call call{std::string(name), std::string(args), std::move(reply)};
                if (answer_) {
                    // When answer_ produces a reply, the command is answered at once. The call is
                    // still recorded either way.
                    if (auto answer = answer_(call)) {
                        call.reply(std::move(*answer));
                    }
                }
                calls_.push_back(std::move(call));
            },
        .dispatch = [this](std::function<void()> task) { dispatched_.push_back(std::move(task)); },
        .onClosed = [this] { ++closed_; },
        .onBrowserFailed =
            [this](const BrowserFailure& failure) {
                ++browserFailed_;
                lastFailure_ = failure;
            },
        .now = clock_,
    });
    if (!opened) {
        // The browser could not be started. The reason is kept, and no window is returned.
        lastFailure_ = opened.error();
        return nullptr;
    }
    // Shown at once, as the shell shows it.
    (*opened)->bringForward();
    return std::move(*opened);
}

bool StandInWindow::pumpUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    return webview2_stand_in::turnMessageLoopUntil(done, timeout, [&] {
        // Tasks queued while the queue is being run are run in the same pass. The result says
        // whether any task ran.
        const bool any = !dispatched_.empty();
        while (!dispatched_.empty()) {
            auto task = std::move(dispatched_.front());
            dispatched_.pop_front();
            task();
        }
        return any;
    });
}

void StandInWindow::pumpFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    // The timeout is twice the time, so the pump ends by the clock rather than by timing out.
    pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, time * 2);
}

nlohmann::json StandInWindow::journal() const {
    const auto standIn = control();
    return standIn ? nlohmann::json::parse(standIn.journalText()) : nlohmann::json::object();
}

std::vector<nlohmann::json> StandInWindow::entries(const std::string& name) const {
    std::vector<nlohmann::json> found;
    for (const auto& entry : journal().value("entries", nlohmann::json::array())) {
        // An entry matches on either its "event" or its "call" name.
        if (entry.value("event", "") == name || entry.value("call", "") == name) {
            found.push_back(entry);
        }
    }
    return found;
}

bool StandInWindow::loaded() const {
    for (const auto& completed : entries("NavigationCompleted")) {
        // Any one successful navigation counts as loaded.
        if (completed["success"].get<bool>()) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> StandInWindow::faults() const {
    return journal().value("faults", std::vector<std::string>());
}

std::vector<nlohmann::json> StandInWindow::postedToPage() const {
    std::vector<nlohmann::json> messages;
    for (const auto& entry : entries("PostedToPage")) {
        messages.push_back(entry["message"]);
    }
    return messages;
}

} // namespace playtally::win32::test_support
