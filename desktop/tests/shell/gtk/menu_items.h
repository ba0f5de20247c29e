/*
 * Builders for MenuItem values, one per kind, that spell out every field with designated
 * initializers so the unused ones get explicit empty or false values. Only command and check items
 * carry an id, only check items set checked, and only submenus carry children.
 */
#pragma once
// Short forms for tray menu models in tests and the demo.

#include "shell/shell.h"

#include <string>
#include <utility>

namespace playtally::gtk::test_support {

inline MenuItem infoItem(std::string text) {
    return {.kind = MenuItem::Kind::info,
            .id = {},
            .text = std::move(text),
            .checked = false,
            .children = {}};
}
inline MenuItem commandItem(std::string id, std::string text) {
    return {.kind = MenuItem::Kind::command,
            .id = std::move(id),
            .text = std::move(text),
            .checked = false,
            .children = {}};
}
inline MenuItem checkItem(std::string id, std::string text, bool checked) {
    return {.kind = MenuItem::Kind::check,
            .id = std::move(id),
            .text = std::move(text),
            .checked = checked,
            .children = {}};
}
inline MenuItem separatorItem() {
    return {
        .kind = MenuItem::Kind::separator, .id = {}, .text = {}, .checked = false, .children = {}};
}
inline MenuItem submenuItem(std::string text, MenuModel children) {
    return {.kind = MenuItem::Kind::submenu,
            .id = {},
            .text = std::move(text),
            .checked = false,
            .children = std::move(children)};
}

} // namespace playtally::gtk::test_support
