#include "gtk_test_support.h"
#include "menu_items.h"
#include "shell/gtk/tray_menu_gtk.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace playtally::gtk {
namespace {

using test_support::checkItem;
using test_support::commandItem;
using test_support::infoItem;
using test_support::separatorItem;
using test_support::submenuItem;

// One row of a drawn menu, read back from the widgets.
struct Row {
    std::string kind{}; // "separator", "item", "check", "submenu"
    std::string text{};
    bool sensitive = true;
    bool checked = false;
    std::vector<Row> children{};

    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.kind << " \"" << row.text << "\"" << (row.sensitive ? "" : " greyed")
         << (row.checked ? " ticked" : "");
    if (!row.children.empty()) {
        *out << " {";
        for (const auto& child : row.children) {
            PrintTo(child, out);
            *out << "; ";
        }
        *out << "}";
    }
}

std::vector<Row> readBack(GtkMenuShell* menu) {
    std::vector<Row> rows;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* it = children; it != nullptr; it = it->next) {
        GtkWidget* widget = GTK_WIDGET(it->data);
        Row row;
        row.sensitive = gtk_widget_get_sensitive(widget);
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            row.kind = "separator";
            rows.push_back(row);
            continue;
        }
        row.text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget));
        if (GTK_IS_CHECK_MENU_ITEM(widget)) {
            row.kind = "check";
            row.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
        } else if (submenu != nullptr) {
            row.kind = "submenu";
            row.children = readBack(GTK_MENU_SHELL(submenu));
        } else {
            row.kind = "item";
        }
        rows.push_back(row);
    }
    g_list_free(children);
    return rows;
}

GtkMenuItem* itemLabelled(GtkMenuShell* menu, const std::string& text) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkMenuItem* found = nullptr;
    for (GList* it = children; it != nullptr && found == nullptr; it = it->next) {
        if (GTK_IS_MENU_ITEM(it->data) && !GTK_IS_SEPARATOR_MENU_ITEM(it->data)) {
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(it->data));
            if (label != nullptr && text == label) {
                found = GTK_MENU_ITEM(it->data);
            }
        }
    }
    g_list_free(children);
    return found;
}

class TrayMenuGtk : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    MenuRef build(const MenuModel& model) {
        return buildTrayMenu(model, [this](const std::string& id) { clicked.push_back(id); });
    }

    std::vector<std::string> clicked;
};

MenuModel pairedMenu(bool startAtLogin) {
    return {
        infoItem("Playing Hades_II · 0:12"),
        separatorItem(),
        infoItem("Today"),
        infoItem("    Celeste · 1h 35m"),
        submenuItem("Not tracked (2)", {infoItem("Minecraft Launcher"), infoItem("Aseprite")}),
        separatorItem(),
        commandItem("pause_hour", "Pause for 1 hour"),
        checkItem("start_at_login", "Start at login", startAtLogin),
        separatorItem(),
        commandItem("quit", "Quit"),
    };
}

TEST_F(TrayMenuGtk, draws_every_kind_of_item_as_the_model_says) {
    MenuRef menu = build(pairedMenu(true));
    const std::vector<Row> expected = {
        {.kind = "item", .text = "Playing Hades_II · 0:12", .sensitive = false},
        {.kind = "separator"},
        {.kind = "item", .text = "Today", .sensitive = false},
        {.kind = "item", .text = "    Celeste · 1h 35m", .sensitive = false},
        {.kind = "submenu",
         .text = "Not tracked (2)",
         .children = {{.kind = "item", .text = "Minecraft Launcher", .sensitive = false},
                      {.kind = "item", .text = "Aseprite", .sensitive = false}}},
        {.kind = "separator"},
        {.kind = "item", .text = "Pause for 1 hour"},
        {.kind = "check", .text = "Start at login", .checked = true},
        {.kind = "separator"},
        {.kind = "item", .text = "Quit"},
    };
    EXPECT_EQ(readBack(GTK_MENU_SHELL(menu.get())), expected);
}

TEST_F(TrayMenuGtk, drawing_a_tick_is_not_a_click) {
    // GTK reports ticking an item as an activation; drawing must not look like the user's click.
    MenuRef ticked = build(pairedMenu(true));
    MenuRef unticked = build(pairedMenu(false));
    EXPECT_FALSE(readBack(GTK_MENU_SHELL(unticked.get()))[7].checked);
    EXPECT_TRUE(clicked.empty());
}

TEST_F(TrayMenuGtk, clicks_report_ids_and_leave_the_tick_to_the_program) {
    MenuRef menu = build(pairedMenu(true));
    auto* shell = GTK_MENU_SHELL(menu.get());

    gtk_menu_item_activate(itemLabelled(shell, "Pause for 1 hour"));
    gtk_menu_item_activate(itemLabelled(shell, "Start at login"));
    gtk_menu_item_activate(itemLabelled(shell, "Quit"));

    EXPECT_EQ(clicked, (std::vector<std::string>{"pause_hour", "start_at_login", "quit"}));
    // The tick changes only when the program draws a new model with the new state.
    EXPECT_TRUE(
        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(itemLabelled(shell, "Start at login"))));
}

struct ModelErrorCase {
    const char* name;
    MenuModel model;
    std::optional<std::string> error;
};

class TrayMenuModelError : public ::testing::TestWithParam<ModelErrorCase> {};

TEST_P(TrayMenuModelError, clickable_items_need_an_id) {
    const auto checked = checkTrayMenu(GetParam().model);
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Models, TrayMenuModelError,
    ::testing::Values(ModelErrorCase{"paired_menu", pairedMenu(true), std::nullopt},
                      ModelErrorCase{"empty_menu", {}, std::nullopt},
                      ModelErrorCase{"info_without_id", {infoItem("Not playing")}, std::nullopt},
                      ModelErrorCase{"command_without_id",
                                     {commandItem("", "Quit")},
                                     "the item \"Quit\" has no id"},
                      ModelErrorCase{"check_without_id",
                                     {checkItem("", "Start at login", false)},
                                     "the item \"Start at login\" has no id"},
                      ModelErrorCase{"inside_submenu",
                                     {submenuItem("More", {commandItem("", "Deep")})},
                                     "the item \"Deep\" has no id"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally::gtk
