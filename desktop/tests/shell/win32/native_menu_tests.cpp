// The tray menu model drawn into a real menu and read back the way the tray shows it.

#include "platform/win32/wide_text.h"
#include "shell/win32/native_menu.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace playtally::win32 {
namespace {

using Kind = MenuItem::Kind;

// One item as the menu holds it.
struct Drawn {
    std::string text;
    bool separator = false;
    bool grey = false;
    bool checked = false;
    std::optional<std::string> id;
    std::vector<Drawn> children;

    // The defaulted equality compares every field, including the whole child tree, which the
    // EXPECT_EQ in the test relies on.
    bool operator==(const Drawn&) const = default;
};

// Prints one item, with its children nested inside its braces, so a failed comparison shows which
// text or flag differs.
std::ostream& operator<<(std::ostream& out, const Drawn& item) {
    out << "{\"" << item.text << "\"" << (item.separator ? " separator" : "")
        << (item.grey ? " grey" : "") << (item.checked ? " checked" : "")
        << (item.id ? " id=" + *item.id : "");
    for (const Drawn& child : item.children) {
        out << " " << child;
    }
    return out << "}";
}

// Walks the menu by position and recurses into each submenu, turning every command number back
// into the model's id through `built`, so the result can be compared with an expected tree.
std::vector<Drawn> readBack(HMENU menu, const NativeMenu& built) {
    std::vector<Drawn> items;
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        // Reads the type, state, command number, submenu handle and text in one call.
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        // cch counts characters, not bytes; a title longer than 255 characters would come back
        // cut.
        info.cch = static_cast<UINT>(std::size(text));
        EXPECT_TRUE(::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
        Drawn item;
        item.separator = (info.fType & MFT_SEPARATOR) != 0;
        // A separator has no text, so its buffer is not read.
        item.text = item.separator ? "" : narrow(text);
        item.grey = !item.separator && (info.fState & MFS_GRAYED) != 0; // separators read as grey
        item.checked = (info.fState & MFS_CHECKED) != 0;
        // idFor gives none for numbers the build did not hand out, which is how informational
        // items and submenu titles end up with no id.
        item.id = built.idFor(info.wID);
        if (info.hSubMenu) {
            item.children = readBack(info.hSubMenu, built);
        }
        items.push_back(std::move(item));
    }
    return items;
}

// MenuItem fields go in order: kind, id, text, checked, children.
MenuItem informational(std::string text) {
    return {Kind::info, "", std::move(text), false, {}};
}
MenuItem command(std::string id, std::string text) {
    return {Kind::command, std::move(id), std::move(text), false, {}};
}
// Every check item in these tests is the start-at-login toggle; only whether it is checked varies.
MenuItem check(bool checked) {
    return {Kind::check, "start_at_login", "Start at login", checked, {}};
}
MenuItem separator() {
    return {Kind::separator, "", "", false, {}};
}

// Drawn fields go in order: text, separator, grey, checked, id, children.
Drawn greyed(std::string text) {
    return {std::move(text), false, true, false, {}, {}};
}
Drawn item(std::string id, std::string text) {
    return {std::move(text), false, false, false, std::move(id), {}};
}
Drawn line() {
    return {"", true, false, false, {}, {}};
}

// `model` is built, and reading the built menu back must give `drawn`; `name` becomes the test's
// name.
struct MenuCase {
    const char* name;
    MenuModel model;
    std::vector<Drawn> drawn;
};

class DrawnMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(DrawnMenu, reads_back_as_the_model_says) {
    const auto built = buildNativeMenu(GetParam().model);
    // A failed build holds an error text instead of a menu, printed here.
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(readBack(built->handle(), *built), GetParam().drawn);
}

// In the unpaired case two commands share the id "open", and both read back with it. In the second
// case the submenu title is neither grey nor given an id, while its items are grey.
INSTANTIATE_TEST_SUITE_P(
    Menus, DrawnMenu,
    ::testing::Values(
        MenuCase{"unpaired",
                 {informational("Not connected to Playtally"), command("open", "Connect this PC…"),
                  check(false), separator(), command("open", "Open app"), command("quit", "Quit")},
                 {greyed("Not connected to Playtally"), item("open", "Connect this PC…"),
                  item("start_at_login", "Start at login"), line(), item("open", "Open app"),
                  item("quit", "Quit")}},
        MenuCase{"paired_with_not_tracked_submenu",
                 {informational("Playing Hades · 0:12"), informational("Also Celeste · 0:03"),
                  separator(), informational("Today"), informational("    Hades · 1h 35m"),
                  separator(),
                  MenuItem{Kind::submenu,
                           "",
                           "Not tracked (2)",
                           false,
                           {informational("Game One"), informational("Game Two")}},
                  command("resume", "Resume tracking"), check(true)},
                 {greyed("Playing Hades · 0:12"), greyed("Also Celeste · 0:03"), line(),
                  greyed("Today"), greyed("    Hades · 1h 35m"), line(),
                  Drawn{"Not tracked (2)",
                        false,
                        false,
                        false,
                        std::nullopt,
                        {greyed("Game One"), greyed("Game Two")}},
                  item("resume", "Resume tracking"),
                  Drawn{"Start at login", false, false, true, "start_at_login", {}}}},
        // A lone "&" would underline the next letter and vanish from the title.
        MenuCase{"ampersand_in_a_title",
                 {informational("Playing Ratchet & Clank · 0:05")},
                 {greyed("Playing Ratchet && Clank · 0:05")}},
        MenuCase{"empty", {}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// Command numbers start at 1; 0, which a menu gives when nothing was chosen, and numbers past the
// last command both map to none.
TEST(NativeMenu, no_id_for_nothing_chosen_or_unknown_numbers) {
    const auto built = buildNativeMenu({command("quit", "Quit")});
    ASSERT_TRUE(built);
    EXPECT_EQ(built->idFor(0), std::nullopt);
    EXPECT_EQ(built->idFor(2), std::nullopt);
    EXPECT_EQ(built->idFor(1), "quit");
}

// Failing calls: the k-th call to CreatePopupMenu or AppendMenuW fails.
int callsLeft = 0;
// Every popup menu the fake created, kept even after the builder is done, so the test can check
// that each was destroyed.
std::vector<HMENU> created;

// Counts down and fails only the call that brings callsLeft to zero, with error 8
// (ERROR_NOT_ENOUGH_MEMORY); calls after it take the count below zero and succeed. For example,
// callsLeft = 3 fails the third call.
bool nextCallFails() {
    if (--callsLeft == 0) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return true;
    }
    return false;
}
HMENU WINAPI createOrFail() {
    if (nextCallFails()) {
        return nullptr;
    }
    // The handle is recorded before the builder sees it, so a menu the builder later destroys is
    // still checked.
    created.push_back(::CreatePopupMenu());
    return created.back();
}
BOOL WINAPI appendOrFail(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    // The fake's failure is checked first, so a failing call never reaches AppendMenuW.
    return !nextCallFails() && ::AppendMenuW(menu, flags, id, text);
}

TEST(NativeMenu, any_failing_call_reports_it_and_leaves_no_menu_behind) {
    const MenuModel model{
        informational("Paused"), separator(),
        MenuItem{Kind::submenu, "", "Not tracked (1)", false, {informational("Game")}},
        command("resume", "Resume tracking"), check(false)};
    // 2 menus made, 6 items appended.
    for (int failing = 1; failing <= 8; ++failing) {
        // Each pass fails a different one of the eight calls.
        callsLeft = failing;
        created.clear();
        const auto built = buildNativeMenu(model, {&createOrFail, &appendOrFail});
        ASSERT_FALSE(built) << "call " << failing;
        // The text must end with the error code the failing call left, here the 8 that
        // nextCallFails set.
        EXPECT_TRUE(built.error().ends_with("failed (error 8)")) << built.error();
        for (HMENU menu : created) {
            // IsMenu turning false shows the builder destroyed this menu after the failure.
            EXPECT_FALSE(::IsMenu(menu)) << "call " << failing << " left a menu";
        }
    }
    // With 9, the countdown never reaches zero during the eight calls, so every call succeeds.
    callsLeft = 9;
    EXPECT_TRUE(buildNativeMenu(model, {&createOrFail, &appendOrFail}));
}

} // namespace
} // namespace playtally::win32
