#pragma once
// A shell that records what the app asks of it, for tests. dispatch runs the function at once.

#include "shell/shell.h"

#include <condition_variable>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace playtally::test_support {

class FakeShell : public Shell {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    void showWindow() override {
        std::lock_guard lock(mutex);
        ++windowShows;
    }
    void emitEvent(std::string_view name, std::string payloadJson) override {
        std::lock_guard lock(mutex);
        events.push_back({std::string(name), std::move(payloadJson)});
    }
    bool createTrayIcon(std::string_view id, std::string_view tooltip) override {
        std::lock_guard lock(mutex);
        if (!trayAvailable)
            return false;
        trayIcon = std::string(id);
        this->tooltip = std::string(tooltip);
        return true;
    }
    bool hasTrayIcon(std::string_view id) const override {
        std::lock_guard lock(mutex);
        return trayIcon == id;
    }
    std::expected<void, std::string> setTrayMenu(const MenuModel& model) override {
        std::lock_guard lock(mutex);
        if (menuError)
            return std::unexpected(*menuError);
        menu = model;
        ++menuSets;
        return {};
    }
    void setTrayTooltip(std::string_view text) override {
        std::lock_guard lock(mutex);
        tooltip = std::string(text);
        ++tooltipSets;
    }
    void dispatch(std::function<void()> fn) override { fn(); }
    void exit(int code) override {
        {
            std::lock_guard lock(mutex);
            exitCode = code;
        }
        exited.notify_all();
    }

    // The code the app asked to exit with, once it has asked, from whichever thread.
    int waitForExit() {
        std::unique_lock lock(mutex);
        exited.wait(lock, [this] { return exitCode.has_value(); });
        return *exitCode;
    }

    mutable std::mutex mutex;
    std::condition_variable exited;
    bool trayAvailable = true;
    std::optional<std::string> menuError;
    std::string trayIcon;
    std::string tooltip;
    MenuModel menu;
    int menuSets = 0;
    int tooltipSets = 0;
    int windowShows = 0;
    std::vector<Event> events;
    std::optional<int> exitCode;
};

} // namespace playtally::test_support
