#pragma once
// The tray menu model drawn as a native popup menu: informational items greyed, command items
// numbered, the check item ticked or not, separators, submenus.

#include "platform/win32/unique_handles.h"
#include "shell/shell.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally::win32 {

// The two calls that make a menu, replaceable so that a test can make any one of them fail.
struct MenuCalls {
    HMENU(WINAPI* createPopup)() = &::CreatePopupMenu;
    BOOL(WINAPI* append)(HMENU, UINT, UINT_PTR, LPCWSTR) = &::AppendMenuW;
};

// A drawn menu and the item id behind each of its command numbers. Menus belong to the
// process, not to a thread, so one can be built on any thread and shown on the event loop.
class NativeMenu {
public:
    NativeMenu(UniqueMenu menu, std::vector<std::string> ids)
        : menu_(std::move(menu)), ids_(std::move(ids)) {}

    HMENU handle() const { return menu_.get(); }
    // The id of the Command or Check item with this command number (what TrackPopupMenuEx
    // returns); none for 0, which means nothing was chosen.
    std::optional<std::string> idFor(UINT command) const;

private:
    UniqueMenu menu_;
    std::vector<std::string> ids_; // command number n is ids_[n - 1]
};

// The error text names the call that failed and its error code; nothing is left allocated.
std::expected<NativeMenu, std::string> buildNativeMenu(const MenuModel& model,
                                                       const MenuCalls& calls = {});

// An item's text as a menu shows it: "&" would otherwise underline the next letter and vanish.
std::wstring menuItemText(std::string_view text);

} // namespace playtally::win32
