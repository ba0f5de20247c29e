#pragma once
// A notification area that refuses the first adds, as Explorer does while it is still starting,
// and may then time out on the first version calls; otherwise it keeps the real one's rules: an
// icon is changed, versioned or deleted only once it has been added. It notes every call and its
// outcome.

#include "shell/win32/tray_icon.h"

#include <string>
#include <utility>
#include <vector>

namespace playtally::win32::test_support {

class FakeNotificationArea {
public:
    explicit FakeNotificationArea(int busyAdds, int busyVersions = 0)
        : busyAdds_(busyAdds), busyVersions_(busyVersions) {}

    // The call to hand to the icon; the fake must outlive it.
    NotifyCall call() {
        return [this](DWORD message, NOTIFYICONDATAW* data) { return handle(message, *data); };
    }

    // "add", "modify", "version 4", "delete", each with " refused" when it failed.
    std::vector<std::string> calls;
    bool holdsIcon = false;
    UINT iconVersion = 0; // of the icon held; 0 is the old mode, set anew by every add

    void becomeReady() { busyAdds_ = 0; }

private:
    BOOL handle(DWORD message, const NOTIFYICONDATAW& data) {
        switch (message) {
        case NIM_ADD:
            return note("add", add());
        case NIM_MODIFY:
            return note("modify", holdsIcon);
        case NIM_SETVERSION:
            return note("version " + std::to_string(data.uVersion), setVersion(data.uVersion));
        case NIM_DELETE:
            return note("delete", std::exchange(holdsIcon, false));
        default:
            return note("unknown message", false);
        }
    }

    bool add() {
        if (busyAdds_ > 0) {
            --busyAdds_;
            return false;
        }
        // An icon already there is not added twice.
        if (std::exchange(holdsIcon, true))
            return false;
        iconVersion = 0;
        return true;
    }

    bool setVersion(UINT version) {
        if (!holdsIcon)
            return false;
        if (busyVersions_ > 0) {
            --busyVersions_;
            return false;
        }
        iconVersion = version;
        return true;
    }

    BOOL note(const std::string& call, bool done) {
        calls.push_back(done ? call : call + " refused");
        return done ? TRUE : FALSE;
    }

    int busyAdds_;
    int busyVersions_;
};

} // namespace playtally::win32::test_support
