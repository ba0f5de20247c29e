/*
 * Reports when keyboard or mouse input last happened on the X display by asking the XScreenSaver
 * extension how long the root window has been idle and subtracting that from the caller's `now`.
 * The constructor opens the display and allocates the info record once; each `lastInput` call
 * reuses both, and the deleters close and free them when the source goes.
 */
#include "app/linux/presence_sources_linux.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <memory>

namespace playtally {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct XFreer {
    void operator()(XScreenSaverInfo* info) const { XFree(info); }
};

// A display connection of the tracker thread's own: Xlib connections are not shared between
// threads, and the window's toolkit has its own.
class X11InputIdle final : public InputIdleSource {
public:
    X11InputIdle() : display_(XOpenDisplay(nullptr)) {
        int eventBase = 0;
        int errorBase = 0;
        // The info record is allocated only when the extension is present, so a null `info_` later
        // tells `lastInput` that the extension is missing.
        if (display_ && XScreenSaverQueryExtension(display_.get(), &eventBase, &errorBase))
            info_.reset(XScreenSaverAllocInfo());
    }

    std::expected<Instant, std::string> lastInput(Instant now) override {
        if (!display_)
            return std::unexpected("No X display to see keyboard and mouse input on.");
        if (!info_)
            return std::unexpected("This X display doesn't tell how long input has been idle.");
        if (XScreenSaverQueryInfo(display_.get(), DefaultRootWindow(display_.get()), info_.get()) ==
            0)
            return std::unexpected("This X display didn't tell how long input has been idle.");
        return now - static_cast<Instant>(info_->idle);
    }

private:
    std::unique_ptr<Display, DisplayCloser> display_;
    std::unique_ptr<XScreenSaverInfo, XFreer> info_;
};

} // namespace

std::unique_ptr<InputIdleSource> makeX11InputIdle() {
    return std::make_unique<X11InputIdle>();
}

} // namespace playtally
