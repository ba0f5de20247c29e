/*
 * Reads on Windows when the user last gave input, which the time-away rule uses. Keyboard, mouse
 * and touch come from GetLastInputInfo, converted to an instant on the caller's clock. Controllers
 * come from XInput, whose packet numbers are compared between reads. SystemXInputControllers loads
 * the XInput library and keeps it loaded while the controller reader uses its function, and
 * makeSystemPresenceSource joins both readers with no lock source.
 */
#include "app/win32/presence_sources_win32.h"

#include <array>
#include <optional>

namespace playtally {
namespace {

// One slot per XInput user index.
constexpr DWORD kXInputUsers = XUSER_MAX_COUNT;

class Win32InputIdle final : public InputIdleSource {
public:
    std::expected<Instant, std::string> lastInput(Instant now) override {
        LASTINPUTINFO info{sizeof info, 0};
        if (!GetLastInputInfo(&info))
            return std::unexpected("Windows didn't tell when input came last.");
        // Both are milliseconds since start-up in 32 bits; the unsigned difference survives the
        // wrap after 49.7 days.
        const DWORD idle = GetTickCount() - info.dwTime;
        // Turns the idle span into an instant on the caller's clock: a now of 1,000,000 with
        // 30,000 ms idle gives 970,000.
        return now - static_cast<Instant>(idle);
    }
};

class XInputControllers final : public ControllerSource {
public:
    explicit XInputControllers(XInputGetStateFn getState) : getState_(getState) {}

    std::optional<Instant> newestInput(Instant now) override {
        if (!getState_)
            return std::nullopt;
        bool moved = false;
        for (DWORD user = 0; user < kXInputUsers; ++user) {
            XINPUT_STATE state{};
            std::optional<DWORD>& last = packets_[user];
            // A pad that fails to answer forgets its packet, so when it reconnects its first
            // packet counts as a first sighting, not as input.
            if (getState_(user, &state) != ERROR_SUCCESS) {
                last.reset();
                continue;
            }
            // A pad first seen now has no earlier packet to compare with.
            moved = moved || (last && *last != state.dwPacketNumber);
            last = state.dwPacketNumber;
        }
        // Every pad is read before this return so that each slot holds this read's packet; the
        // first read after opening never reports input.
        return moved ? std::optional<Instant>(now) : std::nullopt;
    }

private:
    XInputGetStateFn getState_;
    std::array<std::optional<DWORD>, kXInputUsers> packets_{};
};

// Owns the XInput module for as long as its controllers are read.
class SystemXInputControllers final : public ControllerSource {
public:
    // module_ is declared before controllers_, so it is already null when loadXInput fills it in.
    SystemXInputControllers() : controllers_(makeXInputControllers(loadXInput(module_))) {}
    ~SystemXInputControllers() override {
        if (module_)
            FreeLibrary(module_);
    }
    // A copy would free the same module twice.
    SystemXInputControllers(const SystemXInputControllers&) = delete;
    SystemXInputControllers& operator=(const SystemXInputControllers&) = delete;

    std::optional<Instant> newestInput(Instant now) override {
        return controllers_->newestInput(now);
    }

private:
    HMODULE module_ = nullptr;
    std::unique_ptr<ControllerSource> controllers_;
};

} // namespace

std::unique_ptr<InputIdleSource> makeWin32InputIdle() {
    return std::make_unique<Win32InputIdle>();
}

std::unique_ptr<ControllerSource> makeXInputControllers(XInputGetStateFn getState) {
    return std::make_unique<XInputControllers>(getState);
}

XInputGetStateFn loadXInput(HMODULE& module) {
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput9_1_0.dll"}) {
        module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module)
            continue;
        if (auto* proc = GetProcAddress(module, "XInputGetState"))
            return reinterpret_cast<XInputGetStateFn>(reinterpret_cast<void*>(proc));
        // A library without the export is released, and module is left null when neither name
        // yields the function.
        FreeLibrary(module);
        module = nullptr;
    }
    return nullptr;
}

std::unique_ptr<PresenceSource> makeSystemPresenceSource() {
    // The session's lock is not read on Windows yet.
    return combinePresence(makeWin32InputIdle(), std::make_unique<SystemXInputControllers>(),
                           nullptr);
}

} // namespace playtally
