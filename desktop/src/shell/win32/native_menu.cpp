#include "shell/win32/native_menu.h"

#include "platform/win32/wide_text.h"

namespace playtally::win32 {
namespace {

std::string failure(std::string_view call) {
    return std::string(call) + " failed (error " + std::to_string(::GetLastError()) + ")";
}

// Done, or the reason the menu could not be made.
using Step = std::expected<void, std::string>;

class MenuBuilder {
public:
    explicit MenuBuilder(const MenuCalls& calls) : calls_(calls) {}

    Step fill(HMENU menu, const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items) {
            if (auto added = add(menu, item); !added) {
                return added;
            }
        }
        return {};
    }

    std::vector<std::string> takeIds() { return std::move(ids_); }

private:
    Step add(HMENU menu, const MenuItem& item) {
        const std::wstring text = menuItemText(item.text);
        switch (item.kind) {
        case MenuItem::Kind::separator:
            return append(menu, MF_SEPARATOR, 0, nullptr);
        case MenuItem::Kind::info:
            return append(menu, MF_STRING | MF_GRAYED, 0, text.c_str());
        case MenuItem::Kind::command:
            return append(menu, MF_STRING, number(item.id), text.c_str());
        case MenuItem::Kind::check:
            return append(menu, MF_STRING | (item.checked ? MF_CHECKED : MF_UNCHECKED),
                          number(item.id), text.c_str());
        case MenuItem::Kind::submenu:
            return addSubmenu(menu, item, text);
        }
        return {};
    }

    Step addSubmenu(HMENU menu, const MenuItem& item, const std::wstring& text) {
        UniqueMenu submenu(calls_.createPopup());
        if (!submenu) {
            return std::unexpected(failure("CreatePopupMenu"));
        }
        if (auto filled = fill(submenu.get(), item.children); !filled) {
            return filled;
        }
        if (auto appended = append(menu, MF_POPUP | MF_STRING,
                                   reinterpret_cast<UINT_PTR>(submenu.get()), text.c_str());
            !appended) {
            return appended;
        }
        submenu.release(); // the parent menu destroys it from now on
        return {};
    }

    Step append(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, const wchar_t* text) {
        if (!calls_.append(menu, flags, idOrSubmenu, text)) {
            return std::unexpected(failure("AppendMenuW"));
        }
        return {};
    }

    // Command numbers start at 1: TrackPopupMenuEx reports 0 when nothing was chosen.
    UINT_PTR number(const std::string& id) {
        ids_.push_back(id);
        return ids_.size();
    }

    const MenuCalls& calls_;
    std::vector<std::string> ids_;
};

} // namespace

std::optional<std::string> NativeMenu::idFor(UINT command) const {
    if (command == 0 || command > ids_.size()) {
        return std::nullopt;
    }
    return ids_[command - 1];
}

std::expected<NativeMenu, std::string> buildNativeMenu(const MenuModel& model,
                                                       const MenuCalls& calls) {
    UniqueMenu menu(calls.createPopup());
    if (!menu) {
        return std::unexpected(failure("CreatePopupMenu"));
    }
    MenuBuilder builder(calls);
    if (auto filled = builder.fill(menu.get(), model); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    return NativeMenu(std::move(menu), builder.takeIds());
}

std::wstring menuItemText(std::string_view text) {
    std::wstring shown;
    for (wchar_t c : wide(text)) {
        if (c == L'&') {
            shown += L'&';
        }
        shown += c;
    }
    return shown;
}

} // namespace playtally::win32
