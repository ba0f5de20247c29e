// Speaks XCB rather than Xlib: XCB reports a window that vanished mid-query as an error value,
// where Xlib would call a process-wide error handler (and by default exit), which a background
// thread beside a GTK window must not touch.

#include "system/linux/x11_window_owners.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>
#include <xcb/xcb.h>

namespace playtally {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

class Connection {
public:
    Connection() : connection_(xcb_connect(nullptr, &screenNumber_)) {}
    ~Connection() { xcb_disconnect(connection_); } // also releases a connection in error
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* get() const { return connection_; }

    std::optional<xcb_window_t> rootWindow() const {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens)) {
            if (i == screenNumber_)
                return screens.data->root;
        }
        return std::nullopt;
    }

private:
    int screenNumber_ = 0;
    xcb_connection_t* connection_;
};

template <typename T, typename Cookie, typename ReplyFn>
XcbReply<T> reply(const Connection& x, Cookie cookie, ReplyFn replyFn) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<T> result(replyFn(x.get(), cookie, &error));
    std::free(error);
    return result;
}

xcb_intern_atom_cookie_t askAtom(const Connection& x, std::string_view name) {
    // Only atoms that exist: without them no window manager has published anything to read.
    return xcb_intern_atom(x.get(), 1, static_cast<std::uint16_t>(name.size()), name.data());
}

xcb_atom_t atom(const Connection& x, xcb_intern_atom_cookie_t cookie) {
    auto answer = reply<xcb_intern_atom_reply_t>(x, cookie, xcb_intern_atom_reply);
    return answer ? answer->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_get_property_cookie_t askProperty(const Connection& x, xcb_window_t window, xcb_atom_t name,
                                      xcb_atom_t type, std::uint32_t maxValues) {
    return xcb_get_property(x.get(), 0, window, name, type, 0, maxValues);
}

// The property's 32-bit values; empty when it is absent or of another type or format.
std::vector<std::uint32_t> values(const Connection& x, xcb_get_property_cookie_t cookie) {
    auto answer = reply<xcb_get_property_reply_t>(x, cookie, xcb_get_property_reply);
    if (!answer || answer->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
    const int count = xcb_get_property_value_length(answer.get()) / 4;
    return {data, data + count};
}

// Far above any real desktop; bounds the reply a broken window manager could make us read.
constexpr std::uint32_t kMaxClientWindows = 65536;

// The root's children that are shown and are not menus, tooltips or other windows that bypass
// the window manager: without one, these are the programs' top-level windows.
std::vector<std::uint32_t> mappedTopLevels(const Connection& x, xcb_window_t root) {
    auto tree =
        reply<xcb_query_tree_reply_t>(x, xcb_query_tree(x.get(), root), xcb_query_tree_reply);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count =
        std::min(xcb_query_tree_children_length(tree.get()), static_cast<int>(kMaxClientWindows));
    std::vector<xcb_get_window_attributes_cookie_t> questions;
    questions.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        questions.push_back(xcb_get_window_attributes(x.get(), children[i]));
    std::vector<std::uint32_t> windows;
    for (int i = 0; i < count; ++i) {
        auto attributes = reply<xcb_get_window_attributes_reply_t>(
            x, questions[static_cast<std::size_t>(i)], xcb_get_window_attributes_reply);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            attributes->override_redirect == 0)
            windows.push_back(children[i]);
    }
    return windows;
}

// The windows' owners by _NET_WM_PID, leaving out the windows that belong to another window.
std::unordered_set<std::uint32_t>
ownersOf(const Connection& x, const std::vector<std::uint32_t>& windows, xcb_atom_t wmPid) {
    // Ask everything first and collect the answers afterwards: one round trip, not two per window.
    struct Questions {
        xcb_get_property_cookie_t pid;
        xcb_get_property_cookie_t transientFor;
    };
    std::vector<Questions> questions;
    questions.reserve(windows.size());
    for (std::uint32_t window : windows) {
        questions.push_back(
            {askProperty(x, window, wmPid, XCB_ATOM_CARDINAL, 1),
             askProperty(x, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1)});
    }
    std::unordered_set<std::uint32_t> owners;
    for (const Questions& q : questions) {
        const std::vector<std::uint32_t> pid = values(x, q.pid);
        const std::vector<std::uint32_t> transientFor = values(x, q.transientFor);
        const bool owned = !transientFor.empty() && transientFor.front() != XCB_WINDOW_NONE;
        if (!pid.empty() && !owned)
            owners.insert(pid.front());
    }
    return owners;
}

} // namespace

std::unordered_set<std::uint32_t> x11WindowOwners() {
    Connection x;
    if (!x.usable())
        return {};
    const std::optional<xcb_window_t> root = x.rootWindow();
    if (!root)
        return {};
    const auto clientListCookie = askAtom(x, "_NET_CLIENT_LIST");
    const auto pidCookie = askAtom(x, "_NET_WM_PID");
    const xcb_atom_t clientList = atom(x, clientListCookie);
    const xcb_atom_t wmPid = atom(x, pidCookie);
    if (wmPid == XCB_ATOM_NONE)
        return {}; // no client has said which process it is

    std::vector<std::uint32_t> windows;
    if (clientList != XCB_ATOM_NONE)
        windows = values(x, askProperty(x, *root, clientList, XCB_ATOM_WINDOW, kMaxClientWindows));
    if (windows.empty())
        windows = mappedTopLevels(x, *root);
    return ownersOf(x, windows, wmPid);
}

} // namespace playtally
