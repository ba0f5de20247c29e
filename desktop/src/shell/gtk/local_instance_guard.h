#pragma once
// One instance where there is no session bus to own a name on: the first start holds a lock file
// for its whole life and listens on a local socket beside it; a later start finds the lock held,
// connects to the socket to announce itself, and ends.

#include "platform/linux/unique_fd.h"
#include "shell/gtk/gobject_ref.h"

#include <functional>
#include <gio/gio.h>
#include <string>

namespace playtally::gtk {

class LocalInstanceGuard {
public:
    enum class Role { first, handedOver };

    // Files "<name>.lock" and "<name>.socket" in dir (made when missing).
    LocalInstanceGuard(std::string dir, const std::string& name);
    ~LocalInstanceGuard();
    LocalInstanceGuard(const LocalInstanceGuard&) = delete;
    LocalInstanceGuard& operator=(const LocalInstanceGuard&) = delete;

    // Takes the lock, or announces this start to its holder. A lock that cannot be made at all
    // (an unwritable folder) counts as taken: running twice beats not running.
    Role claim();

    // After claim() gave First: calls onSecondStart on the event loop for each later start.
    void listen(std::function<void()> onSecondStart);

private:
    static gboolean onIncoming(GSocketService*, GSocketConnection*, GObject*, gpointer self);

    std::string dir_;
    std::string lockPath_;
    std::string socketPath_;
    UniqueFd lockFd_;
    bool listening_ = false;
    ObjectRef<GSocketService> service_;
    std::function<void()> onSecondStart_;
};

} // namespace playtally::gtk
